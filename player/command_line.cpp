/*
 * Takes the player's leading options off argv in any order, until the first argument that is none
 * of them. argv is shifted so the program name stays at argv[0], and later code (the base path,
 * then glutInit) sees the rest untouched. print_help_or_version then looks at the first remaining
 * argument.
 */
#include "command_line.h"

#include <charconv>
#include <iostream>
#include <string_view>

namespace {

// Drops the first `count` arguments after the program name.
void drop_front(int& argc, char**& argv, int count)
{
    // The program name is copied into the last dropped slot and argv is advanced past it. With
    // {prog, --midi, base} and count 1, this gives {prog, base} and argc 3→2.
    argv[count] = argv[0];
    argv += count;
    argc -= count;
}

// none: no argument left, or the first one is no MIDI option. one: it was consumed. bad: a line
// went to standard error.
enum class taken { none, one, bad };

taken take_midi_option(int& argc, char**& argv, midi_options& midi)
{
    if (argc < 2)
        return taken::none;
    const std::string_view option = argv[1];
    if (option == "--midi") {
        midi.enabled = true;
        drop_front(argc, argv, 1);
        return taken::one;
    }
    if (option != "--midi-base" && option != "--midi-from")
        return taken::none;
    if (argc < 3) {
        std::cerr << "vellicor: " << option << " wants " << (option == "--midi-base" ? "a note" : "a name") << std::endl;
        return taken::bad;
    }
    const std::string_view value = argv[2];
    if (option == "--midi-base") {
        int note = -1;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), note);
        // The number must fill the whole value and lie in 0..127: "60x" fails on its end, "-1" on
        // its range and "+60" in from_chars.
        if (error != std::errc{} || end != value.data() + value.size() || note < 0 || note > 127) {
            std::cerr << "vellicor: --midi-base wants a MIDI note from 0 to 127, not \"" << value << "\"" << std::endl;
            return taken::bad;
        }
        midi.base = note;
    } else {
        // Each --midi-from adds one more name to the filter.
        midi.from.emplace_back(value);
    }
    drop_front(argc, argv, 2);
    return taken::one;
}

bool take_flag(int& argc, char**& argv, std::string_view flag)
{
    if (argc < 2 || std::string_view(argv[1]) != flag)
        return false;
    drop_front(argc, argv, 1);
    return true;
}

}  // namespace

bool take_leading_options(int& argc, char**& argv, bool& show_keys, bool& keys_by_position,
                          midi_options& midi)
{
    // Ends only at the first argument that no branch takes, or on a bad MIDI option. Flags after
    // the base path are therefore left for freeglut.
    for (;;) {
        if (take_flag(argc, argv, "--show-keys")) {
            show_keys = true;
            continue;
        }
        if (take_flag(argc, argv, "--keys-by-position")) {
            keys_by_position = true;
            continue;
        }
        const taken midi_option = take_midi_option(argc, argv, midi);
        if (midi_option == taken::bad)
            return false;
        if (midi_option == taken::none)
            return true;
    }
}

bool print_help_or_version(const char* first_argument)
{
    const std::string_view argument = first_argument;
    if (argument == "--version") {
        // VELLICOR_VERSION must be a string literal, since it is joined to "vellicor " at compile
        // time.
        std::cout << "vellicor " VELLICOR_VERSION << std::endl;
        return true;
    }
    if (argument != "-h" && argument != "--help")
        return false;
    std::cout << "usage: vellicor [--show-keys] [--keys-by-position] [--midi] [--midi-base NOTE] [--midi-from NAME ...] [base [freeglut-option ...]]\n"
                 "  --show-keys      draw the keyboard, lit as it sounds and played by the mouse, and the status\n"
                 "  --keys-by-position\n"
                 "                   play the keys by their place on the keyboard, on any layout, labelled with its characters\n"
                 "  --midi           play from MIDI input too: every MIDI source, all 128 slots\n"
                 "  --midi-base NOTE the MIDI note that plays slot 0, 0 to 127 (default 69, A4)\n"
                 "  --midi-from NAME take MIDI only from sources whose name contains NAME (repeatable)\n"
                 "  base             the bank's base path: base.0.pcm to base.127.pcm (default pcm/test)\n"
                 "  freeglut-option  an option for freeglut after the base path, e.g. -display name\n"
                 "  -h, --help       print this help and exit (as the first argument)\n"
                 "  --version        print the version and exit (as the first argument)"
              << std::endl;
    return true;
}
