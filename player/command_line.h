#pragma once
// The options that come before the base path.
#include <string>
#include <vector>

// Prints the usage and the options for "-h" or "--help", or the version
// for "--version", on standard output; false for any other argument,
// which is a base path.
bool print_help_or_version(const char* first_argument);

// --midi, --midi-base NOTE and --midi-from NAME (any number of them).
struct midi_options {
    bool enabled = false;
    int base = 69;  // the note that plays slot 0
    std::vector<std::string> from;
};

// Takes --show-keys, --keys-by-position and the MIDI options off the
// front of the arguments, in any order, keeping the program name first.
// False, with a line on standard error, for a MIDI option without its
// value or with a bad one.
bool take_leading_options(int& argc, char**& argv, bool& show_keys, bool& keys_by_position,
                          midi_options& midi);
