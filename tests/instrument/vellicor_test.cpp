// The keyboard instrument's key handling with the audio module recorded,
// and its window operations on a real context.
#include "blank_view.h"
#include "fake_audio.h"
#include "gl_extensions.h"
#include "key_is_down.h"
#include "key_place_input.h"
#include "key_places.h"
#include "key_repeat.h"
#include "key_slot_table.h"
#include "vellicor.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <mmsystem.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The keyboard state, scripted: the keys held down, each as the characters
// it gives in its Shift states ("2@" for a US 2 key).
std::vector<std::string> held_keys;
// The characters whose presses the keyboard repeats, and how often the
// instrument had keys let go forgotten.
std::string repeating_keys;
// Counts the instrument's calls to forget_keys_let_go.
int forgettings = 0;
// The places held down, by position.
std::vector<std::uint8_t> held_places;

} // namespace

// A press repeats when its character appears anywhere in repeating_keys.
bool key_press_repeats(unsigned char character)
{
    return repeating_keys.find(static_cast<char>(character)) != std::string::npos;
}

void forget_keys_let_go()
{
    ++forgettings;
}

// A character is down when any scripted key gives it in any Shift state, so "2@" makes both '2'
// and '@' down.
bool key_is_down(unsigned char character)
{
    return std::any_of(held_keys.begin(), held_keys.end(), [&](const std::string& key) {
        return key.find(static_cast<char>(character)) != std::string::npos;
    });
}

// A place is down while held_places holds it, however many times.
bool place_is_down(std::uint8_t place)
{
    return std::find(held_places.begin(), held_places.end(), place) != held_places.end();
}

// Delivers nothing; places reach the instrument only through press_place and release_place below.
void deliver_key_places(key_place_listener&) {}

// Returns an empty label for every place.
std::string place_label(std::uint8_t)
{
    return {};
}

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Checks all 256 codes. Escape quits, the 39 listed keys map to their slots past first_slot_entry,
// and every other code stays below first_slot_entry. Pairs such as 'q' and '/' (15) share a slot
// where the two manuals overlap.
TEST(key_slot_table, maps_39_keys_to_slots_0_to_34_and_escape_to_quit)
{
    const std::map<unsigned char, int> expected{
        {'z', 0},  {'s', 1},  {'x', 2},  {'c', 3},  {'f', 4},  {'v', 5},  {'g', 6},  {'b', 7},
        {'n', 8},  {'j', 9},  {'m', 10}, {'k', 11}, {',', 12}, {'l', 13}, {'.', 14}, {'/', 15},
        {'q', 15}, {':', 16}, {'2', 16}, {'\\', 17}, {'w', 17}, {']', 18}, {'3', 18}, {'e', 19},
        {'r', 20}, {'5', 21}, {'t', 22}, {'6', 23}, {'y', 24}, {'7', 25}, {'u', 26}, {'i', 27},
        {'9', 28}, {'o', 29}, {'0', 30}, {'p', 31}, {'@', 32}, {'^', 33}, {'[', 34},
    };
    // A std::map keeps only one entry for a repeated key, so this count proves the 39 keys are
    // distinct.
    ASSERT_EQ(expected.size(), 39u);
    for (int code = 0; code < 256; ++code) {
        const std::uint8_t entry = key_slot_table[code];
        const auto mapped = expected.find(static_cast<unsigned char>(code));
        if (code == 0x1B)
            EXPECT_EQ(entry, quit_key_entry);
        else if (mapped != expected.end())
            EXPECT_EQ(entry, mapped->second + first_slot_entry) << "code " << code;
        else
            EXPECT_LT(entry, first_slot_entry) << "code " << code;
    }
}

// The slot numbers of the recorded stops, in call order.
std::vector<unsigned> stopped_slots()
{
    std::vector<unsigned> slots;
    for (const key_state& key : fake_audio::stops)
        slots.push_back(key.slot_number);
    return slots;
}

// Each test starts with empty records, a fresh 128-slot bank, no keys held or repeating, and
// start_time at the current clock, so press times start near zero.
class instrument : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_audio::reset();
        held_keys.clear();
        repeating_keys.clear();
        forgettings = 0;
        held_places.clear();
        start_time = timeGetTime();
    }

    // Presses `key`, held down from now on unless a scripted key already
    // gives it, and returns what went to standard output and error.
    std::pair<std::string, std::string> press(unsigned char key)
    {
        // A key already given by a scripted entry is not added again, so held_keys gets no
        // duplicate.
        if (!key_is_down(key))
            held_keys.emplace_back(1, static_cast<char>(key));
        // Both streams are captured before the call and read back right after it.
        CaptureStdout();
        CaptureStderr();
        vellicor.keyboard(key, 10, 20);
        std::string out = GetCapturedStdout();
        return {out, GetCapturedStderr()};
    }

    Vellicor vellicor;
};

TEST_F(instrument, press_prints_the_key_line_and_starts_the_slot_release_stops_it)
{
    // The key line goes to standard error as hex code, slot and character; standard output stays
    // empty for a mapped key.
    EXPECT_EQ(press('z'), std::make_pair(std::string{}, std::string{"key: 7a, 0, z\n"}));
    ASSERT_EQ(fake_audio::plays.size(), 1u);
    // The play is handed the bank slot and that slot's own format and buffer members.
    EXPECT_EQ(fake_audio::plays[0].slot, &pcm_slots[0]);
    EXPECT_EQ(fake_audio::plays[0].format, &pcm_slots[0].format);
    EXPECT_EQ(fake_audio::plays[0].buffer, &pcm_slots[0].buffer);

    vellicor.keyboardUp('z', 10, 20);
    EXPECT_EQ(stopped_slots(), std::vector<unsigned>{0});
}

TEST_F(instrument, key_line_shows_hex_code_decimal_slot_and_the_character)
{
    // ',' is 0x2c on slot 12 and '[' is 0x5b on slot 34, the highest slot.
    EXPECT_EQ(press(',').second, "key: 2c, 12, ,\n");
    EXPECT_EQ(press('[').second, "key: 5b, 34, [\n");
    EXPECT_EQ(fake_audio::plays.back().slot, &pcm_slots[34]);
    // The error stream is back in decimal.
    CaptureStderr();
    std::cerr << 255;
    EXPECT_EQ(GetCapturedStderr(), "255");
}

TEST_F(instrument, both_keys_of_a_shared_slot_start_it_and_each_release_stops_that_slot)
{
    // 'q' and '/' share slot 15. The second press starts it again, giving two plays, and each
    // release sends its own stop for 15.
    EXPECT_EQ(press('q').second, "key: 71, 15, q\n");
    EXPECT_EQ(press('/').second, "key: 2f, 15, /\n");
    ASSERT_EQ(fake_audio::plays.size(), 2u);
    EXPECT_EQ(fake_audio::plays[1].slot, &pcm_slots[15]);
    vellicor.keyboardUp('q', 0, 0);
    vellicor.keyboardUp('/', 0, 0);
    EXPECT_EQ(stopped_slots(), (std::vector<unsigned>{15, 15}));
}

TEST_F(instrument, unmapped_keys_print_an_empty_line_and_sound_nothing)
{
    // Unmapped characters, NUL and bytes above 0x7F each give one newline on standard output,
    // nothing on standard error, and no play; their releases send no stop.
    for (unsigned char key : {'a', 'A', '1', '!', 'd', 'h', ';', '+', '-', '4', '$', '8', '(', '|', '\0', '\x80', '\xFF'}) {
        EXPECT_EQ(press(key), std::make_pair(std::string{"\n"}, std::string{})) << int{key};
        vellicor.keyboardUp(key, 0, 0);
    }
    EXPECT_TRUE(fake_audio::plays.empty());
    EXPECT_TRUE(fake_audio::stops.empty());
}

// Shift or Ctrl changed while a key was held, on a US layout: the release
// arrives as another character, and the note stops because its key is up.
TEST_F(instrument, a_held_key_repeating_prints_nothing_and_keeps_its_note)
{
    // The first press calls forget_keys_let_go once.
    press('z');
    EXPECT_EQ(forgettings, 1);
    // Marked as repeats, another press of 'z' and a press of 'a' print nothing and start nothing.
    repeating_keys = "za";
    EXPECT_EQ(press('z'), std::make_pair(std::string{}, std::string{}));
    EXPECT_EQ(press('a'), std::make_pair(std::string{}, std::string{}));
    EXPECT_EQ(fake_audio::plays.size(), 1u);
    EXPECT_TRUE(fake_audio::stops.empty());
    // Repeats read late, after the key was let go, end no hold.
    EXPECT_EQ(forgettings, 1);
    // The release and the Shift event between them add two more calls, bringing the count from 1
    // to 3.
    vellicor.keyboardUp('z', 0, 0);
    vellicor.special(GLUT_KEY_SHIFT_L, 0, 0);
    EXPECT_EQ(forgettings, 3);
}

TEST_F(instrument, a_note_stops_when_its_key_is_up_whatever_character_the_release_brings)
{
    // Each entry is the scripted key's characters, the character its press brings and the one its
    // release brings. 0x1A is what Ctrl+Z gives, and the last pair presses with '@' and releases
    // with '2'.
    const std::vector<std::tuple<std::string, unsigned char, unsigned char>> key_pressed_released{
        {"2@", '2', '@'}, {"6^", '6', '^'}, {"9(", '9', '('}, {"\\|", '\\', '|'},
        {"zZ", 'z', 'Z'}, {"z", 'z', 0x1A}, {";:", ':', ';'}, {"2@", '@', '2'}};
    for (const auto& [key, pressed, released] : key_pressed_released) {
        fake_audio::reset();
        held_keys = {key};
        press(pressed);
        // A Shift event while the key is still down must not stop its note.
        vellicor.special(GLUT_KEY_SHIFT_L, 0, 0);
        EXPECT_TRUE(fake_audio::stops.empty()) << key;
        // The key is let go before the release event arrives, so the note's key is up whatever
        // character that event carries.
        held_keys.clear();
        vellicor.keyboardUp(released, 0, 0);
        ASSERT_FALSE(fake_audio::stops.empty()) << "released as " << released;
        EXPECT_EQ(stopped_slots().back(), key_slot_table[pressed] - first_slot_entry) << "released as " << released;
    }
}

TEST_F(instrument, only_the_notes_of_keys_let_go_stop)
{
    // '6' holds slot 23 and '7' slot 25.
    held_keys = {"6^", "7&"};
    press('6');
    press('7');
    held_keys = {"6^"};
    // The release arrives as '&', and only '7' is no longer down, so only slot 25 stops.
    vellicor.keyboardUp('&', 0, 0);
    EXPECT_EQ(stopped_slots(), std::vector<unsigned>{25});

    // A key let go outside the window: the next key event in it stops the
    // note, once.
    held_keys.clear();
    // Neither the Shift release nor the unmapped 'a' plays anything, but they let the instrument
    // find '6' up and stop slot 23, once.
    vellicor.specialUp(GLUT_KEY_SHIFT_L, 0, 0);
    vellicor.keyboard('a', 0, 0);
    EXPECT_EQ(stopped_slots(), (std::vector<unsigned>{25, 23}));
}

TEST_F(instrument, release_of_a_never_pressed_key_hands_over_a_state_that_names_no_slot)
{
    // 'm' was never pressed, so one stop carries no_slot. Escape's release adds no stop at all.
    vellicor.keyboardUp('m', 0, 0);
    vellicor.keyboardUp(0x1B, 0, 0);
    EXPECT_EQ(stopped_slots(), std::vector<unsigned>{key_state::no_slot});
}

TEST_F(instrument, press_time_is_measured_from_start_time_modulo_2_to_the_32)
{
    // Five seconds after start_time, the press time must fall in [5000, 6000) ms.
    start_time = timeGetTime() - 5000;
    press('x');
    // The unsigned difference of clock and start_time wraps, giving a press time just under 2^32.
    start_time = timeGetTime() + 1000; // a start stamp ahead of the clock wraps
    press('c');
    vellicor.keyboardUp('x', 0, 0);
    vellicor.keyboardUp('c', 0, 0);
    ASSERT_EQ(fake_audio::stops.size(), 2u);
    EXPECT_GE(fake_audio::stops[0].press_time, 5000u);
    EXPECT_LT(fake_audio::stops[0].press_time, 6000u);
    EXPECT_GT(fake_audio::stops[1].press_time, 0xFFFFFFFFu - 1000u);
}

// The place of key_places named `name` ("AB01").
std::uint8_t place_named(const std::string& name)
{
    for (std::uint8_t place = 0; place < key_place_count; ++place)
        if (key_places[place].xkb_name == name)
            return place;
    ADD_FAILURE() << "no place " << name;
    return no_place;
}

// Built with a blank_view and the flag set to true. In the tests below it plays by key place, not
// by the character delivered.
class instrument_by_position : public instrument {
protected:
    // Presses the key in `place`, held down from now on, as the window
    // system delivers it with the layout's `character`; returns what went
    // to standard output and error.
    std::pair<std::string, std::string> press_place(const std::string& name, unsigned char character)
    {
        // The place is marked down before the press, so place_is_down already sees it during
        // place_pressed.
        held_places.push_back(place_named(name));
        CaptureStdout();
        CaptureStderr();
        by_position.place_pressed(place_named(name), character);
        std::string out = GetCapturedStdout();
        return {out, GetCapturedStderr()};
    }

    void release_place(const std::string& name)
    {
        // Every copy of the place is removed from held_places before place_released is called.
        held_places.erase(std::remove(held_places.begin(), held_places.end(), place_named(name)), held_places.end());
        by_position.place_released(place_named(name));
    }

    Vellicor by_position{std::make_unique<blank_view>(), true};
};

TEST(key_places, the_39_places_hold_the_key_tables_characters_and_slots)
{
    // The 39 places have distinct names and scan codes, and each one's jis_character maps through
    // the key table to that place's slot.
    ASSERT_EQ(key_places.size(), 39u);
    std::set<std::string> names;
    std::set<std::uint16_t> scan_codes;
    for (const key_place& place : key_places) {
        EXPECT_EQ(key_slot_table[place.jis_character], place.slot + first_slot_entry) << place.xkb_name;
        names.insert(place.xkb_name);
        scan_codes.insert(place.scan_code);
    }
    EXPECT_EQ(names.size(), 39u);
    EXPECT_EQ(scan_codes.size(), 39u);
    // Spot checks of names against characters, covering the ends of each row.
    for (const auto& [name, character] : std::map<std::string, char>{
             {"AB01", 'z'}, {"AB10", '/'}, {"AB11", '\\'}, {"AC02", 's'}, {"AC11", ':'}, {"AC12", ']'},
             {"AD01", 'q'}, {"AD11", '@'}, {"AD12", '['}, {"AE02", '2'}, {"AE10", '0'}, {"AE12", '^'}})
        EXPECT_EQ(key_places[place_named(name)].jis_character, character) << name;
}

TEST_F(instrument_by_position, a_place_plays_its_slot_whatever_character_the_layout_gives_and_its_release_stops_it)
{
    // AZERTY's w, dead circumflex and Shift+& in the places of z, @ and 2.
    EXPECT_EQ(press_place("AB01", 'w'), std::make_pair(std::string{}, std::string{"key: 77, 0, w\n"}));
    // Character 0, as a dead key gives, prints code 0 and the place's name in place of a
    // character.
    EXPECT_EQ(press_place("AD11", 0), std::make_pair(std::string{}, std::string{"key: 0, 32, AD11\n"}));
    // '1' prints as 0x31 but plays the place's slot 16, not what the character would map to.
    EXPECT_EQ(press_place("AE02", '1'), std::make_pair(std::string{}, std::string{"key: 31, 16, 1\n"}));
    ASSERT_EQ(fake_audio::plays.size(), 3u);
    EXPECT_EQ(fake_audio::plays[0].slot, &pcm_slots[0]);
    EXPECT_EQ(fake_audio::plays[1].slot, &pcm_slots[32]);
    EXPECT_EQ(fake_audio::plays[2].slot, &pcm_slots[16]);
    EXPECT_TRUE(fake_audio::stops.empty());
    // Stops follow the order of release, not the order of press.
    release_place("AD11");
    EXPECT_EQ(stopped_slots(), std::vector<unsigned>{32});
    release_place("AB01");
    release_place("AE02");
    EXPECT_EQ(stopped_slots(), (std::vector<unsigned>{32, 0, 16}));
}

TEST_F(instrument_by_position, characters_play_nothing_and_a_note_stops_when_its_place_is_found_up)
{
    // AB02 gives 'x', slot 2.
    press_place("AB02", 'x');
    for (unsigned char key : {'z', 'q', '/', 'a', '['}) {
        CaptureStdout();
        CaptureStderr();
        // Here the character events print an empty line and neither play nor stop, even for mapped
        // keys and for 'x' itself.
        by_position.keyboard(key, 0, 0);
        by_position.keyboardUp(key, 0, 0);
        EXPECT_EQ(GetCapturedStdout(), "\n") << key;
        EXPECT_EQ(GetCapturedStderr(), "") << key;
    }
    EXPECT_EQ(fake_audio::plays.size(), 1u);
    EXPECT_TRUE(fake_audio::stops.empty());
    // Its release went to another window.
    held_places.clear();
    // With AB02 no longer down, the next event, here Shift, stops its slot 2.
    by_position.special(GLUT_KEY_SHIFT_L, 0, 0);
    EXPECT_EQ(stopped_slots(), std::vector<unsigned>{2});
}

TEST_F(instrument, escape_prints_an_empty_line_and_exits_with_status_0)
{
    // The block runs in a child process. Escape must exit with status 0 even with a note held, and
    // "" matches any standard error.
    EXPECT_EXIT(
        {
            vellicor.keyboard('z', 0, 0);
            vellicor.keyboard(0x1B, 0, 0);
        },
        testing::ExitedWithCode(0), "");
}

// The view's keys scripted: the mouse is over `under_pointer`. Each
// refresh is logged with the slots played and the number of notes started
// by then.
class scripted_view : public instrument_view {
public:
    // Holds a copy of the played set and the play count taken at each refresh, so tests can check
    // that a voice started before its redraw was asked for.
    struct refresh_call {
        played_slots played;
        std::size_t plays;
    };

    void resize(int, int) override {}
    void draw(const played_slots&) override {}
    void refresh(const played_slots& played) override { refreshes.push_back({played, fake_audio::plays.size()}); }
    // Reports under_pointer wherever the pointer is.
    std::uint8_t slot_at(int, int) const override { return under_pointer; }

    std::uint8_t under_pointer = key_state::no_slot;
    std::vector<refresh_call> refreshes;
};

class instrument_with_view : public instrument {
protected:
    // The view is allocated here and owned by viewed's unique_ptr, while `view` keeps a reference
    // for scripting. `view` is declared before `viewed`, so it is bound before viewed takes its
    // address.
    instrument_with_view() : view(*new scripted_view), viewed(std::unique_ptr<instrument_view>(&view)) {}

    // Moves the pointer over `slot` with the left button down.
    void drag_to(std::uint8_t slot)
    {
        view.under_pointer = slot;
        // Motion with the button held; the coordinates are ignored by scripted_view.
        viewed.motion(0, 0);
    }
    void button(int state) { viewed.mouse(GLUT_LEFT_BUTTON, state, 0, 0); }

    scripted_view& view;
    Vellicor viewed;
};

// The bank index of each play's slot, taken as pointer difference from `first`.
std::vector<unsigned> played_slots_of(const pcm_slot* first, const std::vector<fake_audio::play_call>& plays)
{
    std::vector<unsigned> slots;
    for (const fake_audio::play_call& play : plays)
        slots.push_back(static_cast<unsigned>(play.slot - first));
    return slots;
}

TEST_F(instrument_with_view, the_mouse_plays_the_key_under_it_until_released_and_a_drag_moves_the_note)
{
    CaptureStdout();
    CaptureStderr();
    // Button down on 0, then a drag over 0 (no new play), 2, no key, and 5. Button up stops 5, and
    // the later drag and right button play nothing, giving plays and stops of 0, 2 and 5.
    view.under_pointer = 0;
    button(GLUT_DOWN);
    drag_to(0);
    drag_to(2);
    drag_to(key_state::no_slot);
    drag_to(5);
    button(GLUT_UP);
    drag_to(7);
    viewed.mouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 0, 0);
    EXPECT_EQ(GetCapturedStdout() + GetCapturedStderr(), "") << "no key lines for the mouse";
    EXPECT_EQ(played_slots_of(pcm_slots.data(), fake_audio::plays), (std::vector<unsigned>{0, 2, 5}));
    EXPECT_EQ(stopped_slots(), (std::vector<unsigned>{0, 2, 5}));
    // Each change shown after the voice started or stopped.
    ASSERT_GE(view.refreshes.size(), 2u);
    // The first refresh shows only slot 0, and it came after that slot's play.
    EXPECT_TRUE(view.refreshes[0].played.test(0) && view.refreshes[0].played.count() == 1);
    EXPECT_EQ(view.refreshes[0].plays, 1u);
    EXPECT_TRUE(view.refreshes.back().played.none());
}

TEST_F(instrument_with_view, a_slot_a_key_holds_is_neither_started_again_nor_stopped_by_the_mouse)
{
    CaptureStderr();
    // The key 'z' holds slot 0, so a click on slot 0 neither plays nor stops it.
    held_keys = {"z"};
    viewed.keyboard('z', 0, 0);
    EXPECT_EQ(view.refreshes.back().plays, 1u) << "the key's note starts before the redraw is asked for";
    view.under_pointer = 0;
    button(GLUT_DOWN);
    button(GLUT_UP);
    EXPECT_EQ(fake_audio::plays.size(), 1u);
    EXPECT_TRUE(fake_audio::stops.empty());

    // A key pressed on the mouse's note takes it over; the mouse's note
    // outlasts other keys' events.
    view.under_pointer = 3;
    button(GLUT_DOWN);
    // The unmapped 'a' does not end the mouse's note on slot 3.
    viewed.keyboard('a', 0, 0);
    EXPECT_TRUE(view.refreshes.back().played.test(3));
    held_keys = {"z", "c"};
    // 'c' is slot 3. It takes the note over, so the button's release leaves it sounding, and it
    // stops only when 'c' is let go.
    viewed.keyboard('c', 0, 0);
    button(GLUT_UP);
    EXPECT_TRUE(fake_audio::stops.empty());
    viewed.keyboardUp('c', 0, 0);
    viewed.keyboardUp('z', 0, 0);
    EXPECT_EQ(stopped_slots(), (std::vector<unsigned>{3, 0}));
    EXPECT_TRUE(view.refreshes.back().played.none());
    // Only the mapped presses print key lines; 'a' writes its newline to standard output, which is
    // not captured here.
    EXPECT_EQ(GetCapturedStderr(), "key: 7a, 0, z\nkey: 63, 3, c\n");
}

// MIDI as a second keyboard: its notes start at their volume and show;
// a slot sounds on until the last of its key and MIDI lets go; the mouse
// defers to MIDI.
TEST_F(instrument_with_view, midi_and_a_key_share_a_slot_until_the_last_lets_go)
{
    CaptureStderr();
    // Slot 100 lies past the keyboard's slots. The note-on's volume, 0.25, goes straight into the
    // play call.
    viewed.midi_press(100, 0.25f);
    ASSERT_EQ(fake_audio::plays.size(), 1u);
    EXPECT_EQ(fake_audio::plays[0].slot, &pcm_slots[100]);
    EXPECT_EQ(fake_audio::plays[0].volume, 0.25f);
    EXPECT_TRUE(view.refreshes.back().played.test(100));
    viewed.midi_release(100);
    EXPECT_EQ(stopped_slots(), (std::vector<unsigned>{100}));

    held_keys = {"z"};
    // 'z' holds slot 0. The MIDI note-on starts it again as a third play, and the note-off leaves
    // it sounding.
    viewed.keyboard('z', 0, 0);
    viewed.midi_press(0, 0.5f);
    viewed.midi_release(0);
    EXPECT_EQ(fake_audio::plays.size(), 3u) << "a note-on starts a key's slot again";
    EXPECT_EQ(stopped_slots().size(), 1u) << "the key still holds slot 0";
    // A fourth play. Once 'z' is up and found up, MIDI alone holds slot 0.
    viewed.midi_press(0, 0.5f);
    held_keys.clear();
    viewed.keyboardUp('z', 0, 0);
    viewed.special(0, 0, 0);
    EXPECT_EQ(stopped_slots().size(), 1u) << "MIDI still holds slot 0";
    view.under_pointer = 0;
    // The click on slot 0 adds no play and no stop while MIDI holds it.
    button(GLUT_DOWN);
    button(GLUT_UP);
    EXPECT_EQ(fake_audio::plays.size(), 4u);
    EXPECT_EQ(stopped_slots().size(), 1u) << "the mouse neither starts nor stops MIDI's note";
    viewed.midi_release(0);
    EXPECT_EQ(stopped_slots(), (std::vector<unsigned>{100, 0}));
    EXPECT_TRUE(view.refreshes.back().played.none());
    // Empties the capture so no stderr capture stays open after the test.
    GetCapturedStderr();
}

// Needs a real display. It checks the 400 x 400 initial size right after construction, the GL
// extensions loaded by createWindow, reshape's viewport and matrix mode, and display's clear.
TEST(instrument_window, requests_400_square_runs_the_loader_sets_the_viewport_and_clears)
{
    int argc = 1;
    char name[] = "vellicor_test";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_ALPHA | GLUT_DEPTH);
    Vellicor vellicor;
    EXPECT_EQ(glutGet(GLUT_INIT_WINDOW_WIDTH), 400);
    EXPECT_EQ(glutGet(GLUT_INIT_WINDOW_HEIGHT), 400);

    mosk::glutyAPI::createWindow(&vellicor, "Vellicor");
    // At least one extension flag must be set once the window's context exists.
    EXPECT_NE(std::count(gl_extension_flags.begin(), gl_extension_flags.end(), true), 0);

    // The viewport must cover the new size from the origin, with the projection matrix left
    // current.
    vellicor.reshape(123, 45);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 123, 45}));
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_PROJECTION);

    // Paint the back buffer red; display must clear it to the default
    // black before showing it.
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    vellicor.display();
    // display swaps buffers, so the cleared image is read from the front buffer.
    glReadBuffer(GL_FRONT);
    // The pixel is preset to non-zero values, so zeros can only come from the read.
    unsigned char pixel[4] = {1, 1, 1, 1};
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(std::vector<int>(pixel, pixel + 3), (std::vector<int>{0, 0, 0}));
}

} // namespace
