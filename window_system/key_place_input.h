#pragma once
// Keys played by their place on the keyboard (--keys-by-position): the
// presses and releases of the 39 places of key_places in the instrument's
// window, read from the window system by key code (X) or scan code
// (Windows) whatever character the layout gives, and the character the
// user's own layout prints on each place.
#include <cstdint>
#include <string>

class key_place_listener {
public:
    virtual ~key_place_listener() = default;
    // A new press of the key in `place` (never a repeat of a held one).
    // `character` is what the layout gives for it with the modifiers of
    // the moment, 0 when it gives none (a dead key) or more than a byte.
    virtual void place_pressed(std::uint8_t place, unsigned char character) = 0;
    // The key let go, or found up after its release went elsewhere.
    virtual void place_released(std::uint8_t place) = 0;
    // The keyboard layout changed: the places' characters may have.
    virtual void layout_changed() = 0;
};

// From now on the current window delivers the presses and releases of the
// 39 places to `listener`, in the window's thread, and freeglut's keyboard
// callbacks no longer see them, with one exception: a press that gives
// Escape's character (Ctrl+[ on a US layout) reaches freeglut too. Every
// other key reaches freeglut as before. A held place is checked a few
// times a second, so that a release that went to another window still
// ends its note.
void deliver_key_places(key_place_listener& listener);

// Whether the key in `place` is held down now; false where the keyboard
// has no key there.
bool place_is_down(std::uint8_t place);

// The character the current layout gives for `place` without modifiers,
// in UTF-8 (the accent itself for a dead key); empty where the layout has
// no key there or the key gives no character.
std::string place_label(std::uint8_t place);
