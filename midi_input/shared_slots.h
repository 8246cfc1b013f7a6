#pragma once
// A slot that a computer key, the mouse and MIDI can each hold. The key
// and mouse rules are the player's as they were: a key press
// starts its slot again, the mouse defers to a sounding note, neither
// starting it again nor ending it, and a key takes over a slot the mouse
// holds. MIDI joins as a player would expect of a second keyboard: a
// note-on starts its slot again whoever holds it, as a key press does;
// the slot sounds while a key or MIDI (its note, or the sustain pedal)
// still holds it and ends with the last of them to let go. So a MIDI
// note-off, or the pedal lifting, does not silence a slot a key still
// holds, nor does a key's release silence one that MIDI holds.
#include <array>
#include <cstdint>

enum class slot_holder : std::uint8_t { key = 1, mouse = 2, midi = 4 };

class shared_slots {
public:
    static constexpr int slot_count = 128;

    // The holder presses the slot: true when the slot is to start (again).
    // False for a slot out of range, and for the mouse over a sounding note.
    bool press(int slot, slot_holder who);
    // The holder lets go: true when the slot is to stop, nothing else
    // holding it.
    bool release(int slot, slot_holder who);
    bool held(int slot) const { return in_range(slot) && holders_[slot] != 0; }

private:
    static bool in_range(int slot) { return slot >= 0 && slot < slot_count; }
    std::array<std::uint8_t, slot_count> holders_{};
};
