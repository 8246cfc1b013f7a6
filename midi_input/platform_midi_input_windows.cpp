/*
 * Opens every WinMM input device whose name matches `from`, returning their shared queue, or null
 * when none opened.
 */
#include "platform_midi_input.h"
#include "winmm_midi_input.h"

midi_event_queue* start_platform_midi_input(const std::vector<std::string>& from, std::ostream& console)
{
    static winmm_midi_input input;  // lives until the process ends
    return input.start(console, from) ? &input.events() : nullptr;
}
