// Starts vellicor's PipeWire MIDI node and prints each event the main
// thread drains from it, one line each ("on 0/60/100 at FRAME"), until its
// standard input closes; "ready" once the node is connected, or the
// reason it is not.
#include "midi_event_queue.h"
#include "pipewire_midi_input.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main()
{
    midi_event_queue queue;
    pipewire_midi_input input(queue);
    std::string why;
    if (!input.start(why)) {
        std::printf("MIDI input is off: %s\n", why.c_str());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (poll(&in, 1, 2) > 0) {
            char byte;
            if (read(STDIN_FILENO, &byte, 1) <= 0)
                break;
        }
        queue.drain([](const queued_midi& item) {
            if (item.kind != queued_midi::what::event)
                return;
            const midi_event& e = item.event;
            const char* kind = e.kind == midi_event_kind::note_on    ? "on"
                               : e.kind == midi_event_kind::note_off ? "off"
                                                                     : "cc";
            std::printf("%s %u/%u/%u\n", kind, unsigned{e.channel}, unsigned{e.number}, unsigned{e.value});
        });
        std::fflush(stdout);
    }
    return 0;
}
