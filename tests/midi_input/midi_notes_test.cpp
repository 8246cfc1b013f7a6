/*
 * Drives midi_notes with note-on, note-off and controller events tagged by source, and checks the
 * start and stop calls it makes on a recorder. A note plays the slot of its distance above the
 * base note, which is 69 unless given, so notes below the base are silent. Velocity sets the gain.
 * A slot keeps sounding while any source and channel holds it, by key or under its sustain pedal.
 * Controllers 120, 121 and 123, or a source going away, end or lift what they cover.
 */
#include "midi_notes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Records each call as text so a test can compare the whole sequence; the gain is kept in rounded
// thousandths, so 0.254 reads as 254.
struct recorded_actions final : slot_actions {
    void start_slot(int slot, float gain) override
    {
        actions.push_back("start " + std::to_string(slot) + " " + std::to_string(std::lround(gain * 1000)));
    }
    void stop_slot(int slot) override { actions.push_back("stop " + std::to_string(slot)); }
    // Returns the calls made since the last take and empties the record, so each expectation sees
    // only the steps after the previous one.
    std::vector<std::string> take() { return std::exchange(actions, {}); }
    std::vector<std::string> actions;
};

using actions = std::vector<std::string>;

midi_event on(std::uint8_t note, std::uint8_t velocity = 127, std::uint8_t channel = 0)
{
    return {midi_event_kind::note_on, channel, note, velocity};
}
midi_event off(std::uint8_t note, std::uint8_t channel = 0)
{
    return {midi_event_kind::note_off, channel, note, 0};
}
midi_event cc(std::uint8_t controller, std::uint8_t value, std::uint8_t channel = 0)
{
    return {midi_event_kind::control_change, channel, controller, value};
}

TEST(MidiNotes, NotesFromTheBasePlayTheSlotsAndOthersAreSilent)
{
    recorded_actions player;
    midi_notes notes;
    notes.apply(0, on(69), player);
    notes.apply(0, on(127), player);
    notes.apply(0, on(68), player);
    notes.apply(0, off(69), player);
    EXPECT_EQ(player.take(), (actions{"start 0 1000", "start 58 1000", "stop 0"}));
    midi_notes low(21);
    low.apply(0, on(21), player);
    low.apply(0, on(127), player);
    EXPECT_EQ(player.take(), (actions{"start 0 1000", "start 106 1000"}));
    // A base below zero counts the same way: note 0 is 5 above base -5, so it plays slot 5.
    EXPECT_EQ(midi_notes(-5).slot_of(0), 5);
}

TEST(MidiNotes, VelocityFollowsTheSquareLawCurve)
{
    EXPECT_FLOAT_EQ(velocity_gain(127), 1.0f);
    // The gain is (velocity / 127) squared. Velocity 64 gives about 0.254, which is -11.9 dB, and
    // velocity 1 gives 1/16129, which is -84.15 dB; note 70 below plays slot 1 at 254.
    EXPECT_NEAR(20 * std::log10(velocity_gain(64)), -11.9, 0.05);
    EXPECT_NEAR(20 * std::log10(velocity_gain(1)), -84.15, 0.05);
    recorded_actions player;
    midi_notes notes;
    notes.apply(0, on(70, 64), player);
    EXPECT_EQ(player.take(), (actions{"start 1 254"}));
}

TEST(MidiNotes, ANoteOnOfASoundingSlotStartsItAgain)
{
    recorded_actions player;
    midi_notes notes;
    // Velocity 100 gives (100/127)² ≈ 0.620; the second note-on restarts slot 1 at full gain with
    // no stop between.
    notes.apply(0, on(70, 100), player);
    notes.apply(0, on(70, 127), player);
    notes.apply(0, off(70), player);
    // The first note-off already ended the note, so this one finds nothing held and records
    // nothing.
    notes.apply(0, off(70), player);
    EXPECT_EQ(player.take(), (actions{"start 1 620", "start 1 1000", "stop 1"}));
}

TEST(MidiNotes, TheSustainPedalHoldsReleasedNotesUntilItLifts)
{
    recorded_actions player;
    midi_notes notes;
    notes.apply(0, on(70), player);
    notes.apply(0, cc(64, 127), player);
    notes.apply(0, off(70), player);
    notes.apply(0, on(71), player);
    notes.apply(0, off(71), player);
    notes.apply(0, on(72), player);
    EXPECT_EQ(player.take(), (actions{"start 1 1000", "start 2 1000", "start 3 1000"}));
    EXPECT_TRUE(notes.sounding(1));
    notes.apply(0, cc(64, 0), player);
    EXPECT_EQ(player.take(), (actions{"stop 1", "stop 2"})) << "the note still held goes on";
    notes.apply(0, off(72), player);
    EXPECT_EQ(player.take(), (actions{"stop 3"}));
    // The pedal is kept per source and channel: source 0's pedal-up on channel 3 does not lift
    // source 1's pedal there.
    notes.apply(1, cc(64, 127, 3), player);
    notes.apply(1, on(70, 127, 3), player);
    notes.apply(1, off(70, 3), player);
    notes.apply(0, cc(64, 0, 3), player);
    EXPECT_EQ(player.take(), (actions{"start 1 1000"})) << "another source's pedal lifts nothing";
    notes.apply(1, cc(121, 0, 3), player);
    EXPECT_EQ(player.take(), (actions{"stop 1"})) << "Reset All Controllers lifts the pedal";
    EXPECT_FALSE(notes.pedal_down(1, 3));
}

TEST(MidiNotes, AllNotesOffAndAllSoundOffEndTheirChannelsNotesPedalOrNot)
{
    recorded_actions player;
    midi_notes notes;
    notes.apply(0, cc(64, 100), player);
    notes.apply(0, on(70), player);
    notes.apply(0, off(70), player);
    notes.apply(0, on(71), player);
    notes.apply(0, on(72, 127, 1), player);
    // Controller 123 on channel 0 ends both the sustained slot 1 and the held slot 2, but not slot
    // 3, which is held on channel 1.
    notes.apply(0, cc(123, 0), player);
    EXPECT_EQ(player.take(), (actions{"start 1 1000", "start 2 1000", "start 3 1000", "stop 1", "stop 2"}));
    notes.apply(0, cc(120, 0, 1), player);
    EXPECT_EQ(player.take(), (actions{"stop 3"}));
    EXPECT_TRUE(notes.pedal_down(0, 0));
}

TEST(MidiNotes, ASlotEndsWhenTheLastChannelOrSourceHoldingItLetsGo)
{
    recorded_actions player;
    midi_notes notes;
    notes.apply(0, on(70, 127, 0), player);
    notes.apply(0, on(70, 127, 9), player);
    notes.apply(2, on(70, 127, 0), player);
    notes.apply(0, off(70, 0), player);
    notes.apply(0, off(70, 9), player);
    EXPECT_EQ(player.take(), (actions{"start 1 1000", "start 1 1000", "start 1 1000"}));
    // Only the last holder's release stops the slot.
    notes.apply(2, off(70, 0), player);
    EXPECT_EQ(player.take(), (actions{"stop 1"}));
}

TEST(MidiNotes, ASourceThatGoesEndsItsNotesAndLiftsItsPedals)
{
    recorded_actions player;
    midi_notes notes;
    notes.apply(3, on(70, 127, 2), player);
    notes.apply(3, cc(64, 127, 5), player);
    notes.apply(3, on(71, 127, 5), player);
    notes.apply(3, off(71, 5), player);
    notes.apply(4, on(72), player);
    player.take();
    notes.source_gone(3, player);
    EXPECT_EQ(player.take(), (actions{"stop 1", "stop 2"}));
    EXPECT_FALSE(notes.pedal_down(3, 5));
    EXPECT_TRUE(notes.sounding(3));
}

TEST(MidiNotes, AFloodOfEveryNoteOnEveryChannelLeavesNothingStuck)
{
    recorded_actions player;
    // Base 0 maps each note to the slot of its own number. Velocity 1 + note % 127 runs from 1 to
    // 127 and is never 0, so each event is a real note-on, and the rounds cycle through sources 0
    // to 19.
    midi_notes notes(0);
    for (int round = 0; round < 50; ++round)
        for (std::uint8_t channel = 0; channel < 16; ++channel)
            for (std::uint8_t note = 0; note < 128; ++note)
                notes.apply(round % 20, on(note, 1 + note % 127, channel), player);
    // The pedal on source 0, channel 7 sustains that channel's notes through the releases until
    // the pedal-up after them.
    notes.apply(0, cc(64, 127, 7), player);
    for (int source = 0; source < 20; ++source)
        for (std::uint8_t channel = 0; channel < 16; ++channel)
            for (std::uint8_t note = 0; note < 128; ++note)
                notes.apply(source, off(note, channel), player);
    notes.apply(0, cc(64, 0, 7), player);
    for (int slot = 0; slot < midi_slot_count; ++slot)
        EXPECT_FALSE(notes.sounding(slot)) << slot;
}

}  // namespace
