#pragma once
// The keyboard instrument: key presses in its window start slots, releases
// stop them, Escape quits. Its view may draw the keys and let the mouse
// play them.
#include "gluty_api4.h"
#include "instrument_view.h"
#include "key_state.h"

#include <array>
#include <memory>

class Vellicor : public mosk::glutyAPI4 {
public:
    // Requests the 400 x 400 initial size for the window created next,
    // which is only cleared and ignores the mouse.
    Vellicor();
    explicit Vellicor(std::unique_ptr<instrument_view> view);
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

private:
    // Starts the slot's note on behalf of `player`: a key's character, or
    // key_state::mouse.
    void start(std::uint8_t slot, unsigned char player);
    void stop(key_state& key);
    // Stops every note whose key is no longer held down.
    void stop_released_keys();
    // Moves the mouse's note to `slot` (key_state::no_slot: off any key).
    void move_mouse_to(std::uint8_t slot);
    played_slots played() const;

    // Index = slot number.
    std::array<key_state, 128> keys;
    std::unique_ptr<instrument_view> view;
    bool mouse_button_down = false;
    // The slot under the pressed button, played or not.
    std::uint8_t mouse_slot = key_state::no_slot;
};
