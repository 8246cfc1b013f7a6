#pragma once
// What the view says about the player beside its keys.
#include <optional>
#include <string>
#include <vector>

struct player_status {
    std::string base_path;
    int loaded_slots = 0;
    int slots = 0;
    // The name of the device the sound goes to; none without a sound output.
    std::optional<std::string> output;
};

struct status_line {
    std::string text;
    bool alarming;  // something the player lacks
};

// The bank, the sound output and, once there is one, the last line the
// player wrote to standard error other than its key lines.
std::vector<status_line> status_lines(const player_status& status, const std::string& last_diagnostic);
