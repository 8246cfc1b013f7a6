#include "pipewire_midi_input.h"
#include "platform_midi_input.h"

midi_event_queue* start_platform_midi_input(const std::vector<std::string>& from, std::ostream& console)
{
    // Both live until the process ends: the node's data thread pushes into
    // the queue for as long as it runs.
    static midi_event_queue queue;
    static pipewire_midi_input input(queue, from);
    std::string why;
    if (!input.start(why)) {
        console << "vellicor: MIDI input is off: " << why << "." << std::endl;
        return nullptr;
    }
    console << "vellicor: MIDI input on PipeWire node " << pipewire_midi_input::node_name << "." << std::endl;
    return &queue;
}
