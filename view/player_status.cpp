/*
 * Builds the view's status text: always a bank line and a sound output line, each alarming when
 * slots are missing or there is no output, then the last message when there is one.
 */
#include "player_status.h"

std::vector<status_line> status_lines(const player_status& status, const std::string& last_diagnostic)
{
    std::vector<status_line> lines{
        {"bank " + status.base_path + ": " + std::to_string(status.loaded_slots) + " of " +
             std::to_string(status.slots) + " slots loaded",
         status.loaded_slots < status.slots},
        status.output ? status_line{"sound output: " + *status.output, false}
                      : status_line{"no sound output", true},
    };
    if (!last_diagnostic.empty())
        lines.push_back({"last message: " + last_diagnostic, false});
    return lines;
}
