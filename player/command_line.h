#pragma once
// The options that come before the base path.

// Takes "--show-keys" off the front of the arguments, keeping the program
// name first; true when it was there.
bool take_show_keys_option(int& argc, char**& argv);

// Takes "--keys-by-position" off the front of the arguments, as
// take_show_keys_option does; true when it was there.
bool take_keys_by_position_option(int& argc, char**& argv);

// Prints the usage and the options for "-h" or "--help", or the version
// for "--version", on standard output; false for any other argument,
// which is a base path.
bool print_help_or_version(const char* first_argument);
