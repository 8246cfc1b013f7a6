#include "command_line.h"

#include <iostream>
#include <string_view>

bool take_show_keys_option(int& argc, char**& argv)
{
    if (argc < 2 || std::string_view(argv[1]) != "--show-keys")
        return false;
    argv[1] = argv[0];
    ++argv;
    --argc;
    return true;
}

bool take_keys_by_position_option(int& argc, char**& argv)
{
    if (argc < 2 || std::string_view(argv[1]) != "--keys-by-position")
        return false;
    argv[1] = argv[0];
    ++argv;
    --argc;
    return true;
}

bool print_help_or_version(const char* first_argument)
{
    const std::string_view argument = first_argument;
    if (argument == "--version") {
        std::cout << "vellicor " VELLICOR_VERSION << std::endl;
        return true;
    }
    if (argument != "-h" && argument != "--help")
        return false;
    std::cout << "usage: vellicor [--show-keys] [--keys-by-position] [base [freeglut-option ...]]\n"
                 "  --show-keys      draw the keyboard, lit as it sounds and played by the mouse, and the status\n"
                 "  --keys-by-position\n"
                 "                   play the keys by their place on the keyboard, on any layout, labelled with its characters\n"
                 "  base             the bank's base path: base.0.pcm to base.127.pcm (default pcm/test)\n"
                 "  freeglut-option  an option for freeglut after the base path, e.g. -display name\n"
                 "  -h, --help       print this help and exit (as the first argument)\n"
                 "  --version        print the version and exit (as the first argument)"
              << std::endl;
    return true;
}
