#pragma once
// The 39 keys of the instrument as places on the keyboard: the place where
// each character of the key table lies on a JIS keyboard, named as the X
// keyboard extension names it and by its scan code on Windows, with the
// slot it plays and where the view draws it. The one table of the keys'
// geometry: the key table of characters, the view and the key handling by
// position all read it.
#include <array>
#include <cstddef>
#include <cstdint>

struct key_place {
    // The XKB key name: AB01 is the bottom letter row's first key.
    const char* xkb_name;
    // Its set-1 scan code (Windows' WM_KEYDOWN lParam bits 16 to 23),
    // never an extended one.
    std::uint16_t scan_code;
    // The key table's character in this place on a JIS keyboard.
    unsigned char jis_character;
    std::uint8_t slot;
    // Drawn on the upper manual (the top letter and number rows) or the
    // lower one (the bottom letter and home rows).
    bool upper;
    bool black;
    // A white key's place from the manual's left; a black key lies between
    // the white keys `position` and `position + 1`.
    std::uint8_t position;
};

constexpr std::size_t key_place_count = 39;
// No place: a key that is none of the 39.
constexpr std::uint8_t no_place = 0xFF;

// Each manual's white keys, then its black ones, lower manual first: the
// order the view draws them in.
inline constexpr std::array<key_place, key_place_count> key_places{{
    // Lower manual: bottom row (whites) and home row (blacks).
    {"AB01", 0x2C, 'z', 0, false, false, 0},
    {"AB02", 0x2D, 'x', 2, false, false, 1},
    {"AB03", 0x2E, 'c', 3, false, false, 2},
    {"AB04", 0x2F, 'v', 5, false, false, 3},
    {"AB05", 0x30, 'b', 7, false, false, 4},
    {"AB06", 0x31, 'n', 8, false, false, 5},
    {"AB07", 0x32, 'm', 10, false, false, 6},
    {"AB08", 0x33, ',', 12, false, false, 7},
    {"AB09", 0x34, '.', 14, false, false, 8},
    {"AB10", 0x35, '/', 15, false, false, 9},
    {"AB11", 0x73, '\\', 17, false, false, 10},
    {"AC02", 0x1F, 's', 1, false, true, 0},
    {"AC04", 0x21, 'f', 4, false, true, 2},
    {"AC05", 0x22, 'g', 6, false, true, 3},
    {"AC07", 0x24, 'j', 9, false, true, 5},
    {"AC08", 0x25, 'k', 11, false, true, 6},
    {"AC09", 0x26, 'l', 13, false, true, 7},
    {"AC11", 0x28, ':', 16, false, true, 9},
    {"AC12", 0x2B, ']', 18, false, true, 10},
    // Upper manual: top letter row (whites) and number row (blacks).
    {"AD01", 0x10, 'q', 15, true, false, 0},
    {"AD02", 0x11, 'w', 17, true, false, 1},
    {"AD03", 0x12, 'e', 19, true, false, 2},
    {"AD04", 0x13, 'r', 20, true, false, 3},
    {"AD05", 0x14, 't', 22, true, false, 4},
    {"AD06", 0x15, 'y', 24, true, false, 5},
    {"AD07", 0x16, 'u', 26, true, false, 6},
    {"AD08", 0x17, 'i', 27, true, false, 7},
    {"AD09", 0x18, 'o', 29, true, false, 8},
    {"AD10", 0x19, 'p', 31, true, false, 9},
    {"AD11", 0x1A, '@', 32, true, false, 10},
    {"AD12", 0x1B, '[', 34, true, false, 11},
    {"AE02", 0x03, '2', 16, true, true, 0},
    {"AE03", 0x04, '3', 18, true, true, 1},
    {"AE05", 0x06, '5', 21, true, true, 3},
    {"AE06", 0x07, '6', 23, true, true, 4},
    {"AE07", 0x08, '7', 25, true, true, 5},
    {"AE09", 0x0A, '9', 28, true, true, 7},
    {"AE10", 0x0B, '0', 30, true, true, 8},
    {"AE12", 0x0D, '^', 33, true, true, 10},
}};
