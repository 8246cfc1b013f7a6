/*
 * Reads Scala scale text line by line into pitches, turns them into a transposition factor for
 * every slot, and ties each fault to a file line. read_line hands parse_scale one line at a time,
 * and parse_scale moves through description, count and pitches, handing lines to parse_count and
 * parse_pitch. scale_slot_factors needs the non-empty pitch list that a successful parse_scale
 * leaves. read_scale_file runs open, decode, parse and factoring in that order, then records which
 * line decides each slot, so that scale_fits_base_frequency can blame a line later.
 */
#include "scale_file.h"

#include "input_file_buffer.h"
#include "tone_text_buffer.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>

namespace {

using traits = std::streambuf::traits_type;

// Characters of a line kept for reading; the rest of a longer line is
// dropped, which only matters when a value runs into it.
constexpr std::size_t kept_line_length = 4096;

// One line of the file, its line end ('\n', and a '\r' before it) removed.
struct text_line {
    std::string text;
    bool cut = false; // longer than kept_line_length
};

// Returns false only when the very first character is end of file, so a last line without '\n'
// still counts and an empty line "\n" yields true with empty text. Characters past
// kept_line_length are still consumed, so the next call starts on the next line.
bool read_line(std::streambuf& in, text_line& line)
{
    line.text.clear();
    line.cut = false;
    // Reading one character before the loop is what tells end of file apart from an empty line.
    int c = in.sbumpc();
    if (c == traits::eof()) {
        return false;
    }
    while (c != traits::eof() && c != '\n') {
        if (line.text.size() < kept_line_length) {
            line.text += static_cast<char>(c);
        } else {
            line.cut = true;
        }
        c = in.sbumpc();
    }
    // On a cut line the kept last character is not the line's real end, so a '\r' there is content
    // and is kept.
    if (!line.cut && !line.text.empty() && line.text.back() == '\r') {
        line.text.pop_back();
    }
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_blanks(const std::string& text, std::size_t at)
{
    while (at < text.size() && is_blank(text[at])) {
        ++at;
    }
    return at;
}

bool is_comment(const std::string& text)
{
    const std::size_t first = skip_blanks(text, 0);
    return first < text.size() && text[first] == '!';
}

bool is_empty(const std::string& text) { return skip_blanks(text, 0) == text.size(); }

std::size_t skip_digits(const std::string& text, std::size_t at)
{
    while (at < text.size() && is_digit(text[at])) {
        ++at;
    }
    return at;
}

// The decimal digits text[from, to) as a double, correctly rounded.
double digits_value(const std::string& text, std::size_t from, std::size_t to)
{
    // The range holds digits only. strtod turns a digit run too long for a double into infinity,
    // which positive_and_finite rejects later.
    return std::strtod(text.substr(from, to - from).c_str(), nullptr);
}

// Always returns false so callers can write "return fault_at(...)".
bool fault_at(scale_fault& fault, std::size_t line, std::string problem)
{
    fault.line = line;
    fault.problem = std::move(problem);
    return false;
}

bool positive_and_finite(double value) { return value > 0.0 && std::isfinite(value); }

// Whether the value that ends at `end` runs on as no value may: into a
// second full stop or slash, or into a decimal comma ("701,955" is no
// ratio of 701).
bool runs_on(const std::string& text, std::size_t end)
{
    if (end >= text.size()) {
        return false;
    }
    const char next = text[end];
    // A comma followed by something other than a digit, as in "3/2, fifth", ends the value
    // normally.
    return next == '.' || next == '/' ||
           (next == ',' && end + 1 < text.size() && is_digit(text[end + 1]));
}

// The count line: a whole number, leading blanks and any text after it
// ignored.
bool parse_count(const text_line& line, std::size_t line_number, std::size_t& count,
                 std::string& count_text, scale_fault& fault)
{
    const std::string& text = line.text;
    const std::size_t start = skip_blanks(text, 0);
    std::size_t end = start;
    // One '+' is allowed; a '-' leaves no digits at `digits` and gets the not-a-whole-number
    // fault.
    if (end < text.size() && text[end] == '+') {
        ++end;
    }
    const std::size_t digits = end;
    end = skip_digits(text, digits);
    // "12.5" and "12/1" are rejected here rather than read as 12.
    if (end == digits || (end < text.size() && (text[end] == '.' || text[end] == '/'))) {
        return fault_at(fault, line_number, "the count of pitches is no whole number");
    }
    // When the digits reach the end of the kept text of a cut line, the number may go on in the
    // dropped part, so its value is unknown.
    if (line.cut && end == text.size()) {
        return fault_at(fault, line_number, "the count of pitches is too long");
    }
    count = 0;
    // Kept as written, with leading zeros and without the '+', so the count mismatch message
    // echoes even a count too large for size_t.
    count_text = text.substr(digits, end - digits);
    for (std::size_t at = digits; at < end; ++at) {
        const auto digit = static_cast<std::size_t>(text[at] - '0');
        constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
        // Saturates at the largest size_t instead of wrapping: count ≤ (most − digit) / 10
        // guarantees count × 10 + digit ≤ most, and once saturated the test stays true. A
        // saturated count makes parse_scale read to end of file and report the mismatch.
        count = count > (most - digit) / 10 ? most : count * 10 + digit;
    }
    // "000" reaches here as 0.
    if (count == 0) {
        return fault_at(fault, line_number, "the count of pitches is 0: a scale needs at least its period");
    }
    return true;
}

// One pitch line: cents when the value has a full stop, else a ratio a/b
// or a whole number. Leading blanks and anything after the value are
// ignored.
bool parse_pitch(const text_line& line, std::size_t line_number, scale_pitch& pitch,
                 scale_fault& fault)
{
    const std::string& text = line.text;
    std::size_t at = skip_blanks(text, 0);
    bool negative = false;
    // The sign is accepted for both forms: cents use it, and ratios fault on it only after their
    // syntax has been checked.
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    const std::size_t whole_start = at;
    at = skip_digits(text, at);
    const std::size_t whole_end = at;
    pitch.line = line_number;
    // A full stop right after the digits, or where the digits would start, makes the value cents.
    if (at < text.size() && text[at] == '.') {
        const std::size_t fraction_end = skip_digits(text, at + 1);
        // A lone "." or "-." has no digits on either side.
        if (whole_end == whole_start && fraction_end == at + 1) {
            return fault_at(fault, line_number, "the pitch is no number");
        }
        // Catches "1.2.3", "1.5/2" and "701.5,3".
        if (runs_on(text, fraction_end)) {
            return fault_at(fault, line_number, "the pitch is no number");
        }
        if (line.cut && fraction_end == text.size()) {
            return fault_at(fault, line_number, "the pitch is too long");
        }
        // "100." and ".5" are read as "100.0" and "0.5".
        std::string number = "0";
        number.append(text, whole_start, whole_end - whole_start);
        number += '.';
        number.append(text, at + 1, fraction_end - at - 1);
        number += '0';
        // Very long digit strings give infinity, and exp2 then gives infinity or, for large
        // negative cents, 0; the range check below rejects both.
        const double magnitude = std::strtod(number.c_str(), nullptr);
        const double value = negative ? -magnitude : magnitude;
        // 1200 cents to the octave: 700.0 gives 2^(700/1200) ≈ 1.4983, and -1200.0 gives 0.5.
        pitch.ratio = std::exp2(value / 1200.0);
    } else {
        // Without a full stop a value needs digits, so "abc", or a sign alone, is faulted.
        if (whole_end == whole_start) {
            return fault_at(fault, line_number, "the pitch is no number");
        }
        double numerator = digits_value(text, whole_start, whole_end);
        bool numerator_negative = negative;
        double denominator = 1.0;
        bool denominator_negative = false;
        std::size_t end = whole_end;
        if (end < text.size() && text[end] == '/') {
            std::size_t below = end + 1;
            // A sign is also accepted after the slash, as in "3/-2", so that it can be reported as
            // a negative part.
            if (below < text.size() && (text[below] == '-' || text[below] == '+')) {
                denominator_negative = text[below] == '-';
                ++below;
            }
            end = skip_digits(text, below);
            if (end == below) {
                return fault_at(fault, line_number, "the pitch is no number: the ratio has no denominator");
            }
            denominator = digits_value(text, below, end);
        }
        // Catches "3/2/1" and "3/2.5".
        if (runs_on(text, end)) {
            return fault_at(fault, line_number, "the pitch is no number");
        }
        if (line.cut && end == text.size()) {
            return fault_at(fault, line_number, "the pitch is too long");
        }
        // Checked before the signs, so "-0/1" is reported as a zero part.
        if (numerator == 0.0 || denominator == 0.0) {
            return fault_at(fault, line_number, "the ratio has a zero part");
        }
        if (numerator_negative || denominator_negative) {
            return fault_at(fault, line_number, "the ratio has a negative part");
        }
        // The division can overflow or underflow, as in 1 divided by a huge denominator, giving 0;
        // the check below catches that.
        pitch.ratio = numerator / denominator;
    }
    // Also rejects NaN, as from infinity/infinity when both parts overflowed, because NaN > 0 is
    // false.
    if (!positive_and_finite(pitch.ratio)) {
        return fault_at(fault, line_number, "the pitch lies beyond the finite positive ratios");
    }
    return true;
}

} // namespace

bool parse_scale(std::istream& in, scale& result, scale_fault& fault)
{
    // Both outputs are reset so no values from an earlier call remain.
    result.pitches.clear();
    fault = scale_fault{};
    std::streambuf& text = *in.rdbuf();
    enum class part { description, count, pitches } expected = part::description;
    std::size_t count = 0;
    std::string count_text;
    std::size_t count_line = 0;
    std::size_t line_number = 0;
    text_line line;
    // Stops reading right after the counted number of pitches, so any later lines are never read.
    // With a saturated count it reads to end of file.
    while (result.pitches.size() < count || expected != part::pitches) {
        if (!read_line(text, line)) {
            break;
        }
        ++line_number;
        // Comment lines are skipped in every part, including before the description.
        if (is_comment(line.text)) {
            continue;
        }
        switch (expected) {
        // The description's text is ignored; even a blank line serves as the description.
        case part::description:
            expected = part::count;
            break;
        case part::count:
            if (!parse_count(line, line_number, count, count_text, fault)) {
                return false;
            }
            count_line = line_number;
            expected = part::pitches;
            break;
        case part::pitches:
            // Blank lines among the pitches are skipped and do not count toward the count.
            if (is_empty(line.text)) {
                break;
            }
            scale_pitch pitch;
            if (!parse_pitch(line, line_number, pitch, fault)) {
                return false;
            }
            result.pitches.push_back(pitch);
            break;
        }
    }
    if (expected != part::pitches) {
        return fault_at(fault, line_number + 1,
                        expected == part::description
                            ? "the file ends before its description and count of pitches"
                            : "the file ends before the count of pitches");
    }
    if (result.pitches.size() < count) {
        // The count line is blamed, since the pitches that follow end without error.
        return fault_at(fault, count_line,
                        "the count says " + count_text + " pitches but " +
                            std::to_string(result.pitches.size()) + " follow");
    }
    // Valid: parse_count refuses a count of 0, and at least count pitches were read.
    const scale_pitch& period = result.pitches.back();
    // The "!(… > 1.0)" form rejects a period of exactly 1, such as "1/1" or "0.0".
    if (!(period.ratio > 1.0)) {
        return fault_at(fault, period.line, "the period (the last pitch) is 1 or less");
    }
    return true;
}

bool scale_slot_factors(const scale& tuning, slot_factors& factors, scale_fault& fault)
{
    // Precondition: at least one pitch, as a successful parse_scale guarantees; back() needs it.
    const std::size_t n = tuning.pitches.size();
    const scale_pitch& period = tuning.pitches.back();
    for (std::size_t s = 0; s < slot_count; ++s) {
        // Slot s = q·n + k. For a 12-pitch scale, slot 14 gives k = 2, q = 1, so the factor is
        // pitches[1] × period, which is 2^(14/12) for equal temperament.
        const std::size_t k = s % n;
        // A large period or a small n can push this power to infinity long before slot 127.
        const double periods = std::pow(period.ratio, static_cast<double>(s / n));
        const double step = k == 0 ? 1.0 : tuning.pitches[k - 1].ratio;
        factors[s] = step * periods;
        if (!positive_and_finite(factors[s])) {
            // When the period's power itself left the range, or the slot is a whole number of
            // periods above slot 0, the period's line is blamed; otherwise the step's line is.
            const std::size_t line = k == 0 || !positive_and_finite(periods) ? period.line
                                                                              : tuning.pitches[k - 1].line;
            return fault_at(fault, line,
                            "the scale takes slot " + std::to_string(s) +
                                " beyond the finite positive frequencies");
        }
    }
    return true;
}

namespace {

void report(const std::string& path, const scale_fault& fault)
{
    std::cerr << path << ": ";
    if (fault.line != 0) {
        std::cerr << "line " << fault.line << ": ";
    }
    std::cerr << fault.problem << "." << std::endl;
}

} // namespace

bool read_scale_file(const char* path, scale_tuning& tuning)
{
    // Set first so that a failure to open is reported under the path too.
    tuning.path = path;
    input_file_buffer file;
    if (!file.open_regular(path)) {
        report(tuning.path, {0, "can't open the scale file"});
        return false;
    }
    // The parser reads the decoded text rather than the file's raw bytes.
    tone_text_buffer text(file);
    std::istream in(&text);
    scale parsed;
    scale_fault fault;
    // Short-circuit order matters: factors are computed only from a successfully parsed, non-empty
    // scale, and the fault comes from whichever step failed.
    if (!parse_scale(in, parsed, fault) || !scale_slot_factors(parsed, tuning.factors, fault)) {
        report(tuning.path, fault);
        return false;
    }
    const std::size_t n = parsed.pitches.size();
    for (std::size_t s = 0; s < slot_count; ++s) {
        // Uses the same slot-to-pitch mapping as scale_slot_factors, so lines[s] names the pitch
        // that decides factors[s]; with 12 pitches, slot 12 takes the period's line.
        tuning.lines[s] = s % n == 0 ? parsed.pitches.back().line : parsed.pitches[s % n - 1].line;
    }
    return true;
}

bool scale_fits_base_frequency(const scale_tuning& tuning, double base_frequency)
{
    // A NaN base also lands here, since isfinite is false for it.
    if (base_frequency == 0.0 || !std::isfinite(base_frequency)) {
        return true;
    }
    for (std::size_t s = 0; s < slot_count; ++s) {
        // Even with every factor finite, the product can overflow to infinity with a huge base, or
        // underflow to 0 with a tiny base and a tiny factor.
        const double frequency = tuning.factors[s] * base_frequency;
        if (frequency == 0.0 || !std::isfinite(frequency)) {
            std::ostringstream problem;
            problem << "the scale takes slot " << s << " from " << base_frequency
                    << " Hz beyond the finite frequencies";
            report(tuning.path, {tuning.lines[s], problem.str()});
            return false;
        }
    }
    return true;
}
