/*
 * Finds each key_places entry's key code in a libxkbcommon keymap by its XKB name, builds the
 * reverse table from key code to place, and labels a place with what its key prints at the base
 * level. xkb_place_keycode is the lookup the other two functions share, and its 0 means the key is
 * missing. Dead keys, which libxkbcommon turns into no character, get a spacing accent from the
 * local table instead.
 */
#include "xkb_places.h"

#include "key_places.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

namespace {

// The accent a dead key prints, as a spacing character: libxkbcommon
// gives a dead keysym no character of its own.
const char* dead_key_accent(xkb_keysym_t keysym)
{
    switch (keysym) {
    case XKB_KEY_dead_grave: return "`";
    case XKB_KEY_dead_acute: return "\u00B4";
    case XKB_KEY_dead_circumflex: return "^";
    case XKB_KEY_dead_tilde: return "~";
    case XKB_KEY_dead_macron: return "\u00AF";
    case XKB_KEY_dead_breve: return "\u02D8";
    case XKB_KEY_dead_abovedot: return "\u02D9";
    case XKB_KEY_dead_diaeresis: return "\u00A8";
    case XKB_KEY_dead_abovering: return "\u00B0";
    case XKB_KEY_dead_doubleacute: return "\u02DD";
    case XKB_KEY_dead_caron: return "\u02C7";
    case XKB_KEY_dead_cedilla: return "\u00B8";
    case XKB_KEY_dead_ogonek: return "\u02DB";
    default: return "";
    }
}

} // namespace

std::uint32_t xkb_place_keycode(xkb_keymap* keymap, std::uint8_t place)
{
    const xkb_keycode_t code = xkb_keymap_key_by_name(keymap, key_places[place].xkb_name);
    // Returns 0 as the not-found value, and callers test for that.
    return code == XKB_KEYCODE_INVALID ? 0 : code;
}

std::array<std::uint8_t, 256> xkb_places_by_keycode(xkb_keymap* keymap)
{
    std::array<std::uint8_t, 256> places;
    places.fill(no_place);
    for (std::uint8_t place = 0; place < key_place_count; ++place) {
        const std::uint32_t code = xkb_place_keycode(keymap, place);
        // Codes of 256 and above are dropped because the table has only 256 entries. If two places
        // resolve to one code, the later place wins.
        if (code != 0 && code < places.size())
            places[code] = place;
    }
    return places;
}

std::string xkb_place_label(xkb_keymap* keymap, std::uint32_t layout, std::uint8_t place)
{
    const std::uint32_t code = xkb_place_keycode(keymap, place);
    if (code == 0)
        return {};
    const xkb_keysym_t* keysyms = nullptr;
    // Level 0 is the unshifted level. A count below 1 means the key has no symbol in this layout.
    if (xkb_keymap_key_get_syms_by_level(keymap, code, layout, 0, &keysyms) < 1)
        return {};
    char utf8[16];
    // The return value counts the terminating NUL, so a result above 1 means at least one
    // character was written. A result of 0 (no character) or -1 falls through to the accent table.
    if (xkb_keysym_to_utf8(keysyms[0], utf8, sizeof utf8) > 1)
        return utf8;
    // Gives the empty string for any keysym the table lacks.
    return dead_key_accent(keysyms[0]);
}
