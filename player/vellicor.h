#pragma once
// The keyboard instrument: key presses in its window start slots, releases
// stop them, Escape quits. Its view may draw the keys and let the mouse
// play them.
#include "gluty_api4.h"
#include "instrument_view.h"
#include "key_place_input.h"
#include "key_state.h"

#include <array>
#include <memory>

class Vellicor : public mosk::glutyAPI4, public key_place_listener {
public:
    // Requests the 400 x 400 initial size for the window created next,
    // which is only cleared and ignores the mouse.
    Vellicor();
    // With `keys_by_position` the 39 keys are places on the keyboard: the
    // characters freeglut passes play nothing (Escape's still quits), and
    // the places' presses and releases, delivered to the key_place_listener
    // operations, play their slots.
    explicit Vellicor(std::unique_ptr<instrument_view> view, bool keys_by_position = false);
    ~Vellicor() override;

    void reshape(int width, int height) override;
    void display() override;
    void keyboard(unsigned char key, int x, int y) override;
    void special(int key, int x, int y) override;
    void mouse(int button, int state, int x, int y) override;
    void motion(int x, int y) override;
    void init() override;
    void keyboardUp(unsigned char key, int x, int y) override;
    void specialUp(int key, int x, int y) override;

    void place_pressed(std::uint8_t place, unsigned char character) override;
    void place_released(std::uint8_t place) override;
    void layout_changed() override;

    // MIDI plays as a second keyboard: a note-on starts its slot again,
    // at the volume, whoever holds it; the slot ends with the last of its
    // key and MIDI to let go, and the mouse defers to MIDI as to a key.
    void midi_press(std::uint8_t slot, float volume);
    void midi_release(std::uint8_t slot);

private:
    // Starts the slot's note on behalf of `player`: a key's character,
    // key_state::mouse or key_state::midi.
    void start(std::uint8_t slot, unsigned char player, float volume = 1.0f);
    void stop(key_state& key);
    // Stops every note whose key is no longer held down.
    void stop_released_keys();
    // Moves the mouse's note to `slot` (key_state::no_slot: off any key).
    void move_mouse_to(std::uint8_t slot);
    played_slots played() const;

    // Index = slot number.
    std::array<key_state, 128> keys;
    // Index = slot number: the place of a note that place_key holds.
    std::array<std::uint8_t, 128> sounding_places{};
    // The slots MIDI holds (a note, or the sustain pedal).
    played_slots midi_held;
    std::unique_ptr<instrument_view> view;
    bool keys_by_position = false;
    bool mouse_button_down = false;
    // The slot under the pressed button, played or not.
    std::uint8_t mouse_slot = key_state::no_slot;
};
