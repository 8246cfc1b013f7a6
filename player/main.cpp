// vellicor: plays a bank of sample files from the computer keyboard.
#include "blank_view.h"
#include "command_line.h"
#include "diagnostic_recorder.h"
#include "gluty_api4.h"
#include "key_place_input.h"
#include "key_repeat.h"
#include "keyboard_view.h"
#include "myxa2.h"
#include "pcm_bank.h"
#include "vellicor.h"
#include "window_exists.h"

#include <GL/freeglut.h>
#include <mmsystem.h>

#include "midi_playing.h"
#include "platform_midi_input.h"

#include <cstdlib>
#include <iostream>
#include <memory>

namespace {

// A window that another program destroys, without asking it to close,
// reaches freeglut only as hidden, and freeglut goes on without it. Ends
// the player with status 0 as a close does, but without the exit handlers:
// freeglut's would destroy the window again and end with status 1 on the
// error. Every line written so far was flushed.
void on_window_status(int)
{
    if (!current_window_exists())
        std::_Exit(0);
}

// The keyboard and the status of a loaded bank and a started engine.
// By position, each key is labelled with the user's own character for its
// place.
std::unique_ptr<instrument_view> keyboard_view_of(int argc, char** argv, const diagnostic_recorder& diagnostics,
                                                  bool keys_by_position)
{
    player_status status{bank_base_path(argc, argv), loaded_slot_count(), static_cast<int>(pcm_slots.size()),
                         myxa2_output_name()};
    return std::make_unique<keyboard_view>(std::move(status), diagnostics.last_line(),
                                           keys_by_position ? place_labeller(place_label) : nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    bool show_keys = false;
    bool keys_by_position = false;
    midi_options midi;
    if (!take_leading_options(argc, argv, show_keys, keys_by_position, midi))
        return 2;
    if (argc >= 2 && print_help_or_version(argv[1]))
        return 0;
    // From the first line on, for the status to show what the console did.
    const diagnostic_recorder* diagnostics = show_keys ? &record_diagnostics(std::cerr) : nullptr;
    load_bank(argc, argv);
    myxa2 = new myxa2_state{};
    myxa2_init();
    start_time = timeGetTime();
    midi_event_queue* midi_events = midi.enabled ? start_platform_midi_input(midi.from, std::cerr) : nullptr;
    // Before glutInit takes its own options out of the arguments.
    std::unique_ptr<instrument_view> view =
        diagnostics ? keyboard_view_of(argc, argv, *diagnostics, keys_by_position) : std::make_unique<blank_view>();

    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_ALPHA | GLUT_DEPTH);
    // Lives until the process ends, reachable through the window registry.
    auto* instrument = new Vellicor(std::move(view), keys_by_position);
    mosk::glutyAPI::createWindow(instrument, "Vellicor");
    glutIdleFunc(nullptr);
    glutSetKeyRepeat(GLUT_KEY_REPEAT_OFF);
    report_held_keys_as_repeated_presses();
    if (keys_by_position)
        deliver_key_places(*instrument);
    mosk::glutyAPI4::bindCallbacks();
    glutWindowStatusFunc(on_window_status);
    if (midi_events != nullptr)
        play_midi(*midi_events, midi.base, *instrument);
    glutMainLoop();
    return 0;
}
