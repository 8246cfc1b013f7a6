// Feeds arbitrary bytes as a MIDI stream to the parser and the notes it
// drives: it must always end, never read out of bounds, produce only events
// that are whole (channel 0 to 15, data 0 to 127), and leave no slot
// sounding once every source has gone.
#include "midi_notes.h"
#include "midi_parser.h"

#include <cstdlib>

namespace {

struct checked_actions final : slot_actions {
    void start_slot(int slot, float gain) override
    {
        if (slot < 0 || slot >= midi_slot_count || !(gain >= 0.0f && gain <= 1.0f))
            std::abort();
    }
    void stop_slot(int slot) override
    {
        if (slot < 0 || slot >= midi_slot_count)
            std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the base and splits the rest between two
    // sources, as two keyboards' streams would arrive.
    const int base = data[0] % 100;
    midi_parser parsers[2];
    midi_notes notes(base);
    checked_actions actions;
    for (std::size_t i = 1; i < size; ++i) {
        const std::size_t source = (data[0] >> 7) & (i & 1);
        midi_event event;
        if (!parsers[source].feed(data[i], event))
            continue;
        if (event.channel > 15 || event.number > 127 || event.value > 127)
            std::abort();
        notes.apply(source, event, actions);
    }
    notes.source_gone(0, actions);
    notes.source_gone(1, actions);
    for (int slot = 0; slot < midi_slot_count; ++slot)
        if (notes.sounding(slot))
            std::abort();
    return 0;
}
