#pragma once
#include <cstdint>

// The instrument's record of one slot's latest press.
struct key_state {
    // A slot number no key ever writes: a state never pressed stops nothing.
    static constexpr std::uint8_t no_slot = 0xFF;
    // NUL plays no slot: a state whose note no key holds.
    static constexpr unsigned char no_key = 0;
    // 0xFF plays no slot either: a note the mouse holds.
    static constexpr unsigned char mouse = 0xFF;
    // 0xFE neither: a note a key holds by its place (--keys-by-position).
    static constexpr unsigned char place_key = 0xFE;
    // 0xFD neither: a note MIDI alone holds.
    static constexpr unsigned char midi = 0xFD;

    std::uint32_t press_time = 0;
    std::uint8_t slot_number = no_slot;
    // The character of the key that started the slot's note, mouse or
    // place_key, until the note is stopped.
    unsigned char sounding_key = no_key;
};
