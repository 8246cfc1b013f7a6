#pragma once
// What the instrument's window shows, and which slot the mouse plays where.
#include <bitset>
#include <cstdint>

// Bit s is set while slot s is played, by a key or by the mouse.
using played_slots = std::bitset<128>;

class instrument_view {
public:
    virtual ~instrument_view() = default;

    // The window's new size in pixels.
    virtual void resize(int width, int height) = 0;
    // Draws into the cleared back buffer, before it is shown.
    virtual void draw(const played_slots& played) = 0;
    // Asks for a redraw when the window would show something else now.
    virtual void refresh(const played_slots& played) = 0;
    // The keys' labels may have changed (a keyboard layout switch).
    virtual void relabel() {}
    // The slot of the key drawn at window point (x, y), or
    // key_state::no_slot where there is none.
    virtual std::uint8_t slot_at(int x, int y) const = 0;
};
