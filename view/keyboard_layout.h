#pragma once
// Where the view puts the two manuals and its text in a window of a given
// size: the keys of each pair of key rows as one piano keyboard, the upper
// manual above the lower one, a line of help above both and the status
// lines below. Window pixels, y downwards.
#include <cstdint>
#include <vector>

struct drawn_key {
    // The key table's character for the key, as on a JIS keyboard.
    unsigned char character;
    std::uint8_t slot;
    // Its index in key_places.
    std::uint8_t place;
    bool black;
    float left, top, right, bottom;
};

struct keyboard_layout {
    // White keys before black ones, the order they are drawn in: a black
    // key lies over the white keys beside it.
    std::vector<drawn_key> keys;
    float margin;
    float line_height;
    float help_baseline;
    // The first status line's; the others follow a line_height apart.
    float status_baseline;
    // Room for larger text than the smallest window's.
    bool large_text;
};

keyboard_layout lay_out_keyboard(int width, int height);

// The slot of the key drawn at (x, y), the black key where two overlap;
// key_state::no_slot outside every key.
std::uint8_t slot_at(const keyboard_layout& layout, float x, float y);
