// What the --show-keys view lays out and says, and the recorder of its last
// diagnostic; no window needed.
#include "diagnostic_recorder.h"
#include "key_places.h"
#include "key_slot_table.h"
#include "key_state.h"
#include "keyboard_layout.h"
#include "player_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace {

// Joins the characters of the keys of one colour whose top equals `top` exactly, in layout order.
// The comparison is exact float equality, so every key of a row must carry the very same top
// value.
std::string characters(const keyboard_layout& layout, bool black, float top)
{
    std::string found;
    for (const drawn_key& key : layout.keys)
        if (key.black == black && key.top == top)
            found += static_cast<char>(key.character);
    return found;
}

// Three window sizes (square, wide and tall) must all give the same two manuals.
TEST(keyboard_layout, two_manuals_of_the_key_table_each_key_found_where_it_is_drawn)
{
    for (const auto& [width, height] : {std::pair{400, 400}, {1200, 700}, {300, 900}}) {
        const keyboard_layout layout = lay_out_keyboard(width, height);
        // The upper manual is taken as the smallest top. The lower one is the first key's top, so
        // the layout has to list a lower-manual key first.
        const float upper = std::min_element(layout.keys.begin(), layout.keys.end(), [](auto& a, auto& b) {
                                return a.top < b.top;
                            })->top;
        const float lower = layout.keys.front().top;
        // Eleven white and eight black keys below, and twelve white and eight black above: 39 in
        // all, which the size check below ties to key_place_count.
        EXPECT_EQ(characters(layout, false, lower), "zxcvbnm,./\\");
        EXPECT_EQ(characters(layout, true, lower), "sfgjkl:]");
        EXPECT_EQ(characters(layout, false, upper), "qwertyuiop@[");
        EXPECT_EQ(characters(layout, true, upper), "235679" "0^");
        ASSERT_EQ(layout.keys.size(), key_place_count);
        for (const drawn_key& key : layout.keys) {
            // A drawn key's slot is the table entry less the first_slot_entry offset, as in the
            // key table test.
            EXPECT_EQ(key.slot, key_slot_table[key.character] - first_slot_entry) << key.character;
            // Each place once, drawn from the table of places.
            ASSERT_LT(key.place, key_place_count);
            EXPECT_EQ(key_places[key.place].jis_character, key.character);
            // A key's index in layout.keys equals its place, so the keys are stored in place
            // order.
            EXPECT_EQ(&key - layout.keys.data(), key.place) << key.character;
            EXPECT_TRUE(key.left >= 0 && key.right <= width && key.top >= 0 && key.bottom <= height)
                << key.character << " outside " << width << " x " << height;
            // A white key is found below its black neighbours' ends.
            EXPECT_EQ(slot_at(layout, (key.left + key.right) / 2, key.bottom - 2), key.slot) << key.character;
        }
        EXPECT_LT(layout.status_baseline, static_cast<float>(height));
        // The top-left corner lies on no key and must yield no_slot.
        EXPECT_EQ(slot_at(layout, 1, 1), key_state::no_slot);
    }
}

// Each tuple is a white key, the black key after it and the next white key, taken from both
// manuals and both ends.
TEST(keyboard_layout, black_keys_lie_between_their_white_neighbours_and_over_them)
{
    const keyboard_layout layout = lay_out_keyboard(400, 400);
    // Returns a copy of the drawn key that has the given character.
    auto key = [&](unsigned char character) {
        return *std::find_if(layout.keys.begin(), layout.keys.end(), [&](auto& k) { return k.character == character; });
    };
    for (const auto& [left, black, right] : {std::tuple{'z', 's', 'x'}, {'c', 'f', 'v'}, {'/', ':', '\\'},
                                              {'q', '2', 'w'}, {'r', '5', 't'}, {'@', '^', '['}}) {
        const drawn_key b = key(black);
        // The black key must start right of its left neighbour's left edge and end left of its
        // right neighbour's right edge.
        EXPECT_TRUE(key(left).left < b.left && b.right < key(right).right) << black;
        // Just below the black key's top, on the boundary of its two white neighbours, the black
        // key must be the one found: it lies over the white keys.
        EXPECT_EQ(slot_at(layout, key(left).right, b.top + 1), b.slot) << black;
    }
    // No black key where d, h and ; would be: x's boundary with c is white.
    EXPECT_EQ(slot_at(layout, key('x').right - 1, key('x').top + 1), key('x').slot);
}

TEST(status_lines, bank_output_and_last_message_with_what_is_missing_marked)
{
    // Arguments: bank name, slots loaded, slots in all and the output's name, then the last
    // diagnostic line.
    const auto lines = status_lines({"pcm/test", 128, 128, "System default output"}, "pcm/test.127.pcm: 441000");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "bank pcm/test: 128 of 128 slots loaded");
    EXPECT_EQ(lines[1].text, "sound output: System default output");
    EXPECT_EQ(lines[2].text, "last message: pcm/test.127.pcm: 441000");
    EXPECT_FALSE(lines[0].alarming || lines[1].alarming || lines[2].alarming);

    // A bank only partly loaded (12 of 128) and no output are both marked alarming. An empty last
    // message gives no third line.
    const auto lacking = status_lines({"b", 12, 128, std::nullopt}, "");
    ASSERT_EQ(lacking.size(), 2u);
    EXPECT_EQ(lacking[0].text, "bank b: 12 of 128 slots loaded");
    EXPECT_EQ(lacking[1].text, "no sound output");
    EXPECT_TRUE(lacking[0].alarming && lacking[1].alarming);
}

TEST(diagnostic_recorder, passes_every_byte_on_and_keeps_the_last_whole_line_other_than_key_lines)
{
    // The recorder forwards to this stringbuf, so console.str() shows every byte it passed on.
    std::stringbuf console;
    diagnostic_recorder recorder(&console);
    std::ostream stream(&recorder);
    // unitbuf flushes after each output, so the recorder sees each piece as it is written.
    stream << std::unitbuf;
    stream << "pcm/test.0.pcm: " << 441000 << std::endl;
    EXPECT_EQ(recorder.last_line(), "pcm/test.0.pcm: 441000");
    // A key line ending in a newline must not replace the kept line.
    stream << "key: " << std::hex << 0x7a << std::dec << ", " << 0 << ", " << 'z' << std::endl;
    // Text with no newline yet is not a whole line, so the kept line stays the earlier one.
    stream << "myxa2: source";
    EXPECT_EQ(recorder.last_line(), "pcm/test.0.pcm: 441000");
    // The line is finished across three writes, and the key line that follows in the same write is
    // still skipped.
    stream.put(' ');
    stream << "voice failed.\nkey: 2c, 12, ,\n";
    EXPECT_EQ(recorder.last_line(), "myxa2: source voice failed.");
    EXPECT_EQ(console.str(), "pcm/test.0.pcm: 441000\nkey: 7a, 0, z\nmyxa2: source voice failed.\nkey: 2c, 12, ,\n");
}

} // namespace
