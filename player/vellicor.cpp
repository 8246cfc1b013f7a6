#include "vellicor.h"

#include "blank_view.h"
#include "gl_extensions.h"
#include "key_is_down.h"
#include "key_places.h"
#include "key_repeat.h"
#include "key_slot_table.h"
#include "myxa2.h"
#include "pcm_bank.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <mmsystem.h>

#include <cstdlib>
#include <iostream>

Vellicor::Vellicor() : Vellicor(std::make_unique<blank_view>()) {}

Vellicor::Vellicor(std::unique_ptr<instrument_view> view, bool keys_by_position)
    : view(std::move(view)), keys_by_position(keys_by_position)
{
    glutInitWindowSize(400, 400);
}

Vellicor::~Vellicor() = default;

void Vellicor::reshape(int width, int height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    view->resize(width, height);
}

void Vellicor::display()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    view->draw(played());
    glutSwapBuffers();
}

// The view is refreshed only after the voices changed: drawing never
// delays a note.
void Vellicor::keyboard(unsigned char key, int, int)
{
    // One hold, one note, however long the key is held.
    if (key_press_repeats(key))
        return;
    const std::uint8_t entry = key_slot_table[key];
    if (entry == quit_key_entry) {
        std::cout << std::endl;
        // Voices and the engine are left to the process's end.
        std::exit(0);
    }
    // By position, a character reaching freeglut comes from a key in none
    // of the places.
    if (entry < first_slot_entry || keys_by_position) {
        std::cout << std::endl;
        stop_released_keys();
        view->refresh(played());
        return;
    }
    const std::uint8_t slot = entry - first_slot_entry;
    std::cerr << "key: " << std::hex << unsigned{key} << std::dec << ", " << unsigned{slot} << ", " << key
              << std::endl;
    start(slot, key);
    stop_released_keys();
    view->refresh(played());
}

// A release of a slot that is not sounding (never pressed, its voice not
// created, or already stopped by the other key of a shared slot) reaches
// myxa2_soundstop, which ignores slots without a voice.
void Vellicor::keyboardUp(unsigned char key, int, int)
{
    const std::uint8_t entry = key_slot_table[key];
    if (entry >= first_slot_entry && entry != quit_key_entry && !keys_by_position)
        stop(keys[entry - first_slot_entry]);
    stop_released_keys();
    view->refresh(played());
}

// The key line names the character the layout gave, or the place where
// it gave none (a dead key).
void Vellicor::place_pressed(std::uint8_t place, unsigned char character)
{
    const key_place& pressed = key_places[place];
    std::cerr << "key: " << std::hex << unsigned{character} << std::dec << ", " << unsigned{pressed.slot} << ", ";
    if (character != 0)
        std::cerr << character;
    else
        std::cerr << pressed.xkb_name;
    std::cerr << std::endl;
    start(pressed.slot, key_state::place_key);
    sounding_places[pressed.slot] = place;
    stop_released_keys();
    view->refresh(played());
}

// As a character's release, the release of a place stops its slot
// whichever key started it.
void Vellicor::place_released(std::uint8_t place)
{
    stop(keys[key_places[place].slot]);
    stop_released_keys();
    view->refresh(played());
}

void Vellicor::layout_changed()
{
    view->relabel();
}

// Shift, Ctrl, arrows and other keys without a character: one more chance
// to notice a note whose key is up.
void Vellicor::special(int, int, int)
{
    stop_released_keys();
    view->refresh(played());
}

void Vellicor::specialUp(int, int, int)
{
    stop_released_keys();
    view->refresh(played());
}

// The left button plays the key under the pointer until it is released,
// as on a piano drawn on screen; the other buttons do nothing.
void Vellicor::mouse(int button, int state, int x, int y)
{
    if (button != GLUT_LEFT_BUTTON)
        return;
    mouse_button_down = state == GLUT_DOWN;
    move_mouse_to(mouse_button_down ? view->slot_at(x, y) : key_state::no_slot);
    view->refresh(played());
}

void Vellicor::motion(int x, int y)
{
    if (!mouse_button_down)
        return;
    move_mouse_to(view->slot_at(x, y));
    view->refresh(played());
}

// A slot a key holds is the key's: the mouse neither starts it again nor
// stops it.
void Vellicor::move_mouse_to(std::uint8_t slot)
{
    if (slot == mouse_slot)
        return;
    if (mouse_slot != key_state::no_slot && keys[mouse_slot].sounding_key == key_state::mouse)
        stop(keys[mouse_slot]);
    mouse_slot = slot;
    if (slot != key_state::no_slot && keys[slot].sounding_key == key_state::no_key)
        start(slot, key_state::mouse);
}

void Vellicor::midi_press(std::uint8_t slot, float volume)
{
    midi_held.set(slot);
    const unsigned char holder = keys[slot].sounding_key;
    // A key that holds the slot still ends its share at its release.
    const bool key_holds = holder != key_state::no_key && holder != key_state::mouse && holder != key_state::midi;
    start(slot, key_holds ? holder : key_state::midi, volume);
    view->refresh(played());
}

void Vellicor::midi_release(std::uint8_t slot)
{
    midi_held.reset(slot);
    if (keys[slot].sounding_key == key_state::midi)
        stop(keys[slot]);
    view->refresh(played());
}

void Vellicor::start(std::uint8_t slot, unsigned char player, float volume)
{
    keys[slot].slot_number = slot;
    keys[slot].press_time = timeGetTime() - start_time;
    keys[slot].sounding_key = player;
    pcm_slot& sample = pcm_slots[slot];
    myxa2_play(sample, &sample.format, &sample.buffer, volume);
}

// A slot MIDI still holds sounds on past its key's release.
void Vellicor::stop(key_state& key)
{
    if (key.slot_number < midi_held.size() && midi_held.test(key.slot_number)) {
        key.sounding_key = key_state::midi;
        return;
    }
    myxa2_soundstop(key);
    key.sounding_key = key_state::no_key;
}

// A release can arrive as another character than the press (Shift, Caps
// Lock or Ctrl changed in between) or not at all (the window had lost the
// focus), so each note is checked against the key that started it.
void Vellicor::stop_released_keys()
{
    forget_keys_let_go();
    for (key_state& key : keys) {
        const unsigned char player = key.sounding_key;
        if (player == key_state::place_key) {
            if (!place_is_down(sounding_places[key.slot_number]))
                stop(key);
        } else if (player != key_state::no_key && player != key_state::mouse && player != key_state::midi &&
                   !key_is_down(player)) {
            stop(key);
        }
    }
}

played_slots Vellicor::played() const
{
    played_slots slots;
    for (std::size_t slot = 0; slot < keys.size(); ++slot)
        slots[slot] = keys[slot].sounding_key != key_state::no_key;
    return slots;
}

void Vellicor::init()
{
    load_gl_extensions();
}
