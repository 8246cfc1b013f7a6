// WinMM's MIDI input callback, fed the messages a device sends it.
#include "midi_notes.h"
#include "winmm_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Packs a short message the way MIM_DATA's parameter carries it: the status in the low byte, then
// the two data bytes in the next two bytes.
std::uintptr_t short_message(std::uint8_t status, std::uint8_t first = 0, std::uint8_t second = 0)
{
    return status | (std::uintptr_t{first} << 8) | (std::uintptr_t{second} << 16);
}

std::vector<std::string> drained(midi_event_queue& queue)
{
    std::vector<std::string> items;
    queue.drain([&items](const queued_midi& item) {
        std::string text = std::to_string(item.source) + ": ";
        if (item.kind == queued_midi::what::source_gone)
            text += "gone";
        else if (item.kind == queued_midi::what::source_reset)
            text += "reset";
        else
            text += std::to_string(static_cast<int>(item.event.kind)) + " " + std::to_string(item.event.channel) + "/" +
                    std::to_string(item.event.number) + "/" + std::to_string(item.event.value);
        items.push_back(text);
    });
    return items;
}

using items = std::vector<std::string>;

TEST(WinmmMessages, ShortMessagesBecomeEventsOfTheirDeviceAndACloseEndsIt)
{
    midi_event_queue queue;
    // Two sources share one queue; each item is tagged with its source's number, 0 or 1.
    winmm_midi_source keyboard(0, queue), pads(1, queue);
    keyboard.on_message(mim_open, 0, 0);
    keyboard.on_message(mim_data, short_message(0x90, 60, 100), 10);
    pads.on_message(mim_data, short_message(0x99, 36, 127), 11);
    // The pads' message in between does not break the keyboard's running status, so 62 90 is read
    // as another channel 0 note-on.
    keyboard.on_message(mim_moredata, short_message(62, 90), 12) /* running status */;
    keyboard.on_message(mim_data, short_message(0xF8), 13);
    keyboard.on_message(mim_data, short_message(0xC0, 5), 13);
    keyboard.on_message(mim_data, short_message(0xB0, 64, 127), 14);
    keyboard.on_message(mim_error, short_message(0x90, 61, 1), 15);
    keyboard.on_message(mim_longdata, 0, 15);
    keyboard.on_message(mim_data, short_message(0x80, 60, 0), 16);
    keyboard.on_message(mim_close, 0, 0);
    // Event kinds print as numbers: 0 note-on, 1 note-off, 2 control change. The open, 0xF8, 0xC0,
    // error and long-data messages add nothing, and the close adds gone.
    EXPECT_EQ(drained(queue),
              (items{"0: 0 0/60/100", "1: 0 9/36/127", "0: 0 0/62/90", "0: 2 0/64/127", "0: 1 0/60/0", "0: gone"}));
    EXPECT_TRUE(drained(queue).empty());
}

// The callback, flooded while the main thread does not drain: events are
// lost, but the source is reset where they were, so no note sticks.
TEST(WinmmMessages, AFloodLosesEventsButLeavesNoNoteStuck)
{
    struct quiet final : slot_actions {
        void start_slot(int, float) override {}
        void stop_slot(int) override {}
    } player;
    midi_notes notes(0);
    // Plays drained items as the main thread would, treating any item that is not an event as the
    // source going away, so its notes end.
    const auto play = [&](const queued_midi& item) {
        if (item.kind == queued_midi::what::event)
            notes.apply(item.source, item.event, player);
        else
            notes.source_gone(item.source, player);
    };
    midi_event_queue queue;
    winmm_midi_source keyboard(2, queue);
    for (int i = 0; i < 3000; ++i)
        keyboard.on_message(mim_data, short_message(0x90, static_cast<std::uint8_t>(i % 128), 100), 0);
    for (int i = 0; i < 128; ++i)
        keyboard.on_message(mim_data, short_message(0x80, static_cast<std::uint8_t>(i), 0), 0);
    // Every push beyond capacity is counted as lost, note-offs among them, so slot 0 still sounds
    // after the drain.
    EXPECT_EQ(queue.lost(), 3000u + 128u - midi_event_queue::capacity) << "the note-offs were lost too";
    queue.drain(play);
    EXPECT_TRUE(notes.sounding(0));
    // The first push after the losses is preceded by a reset item for source 2, which stands where
    // the lost events were.
    keyboard.on_message(mim_data, short_message(0xB0, 1, 0), 0);
    EXPECT_EQ(drained(queue), (items{"2: reset", "2: 2 0/1/0"})) << "the reset comes where the events were lost";
    notes.source_gone(2, player);  // as the reset drained above does
    for (int slot = 0; slot < midi_slot_count; ++slot)
        EXPECT_FALSE(notes.sounding(slot)) << slot;
}

}  // namespace
