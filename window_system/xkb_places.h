#pragma once
// The places of key_places in a keymap compiled by libxkbcommon: from the
// X server's keyboard (key_place_input_x11.cpp) or, in the tests, from
// xkb-data's layouts.
#include <array>
#include <cstdint>
#include <string>

struct xkb_keymap;

// The key code of `place` in `keymap` (its XKB name, or an alias of it),
// 0 where the keymap has no such key.
std::uint32_t xkb_place_keycode(xkb_keymap* keymap, std::uint8_t place);

// Each X key code's place (no_place for the codes of other keys).
std::array<std::uint8_t, 256> xkb_places_by_keycode(xkb_keymap* keymap);

// The character of `place`'s key at the first shift level of `layout`, in
// UTF-8: a dead key gives its accent (^ for dead_circumflex). Empty where
// the keymap has no key there or the key no symbol.
std::string xkb_place_label(xkb_keymap* keymap, std::uint32_t layout, std::uint8_t place);
