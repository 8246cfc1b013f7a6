#pragma once
// A slot that a computer key, the mouse and MIDI can each hold. What a
// player expects: the slot sounds while anything holds it; each new press,
// from any of them, starts it again from its beginning (as a sampler does,
// and as a second key of one slot does today), at that press's loudness;
// it ends only when the last holder lets go. So a MIDI note-off, or the
// pedal lifting, does not silence a slot a key still holds, nor does a
// key's release silence one that MIDI (or its pedal) holds.
#include <array>
#include <cstdint>

enum class slot_holder : std::uint8_t { key = 1, mouse = 2, midi = 4 };

class shared_slots {
public:
    static constexpr int slot_count = 128;

    // The holder takes the slot: start it (again). False for a slot out
    // of range.
    bool press(int slot, slot_holder who);
    // The holder lets go: true when the slot is to stop, nothing else
    // holding it.
    bool release(int slot, slot_holder who);
    bool held(int slot) const { return in_range(slot) && holders_[slot] != 0; }

private:
    static bool in_range(int slot) { return slot >= 0 && slot < slot_count; }
    std::array<std::uint8_t, slot_count> holders_{};
};
