// The places in the keymaps that libxkbcommon compiles from xkb-data for
// French, German, Japanese and UK keyboards: the labels the view draws by
// position on each manual, and every place's key playing its slot. The X
// servers of the tests keep their US layout; these layouts are tested here.
#include "key_places.h"
#include "key_slot_table.h"
#include "keyboard_layout.h"
#include "xkb_places.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <set>
#include <string>

namespace {

struct keymap_deleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
using keymap_ptr = std::unique_ptr<xkb_keymap, keymap_deleter>;

keymap_ptr compile(const char* layout, const char* variant = "")
{
    static xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    const xkb_rule_names names{"evdev", "pc105", layout, variant, ""};
    return keymap_ptr(xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

// The labels the view draws on one row of keys, left to right, as
// lay_out_keyboard orders them; "_" for a key without a label.
std::string labels(xkb_keymap* keymap, bool upper, bool black)
{
    const keyboard_layout layout = lay_out_keyboard(800, 600);
    std::string row;
    for (const drawn_key& key : layout.keys) {
        if (key_places[key.place].upper != upper || key.black != black)
            continue;
        const std::string label = xkb_place_label(keymap, 0, key.place);
        row += (row.empty() ? "" : " ") + (label.empty() ? std::string("_") : label);
    }
    return row;
}

struct expected_labels {
    const char* layout;
    const char* lower_whites;
    const char* lower_blacks;
    const char* upper_whites;
    const char* upper_blacks;
};

class xkb_layouts : public testing::TestWithParam<expected_labels> {};

TEST_P(xkb_layouts, the_view_labels_each_place_with_the_layouts_character)
{
    const expected_labels& expected = GetParam();
    const keymap_ptr keymap = compile(expected.layout);
    ASSERT_TRUE(keymap) << "xkb-data has no layout " << expected.layout;
    EXPECT_EQ(labels(keymap.get(), false, false), expected.lower_whites);
    EXPECT_EQ(labels(keymap.get(), false, true), expected.lower_blacks);
    EXPECT_EQ(labels(keymap.get(), true, false), expected.upper_whites);
    EXPECT_EQ(labels(keymap.get(), true, true), expected.upper_blacks);
}

// Each place's key code is found again as that place, and so plays the
// place's slot; no two places share a key.
TEST_P(xkb_layouts, every_place_has_its_own_key_which_plays_its_slot)
{
    const keymap_ptr keymap = compile(GetParam().layout);
    ASSERT_TRUE(keymap);
    const auto places = xkb_places_by_keycode(keymap.get());
    std::set<std::uint32_t> codes;
    for (std::uint8_t place = 0; place < key_place_count; ++place) {
        const std::uint32_t code = xkb_place_keycode(keymap.get(), place);
        ASSERT_NE(code, 0u) << key_places[place].xkb_name;
        ASSERT_LT(code, places.size());
        EXPECT_EQ(places[code], place) << key_places[place].xkb_name;
        codes.insert(code);
    }
    EXPECT_EQ(codes.size(), key_place_count);
    std::size_t mapped = 0;
    for (std::uint8_t place : places)
        mapped += place != no_place;
    EXPECT_EQ(mapped, key_place_count);
}

// AZERTY's dead circumflex right of p, QWERTZ's dead acute left of
// Backspace: labelled with their accents. The ISO and ANSI keyboards have
// no key right of the slash (JIS's \): that key is left unlabelled.
INSTANTIATE_TEST_SUITE_P(
    layouts, xkb_layouts,
    testing::Values(expected_labels{"fr", "w x c v b n , ; : ! _", "s f g j k l \u00F9 *", "a z e r t y u i o p ^ $",
                                    "\u00E9 \" ( - \u00E8 \u00E7 \u00E0 ="},
                    expected_labels{"de", "y x c v b n m , . - _", "s f g j k l \u00E4 #",
                                    "q w e r t z u i o p \u00FC +", "2 3 5 6 7 9 0 \u00B4"},
                    expected_labels{"jp", "z x c v b n m , . / \\", "s f g j k l : ]", "q w e r t y u i o p @ [",
                                    "2 3 5 6 7 9 0 ^"},
                    expected_labels{"gb", "z x c v b n m , . / _", "s f g j k l ' #", "q w e r t y u i o p [ ]",
                                    "2 3 5 6 7 9 0 ="}),
    [](const testing::TestParamInfo<expected_labels>& info) { return std::string(info.param.layout); });

// On a Japanese layout each place gives the key table's character, which
// plays the place's slot by character too.
TEST(xkb_places, on_a_japanese_layout_each_place_gives_the_key_tables_character)
{
    const keymap_ptr keymap = compile("jp");
    ASSERT_TRUE(keymap);
    for (std::uint8_t place = 0; place < key_place_count; ++place) {
        const std::string label = xkb_place_label(keymap.get(), 0, place);
        ASSERT_EQ(label.size(), 1u) << key_places[place].xkb_name;
        EXPECT_EQ(static_cast<unsigned char>(label[0]), key_places[place].jis_character);
        EXPECT_EQ(key_slot_table[static_cast<unsigned char>(label[0])], key_places[place].slot + first_slot_entry);
    }
}

// A second layout of a keymap (Shift+Alt or the like switching between
// them) labels the places with its own characters.
TEST(xkb_places, a_second_layout_of_the_keymap_gives_its_own_labels)
{
    const keymap_ptr keymap = compile("us,fr");
    ASSERT_TRUE(keymap);
    ASSERT_EQ(xkb_keymap_num_layouts(keymap.get()), 2u);
    std::uint8_t first = 0;
    EXPECT_EQ(xkb_place_label(keymap.get(), 0, first), "z");
    EXPECT_EQ(xkb_place_label(keymap.get(), 1, first), "w");
}

} // namespace
