// Feeds arbitrary bytes, decoded as a scale file's text, to the Scala
// scale reader: it must always end, never read out of bounds, locate any
// fault within the input, and accept only scales whose every slot has a
// finite positive transposition factor.
#include "scale_file.h"
#include "tone_text_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream raw(text);
    tone_text_buffer decoded(*raw.rdbuf());
    std::istream in(&decoded);
    scale parsed;
    scale_fault fault;
    const bool accepted = parse_scale(in, parsed, fault);

    // Every decoded line end has a byte 0x0A of its own in the input; a
    // file that ends early is faulted at the line after its last.
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (!accepted) {
        if (fault.line == 0 || fault.line > lines + 1 || fault.problem.empty()) {
            std::abort();
        }
        return 0;
    }
    if (parsed.pitches.empty() || !(parsed.pitches.back().ratio > 1.0)) {
        std::abort();
    }
    for (const scale_pitch& pitch : parsed.pitches) {
        if (!(pitch.ratio > 0.0) || !std::isfinite(pitch.ratio) || pitch.line == 0 || pitch.line > lines) {
            std::abort();
        }
    }
    slot_factors factors{};
    if (scale_slot_factors(parsed, factors, fault)) {
        for (const double factor : factors) {
            if (!(factor > 0.0) || !std::isfinite(factor)) {
                std::abort();
            }
        }
    } else if (fault.line == 0 || fault.line > lines) {
        std::abort();
    }
    return 0;
}
