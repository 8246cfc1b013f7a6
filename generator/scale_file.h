#pragma once
// Scala scale files (.scl), as the microtonal world writes them: comment
// lines beginning with '!', a description line, the count of pitches, then
// one pitch a line, in cents (a value with a full stop) or as a ratio
// ("a/b", or a whole number "a"). The last pitch is the scale's period.
#include "tone_bank.h"

#include <array>
#include <cstddef>
#include <istream>
#include <string>
#include <vector>

struct scale_pitch {
    double ratio = 1.0;    // frequency ratio to the scale's first note
    std::size_t line = 0;  // 1-based line of the file that gave it
};

// The pitches r1 ... rn of a scale; rn is its period.
struct scale {
    std::vector<scale_pitch> pitches;
};

// Where a scale file is unusable and why; line 0 when no line is to blame.
struct scale_fault {
    std::size_t line = 0;
    std::string problem;
};

// Reads a whole scale text. False, with the fault, when the text is no
// usable scale: a missing or non-numeric count, fewer pitches than the
// count, a value that is no number, a ratio with a zero or negative part,
// a pitch out of the range of finite positive ratios, a period of 1 or less.
bool parse_scale(std::istream& in, scale& result, scale_fault& fault);

// The transposition factor of every slot: slot s = q n + k sounds at
// r(k) × rn^q, with r(0) = 1. False, with the fault naming the pitch that
// decides the slot, when a factor is not finite and positive.
bool scale_slot_factors(const scale& tuning, slot_factors& factors, scale_fault& fault);

// A scale read from its file, ready to tune a bank.
struct scale_tuning {
    std::string path;
    slot_factors factors{};
    // The line of the pitch that decides each slot's factor (the period's
    // line for the slots that are whole periods above slot 0).
    std::array<std::size_t, slot_count> lines{};
};

// Reads the scale file at `path`, which may carry a UTF-8 byte-order mark
// or be UTF-16 with one, as tone files may. False, with one line on
// standard error naming the file, the line and the fault, when the file
// cannot be opened or holds no usable scale.
bool read_scale_file(const char* path, scale_tuning& tuning);

// False, with one line on standard error, when the scale takes a slot of a
// bank from `base_frequency` out of the finite frequencies, or rounds it
// to 0 Hz. A base frequency that is itself 0, or not finite, is the
// command line's choice and no fault of the scale.
bool scale_fits_base_frequency(const scale_tuning& tuning, double base_frequency);
