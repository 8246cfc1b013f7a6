/*
 * Tests the scale file reader. parse_scale turns text into pitch ratios, each tagged with its
 * 1-based line, or into a fault that names a line and a problem. scale_slot_factors repeats a
 * parsed scale by its period across the slots. read_scale_file and scale_fits_base_frequency do
 * the same work on real files and report faults on stderr as "path: line N: problem.". The parse
 * helpers feed in-memory text through tone_text_buffer, the same decoding that file text goes
 * through.
 */
#include "scale_file.h"

#include "temp_dir.h"
#include "tone_text_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

namespace {

// Outcome of one parse: the tests read result when ok is true, and fault when it is false.
struct parsed {
    bool ok = false;
    scale result;
    scale_fault fault;
};

// Read as a scale file is: through the decoding of its text.
parsed parse(const std::string& bytes)
{
    parsed p;
    std::istringstream raw(bytes);
    // raw, text and in are all locals, so the buffer chain outlives the single parse_scale call
    // that reads through it.
    tone_text_buffer text(*raw.rdbuf());
    std::istream in(&text);
    p.ok = parse_scale(in, p.result, p.fault);
    return p;
}

// Ratios in file order, so a whole scale can be checked with one vector comparison.
std::vector<double> ratios(const parsed& p)
{
    std::vector<double> list;
    for (const scale_pitch& pitch : p.result.pitches) {
        list.push_back(pitch.ratio);
    }
    return list;
}

// Line of each pitch, in the same order as ratios().
std::vector<std::size_t> lines(const parsed& p)
{
    std::vector<std::size_t> list;
    for (const scale_pitch& pitch : p.result.pitches) {
        list.push_back(pitch.line);
    }
    return list;
}

// Cents to ratio as 2^(c/1200): 1200 gives 2.0 and 100 gives about 1.0595. The tests compare with
// EXPECT_EQ, so they pass only if the parser's conversion yields these exact doubles.
double cents(double c) { return std::exp2(c / 1200); }

// Expects the text to be refused at `line` with a problem that contains `what`.
void expect_fault(const std::string& text, std::size_t line, const std::string& what)
{
    const parsed p = parse(text);
    EXPECT_FALSE(p.ok) << text;
    EXPECT_EQ(p.fault.line, line) << text;
    EXPECT_NE(p.fault.problem.find(what), std::string::npos) << text << " gave: " << p.fault.problem;
}

} // namespace

TEST(ScaleFile, CentsRatiosAndWholeNumbers)
{
    const parsed p = parse("! mixed.scl\n!\nMixed scale\n 5\n!\n 100.0\n 9/8\n 386.313714\n 3\n 2/1\n");
    ASSERT_TRUE(p.ok) << p.fault.problem;
    EXPECT_EQ(ratios(p), (std::vector<double>{cents(100), 9.0 / 8, cents(386.313714), 3.0, 2.0}));
    EXPECT_EQ(lines(p), (std::vector<std::size_t>{6, 7, 8, 9, 10}));
}

TEST(ScaleFile, CommentLinesAndTheDescription)
{
    // Comments before, between and after; the description may be empty,
    // and may look like a number.
    const parsed empty_description = parse("!a\n\n!b\n2\n! c\n3/2\n!d\n2/1\n");
    ASSERT_TRUE(empty_description.ok) << empty_description.fault.problem;
    EXPECT_EQ(ratios(empty_description), (std::vector<double>{1.5, 2.0}));
    EXPECT_EQ(lines(empty_description), (std::vector<std::size_t>{6, 8}));

    // The first non-comment line is always the description, so "12" is not taken as the count; the
    // count is 1 and the only pitch is 3/1.
    const parsed numeric_description = parse("12\n1\n3/1\n");
    ASSERT_TRUE(numeric_description.ok);
    EXPECT_EQ(ratios(numeric_description), std::vector<double>{3.0});

    // A comment may be indented.
    const parsed indented = parse("d\n  ! count below\n1\n\t! the period\n2/1\n");
    ASSERT_TRUE(indented.ok) << indented.fault.problem;
    EXPECT_EQ(ratios(indented), std::vector<double>{2.0});
}

TEST(ScaleFile, CentsSpellings)
{
    // A trailing dot, a leading dot and a + or - sign all read as cents. "0." is the ratio 1.0 and
    // "1200.000" gives the period 2.0.
    const parsed p = parse("d\n6\n100.\n-50.5\n.5\n+25.0\n0.\n1200.000\n");
    ASSERT_TRUE(p.ok) << p.fault.problem;
    EXPECT_EQ(ratios(p), (std::vector<double>{cents(100), cents(-50.5), cents(0.5), cents(25), 1.0, 2.0}));
}

TEST(ScaleFile, BlanksAndTextAroundValues)
{
    // Anything after the value is ignored, even on the count line ("4 notes") and a "!" with no
    // blank before it.
    const parsed p = parse("d\n 4 notes\n\t 9/8 major whole tone\n 5/4!no blank before it\n"
                           "  701.955 cents\n2 ! the octave\n");
    ASSERT_TRUE(p.ok) << p.fault.problem;
    EXPECT_EQ(ratios(p), (std::vector<double>{9.0 / 8, 5.0 / 4, cents(701.955), 2.0}));
    // A comma also ends the value.
    const parsed punctuated = parse("d\n2\n3/2, the fifth\n1200.0,octave\n");
    ASSERT_TRUE(punctuated.ok) << punctuated.fault.problem;
    EXPECT_EQ(ratios(punctuated), (std::vector<double>{1.5, 2.0}));
}

TEST(ScaleFile, LineEndsByteOrderMarkAndWhatFollows)
{
    const std::string unix_text = "! x\nd\n3\n9/8\n150.\n2/1\n";
    const parsed plain = parse(unix_text);
    ASSERT_TRUE(plain.ok);
    // CR LF, a last line without its line end, a UTF-8 byte-order mark.
    const parsed crlf = parse("! x\r\nd\r\n3\r\n9/8\r\n150.\r\n2/1\r\n");
    const parsed unended = parse("! x\nd\n3\n9/8\n150.\n2/1");
    const parsed marked = parse("\xEF\xBB\xBF" + unix_text);
    const parsed marked_crlf_unended = parse("\xEF\xBB\xBF! x\r\nd\r\n3\r\n9/8\r\n150.\r\n2/1");
    // Neither CR before LF nor a byte-order mark shifts the line numbers, so every variant must
    // match the plain parse exactly.
    for (const parsed* p : {&crlf, &unended, &marked, &marked_crlf_unended}) {
        ASSERT_TRUE(p->ok) << p->fault.problem;
        EXPECT_EQ(ratios(*p), ratios(plain));
        EXPECT_EQ(lines(*p), lines(plain));
    }
    // Blank lines among the pitches are skipped; what follows the last
    // counted pitch is not read.
    const parsed spaced = parse("d\n2\n\n3/2\n \n2/1\nnot a pitch\n-5/0\n");
    ASSERT_TRUE(spaced.ok) << spaced.fault.problem;
    EXPECT_EQ(ratios(spaced), (std::vector<double>{1.5, 2.0}));
    EXPECT_EQ(lines(spaced), (std::vector<std::size_t>{4, 6}));
}

TEST(ScaleFile, LargeRatiosAreReadExactly)
{
    // Both parts are past 32-bit integer range (4294967296 is 2^32), yet the ratio must equal the
    // plain double division.
    const parsed p = parse("d\n2\n3486784401/3221225472\n 4294967296/2147483648\n");
    ASSERT_TRUE(p.ok) << p.fault.problem;
    EXPECT_EQ(ratios(p), (std::vector<double>{3486784401.0 / 3221225472.0, 2.0}));
}

TEST(ScaleFile, MalformedFilesAreRefusedAtTheirLine)
{
    expect_fault("", 1, "ends before its description");
    expect_fault("! only a comment\n", 2, "ends before its description");
    expect_fault("description\n", 2, "ends before the count");
    expect_fault("d\ntwelve\n", 2, "count of pitches is no whole number");
    // A blank count line is a fault, not a skipped line.
    expect_fault("d\n\n", 2, "count of pitches is no whole number");
    expect_fault("d\n-3\n", 2, "count of pitches is no whole number");
    expect_fault("d\n2.5\n", 2, "count of pitches is no whole number");
    expect_fault("d\n0\n", 2, "count of pitches is 0");
    // Too few pitches is reported at the count's line, not where the text ends.
    expect_fault("d\n3\n9/8\n2/1\n", 2, "the count says 3 pitches but 2 follow");
    expect_fault("!\nd\n99999999999999999999999\n2/1\n", 3,
                 "the count says 99999999999999999999999 pitches but 1 follow");
    expect_fault("d\n2\n0/1\n2/1\n", 3, "the ratio has a zero part");
    expect_fault("d\n2\n3/0\n2/1\n", 3, "the ratio has a zero part");
    // The bare whole number 0 is the ratio 0, so it takes the zero-part fault rather than the
    // period fault.
    expect_fault("d\n2\n3/2\n0\n", 4, "the ratio has a zero part");
    expect_fault("d\n2\n-3/2\n2/1\n", 3, "the ratio has a negative part");
    expect_fault("d\n2\n3/-2\n2/1\n", 3, "the ratio has a negative part");
    expect_fault("d\n2\n-3\n2/1\n", 3, "the ratio has a negative part");
    expect_fault("d\n2\nabc\n2/1\n", 3, "the pitch is no number");
    // An indented "!" is a comment among the pitches too, which leaves only one pitch for a count
    // of 2.
    expect_fault("d\n2\n3/2\n\t!2/1\n", 2, "but 1 follow");
    expect_fault("d\n2\n3/\n2/1\n", 3, "no denominator");
    expect_fault("d\n2\n.\n2/1\n", 3, "the pitch is no number");
    expect_fault("d\n2\n1.2.3\n2/1\n", 3, "the pitch is no number");
    expect_fault("d\n2\n3/2/1\n2/1\n", 3, "the pitch is no number");
    expect_fault("d\n2\n3/2.5\n2/1\n", 3, "the pitch is no number");
    // A decimal comma: neither cents nor the whole number 701.
    expect_fault("d\n2\n701,955\n2/1\n", 3, "the pitch is no number");
    expect_fault("d\n2\n701.9,5\n2/1\n", 3, "the pitch is no number");
    // The period check reports the last pitch's line. -100 cents is below ratio 1, so it fails the
    // same way.
    expect_fault("d\n2\n9/8\n1/1\n", 4, "period (the last pitch) is 1 or less");
    expect_fault("d\n2\n9/8\n-100.0\n", 4, "period (the last pitch) is 1 or less");
    // "0." is 0 cents, ratio exactly 1, which is not above 1.
    expect_fault("d\n1\n0.\n", 3, "period (the last pitch) is 1 or less");
    // -2000000 cents is 2^-1666.7, which rounds to 0. 400 nines and 2000000 cents both exceed the
    // largest double, about 1.8e308.
    expect_fault("d\n2\n-2000000.\n2/1\n", 3, "beyond the finite positive ratios");
    expect_fault("d\n1\n" + std::string(400, '9') + "/1\n", 3, "beyond the finite positive ratios");
    expect_fault("d\n1\n2000000.\n", 3, "beyond the finite positive ratios");
    // 5000 digits is reported as too long rather than as an overflow.
    expect_fault("d\n1\n" + std::string(5000, '9') + "\n", 3, "too long");
}

TEST(ScaleFile, SlotFactorsRepeatThePeriod)
{
    const parsed p = parse("d\n3\n9/8\n5/4\n3/2\n");
    ASSERT_TRUE(p.ok);
    // Slot 0 is always 1. With n pitches, slot k is pitch (k mod n) times period^(k div n), and
    // pitch 0 stands for 1. For example, slot 127 = 42*3 + 1 gives 9/8 * 1.5^42.
    slot_factors factors{};
    scale_fault fault;
    ASSERT_TRUE(scale_slot_factors(p.result, factors, fault)) << fault.problem;
    EXPECT_EQ(factors[0], 1.0);
    EXPECT_EQ(factors[1], 1.125);
    EXPECT_EQ(factors[2], 1.25);
    EXPECT_EQ(factors[3], 1.5);
    EXPECT_EQ(factors[4], 1.125 * 1.5);
    EXPECT_EQ(factors[126], std::pow(1.5, 42));
    EXPECT_EQ(factors[127], 1.125 * std::pow(1.5, 42));

    // One pitch: each slot one period above the one before.
    const parsed octaves = parse("d\n1\n2/1\n");
    // With the single pitch 2/1, slot k is 2^k, which must equal equal_division_factors(1) in
    // every slot.
    ASSERT_TRUE(scale_slot_factors(octaves.result, factors, fault));
    EXPECT_EQ(factors, equal_division_factors(1));
}

TEST(ScaleFile, SlotsBeyondTheFiniteFrequenciesNameTheirPitch)
{
    // 1e12^25 is still finite, 1e12^26 is not: slot 26 fails at the period.
    const parsed huge_period = parse("d\n1\n1000000000000\n");
    ASSERT_TRUE(huge_period.ok);
    slot_factors factors{};
    scale_fault fault;
    EXPECT_FALSE(scale_slot_factors(huge_period.result, factors, fault));
    EXPECT_EQ(fault.line, 3u);
    EXPECT_EQ(fault.problem, "the scale takes slot 26 beyond the finite positive frequencies");

    // A period that is fine, a step that goes too far on top of it.
    const parsed high_step = parse("d\n2\n" + std::string(300, '9') + "\n1200.\n");
    ASSERT_TRUE(high_step.ok) << high_step.fault.problem;
    EXPECT_FALSE(scale_slot_factors(high_step.result, factors, fault));
    EXPECT_EQ(fault.line, 3u);
    EXPECT_EQ(fault.problem.find("the scale takes slot "), 0u);
}

TEST(ScaleFile, ReadingFilesAndReportingFaults)
{
    temp_dir dir;
    // good.scl combines a byte-order mark, CRLF and no final line end. folder.scl is a directory,
    // not a file.
    dir.write("good.scl", "\xEF\xBB\xBF! good\r\nd\r\n2\r\n3/2\r\n2/1");
    dir.write("bad.scl", "d\n2\n3/2\n1/2\n");
    std::filesystem::create_directory(dir.file("folder.scl"));
    scale_tuning tuning;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(read_scale_file(dir.file("good.scl").c_str(), tuning));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Slot 3 is 3/2 times the period 2. lines[1] and lines[2] are the lines of the first and
    // second pitch.
    EXPECT_EQ(tuning.factors[3], 3.0);
    EXPECT_EQ(tuning.lines[1], 4u);
    EXPECT_EQ(tuning.lines[2], 5u);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_scale_file(dir.file("bad.scl").c_str(), tuning));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              dir.file("bad.scl") + ": line 4: the period (the last pitch) is 1 or less.\n");
    // A missing file and a directory give the same open fault.
    for (const std::string name : {"missing.scl", "folder.scl"}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(read_scale_file(dir.file(name).c_str(), tuning));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), dir.file(name) + ": can't open the scale file.\n");
    }
}

TEST(ScaleFile, BaseFrequencyRange)
{
    temp_dir dir;
    dir.write("fifths.scl", "d\n1\n3/2\n");
    scale_tuning tuning;
    ASSERT_TRUE(read_scale_file(dir.file("fifths.scl").c_str(), tuning));
    testing::internal::CaptureStderr();
    // Negative, zero, infinite and NaN bases all pass silently, as the command line decides about
    // those.
    EXPECT_TRUE(scale_fits_base_frequency(tuning, 440.0));
    EXPECT_TRUE(scale_fits_base_frequency(tuning, -440.0));
    // Zero and non-finite base frequencies are the command line's.
    EXPECT_TRUE(scale_fits_base_frequency(tuning, 0.0));
    EXPECT_TRUE(scale_fits_base_frequency(tuning, INFINITY));
    EXPECT_TRUE(scale_fits_base_frequency(tuning, NAN));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(scale_fits_base_frequency(tuning, 1e300));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              dir.file("fifths.scl") + ": line 3: the scale takes slot 47 from 1e+300 Hz beyond the finite frequencies.\n");
    // Rounded to 0 Hz below the smallest frequency.
    dir.write("down.scl", "d\n2\n-1200.\n2/1\n");
    ASSERT_TRUE(read_scale_file(dir.file("down.scl").c_str(), tuning));
    testing::internal::CaptureStderr();
    // -1200 cents halves the base. 1e-320 / 2 is still a nonzero subnormal, but half of the
    // smallest subnormal (printed 4.94066e-324) rounds to 0, so slot 1 fails.
    EXPECT_TRUE(scale_fits_base_frequency(tuning, 1e-320));
    EXPECT_FALSE(scale_fits_base_frequency(tuning, 5e-324));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              dir.file("down.scl") + ": line 3: the scale takes slot 1 from 4.94066e-324 Hz beyond the finite frequencies.\n");
}
