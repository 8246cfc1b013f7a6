#pragma once
// Which of the bank's 128 slots MIDI holds, from the events of any number
// of sources on all 16 channels, and what the player is to do about each
// change: start a slot (at a loudness) or stop it.
//
// - Note n plays slot n - base (the base, `--midi-base`, is 69 unless
//   given: A4 plays slot 0, the default bank's 440 Hz). A note that maps
//   outside 0 to 127 is silent.
// - A note-on starts its slot; on a slot that sounds already it starts it
//   again from its beginning, as a sampler does. A note-off (or a note-on
//   of velocity 0) ends it, unless another source or channel still holds
//   the slot, or the sustain pedal of its own source and channel is down.
// - The sustain pedal (controller 64, down at 64 and above) holds the notes
//   released while it is down, per source and channel, until it lifts.
//   A note-on of a slot the pedal holds takes it back into the hand.
// - All Sound Off (120) and All Notes Off (123) end every note of their
//   source and channel, those the pedal holds too; the pedal itself stays
//   as it is. Reset All Controllers (121) lifts the pedal.
// - A source that goes away ends all its notes and lifts its pedals.
//
// Loudness follows the velocity on the curve synthesizers use (the DLS
// and General MIDI recommendation): gain = (velocity / 127)^2, i.e.
// 40 log10(velocity / 127) dB. Velocity 127 is a key's loudness (gain 1),
// 64 is -11.9 dB, 32 is -24 dB, 1 is -84.2 dB.
//
// Memory is fixed: a flood of events of any length changes only bits.
#include "midi_parser.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

inline constexpr int midi_slot_count = 128;
inline constexpr int default_midi_base = 69;
// Sources are told apart up to this many; any further ones share the last.
inline constexpr std::size_t max_midi_sources = 16;
inline constexpr std::size_t midi_channels = 16;

// The gain of a note-on's velocity, 1 to 127: (velocity / 127)^2.
float velocity_gain(std::uint8_t velocity);

// What the note state asks of the player.
class slot_actions {
public:
    // Starts the slot at the gain, or starts it again if it sounds.
    virtual void start_slot(int slot, float gain) = 0;
    virtual void stop_slot(int slot) = 0;

protected:
    ~slot_actions() = default;
};

class midi_notes {
public:
    explicit midi_notes(int base = default_midi_base) : base_(base) {}

    void apply(std::size_t source, const midi_event& event, slot_actions& actions);
    // The source is gone: its notes end and its pedals lift.
    void source_gone(std::size_t source, slot_actions& actions);

    // The slot a note plays, or -1 when the note is silent.
    int slot_of(std::uint8_t note) const;
    bool sounding(int slot) const;
    bool pedal_down(std::size_t source, std::uint8_t channel) const;

private:
    // One bit for each source and channel.
    using holders = std::bitset<max_midi_sources * midi_channels>;
    static std::size_t holder(std::size_t source, std::uint8_t channel);

    void note_on(std::size_t who, std::uint8_t note, std::uint8_t velocity, slot_actions& actions);
    void note_off(std::size_t who, std::uint8_t note, slot_actions& actions);
    void lift_pedal(std::size_t who, slot_actions& actions);
    // Ends every note of the given holders, held or sustained.
    void end_notes(const holders& whose, slot_actions& actions);

    int base_;
    std::array<holders, midi_slot_count> held_{};
    std::array<holders, midi_slot_count> sustained_{};
    holders pedal_{};
};
