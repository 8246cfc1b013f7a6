/*
 * Feeds raw MIDI bytes to midi_parser and checks the events it hands to its callback, written as
 * text by parse. The parser keeps its running status and any partial message between feed calls.
 * It drops whatever it does not turn into a note-on, note-off or control change, and it turns a
 * note-on of velocity 0 into a note-off.
 */
#include "midi_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Events as text: "on c/n/v", "off c/n/v", "cc c/n/v".
std::vector<std::string> parse(midi_parser& parser, const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::string> events;
    parser.feed(bytes, [&events](const midi_event& e) {
        const char* kind = e.kind == midi_event_kind::note_on ? "on" : e.kind == midi_event_kind::note_off ? "off" : "cc";
        events.push_back(std::string(kind) + " " + std::to_string(e.channel) + "/" + std::to_string(e.number) + "/" +
                         std::to_string(e.value));
    });
    return events;
}

std::vector<std::string> parse(const std::vector<std::uint8_t>& bytes)
{
    midi_parser parser;
    return parse(parser, bytes);
}

using events = std::vector<std::string>;

TEST(MidiParser, ReadsNotesAndControllersOfEveryChannelWithRunningStatus)
{
    // 0x90 starts channel 0 note-ons, and 62 90 reuses that status. 0x8F is a note-off on channel
    // 15 and 0xB3 a controller on channel 3, again followed by a running-status pair.
    EXPECT_EQ(parse({0x90, 60, 100, 62, 90, 0x8F, 60, 0, 0xB3, 64, 127, 123, 0}),
              (events{"on 0/60/100", "on 0/62/90", "off 15/60/0", "cc 3/64/127", "cc 3/123/0"}));
    EXPECT_EQ(parse({0x95, 60, 0, 60, 1}), (events{"off 5/60/0", "on 5/60/1"})) << "velocity 0 is a note-off";
}

TEST(MidiParser, LetsRealtimeBytesThroughAnywhere)
{
    // Bytes 0xF8 to 0xFF can fall between a status and its data, or inside a system exclusive,
    // without breaking either.
    EXPECT_EQ(parse({0xF8, 0x90, 0xFA, 60, 0xFE, 100, 0xFF, 61, 0xF8, 101}), (events{"on 0/60/100", "on 0/61/101"}));
    EXPECT_EQ(parse({0xF0, 1, 0xF8, 2, 0xF7, 0x90, 60, 1}), (events{"on 0/60/1"}));
}

TEST(MidiParser, SkipsSystemExclusivesOfAnyLengthEndedOrNot)
{
    std::vector<std::uint8_t> long_sysex{0xF0};
    long_sysex.insert(long_sysex.end(), 100000, 0x45);
    long_sysex.insert(long_sysex.end(), {0xF7, 0x90, 60, 100});
    EXPECT_EQ(parse(long_sysex), (events{"on 0/60/100"}));
    EXPECT_EQ(parse({0xF0, 1, 2, 3, 0x80, 60, 0}), (events{"off 0/60/0"})) << "unterminated: ends at the next status";
    // pw-midiplay lets a file's length byte leak in: F0 <length> data F7.
    EXPECT_EQ(parse({0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x90, 61, 2}), (events{"on 0/61/2"}));
    EXPECT_EQ(parse({0x90, 60, 1, 0xF0, 2, 3, 0xF7, 61, 2}), (events{"on 0/60/1"}))
        << "a system exclusive ends the running status";
}

TEST(MidiParser, DropsStrayDataTruncatedMessagesAndWhatThePlayerDoesNotUse)
{
    EXPECT_EQ(parse({60, 100, 0x90, 60, 100}), (events{"on 0/60/100"})) << "data before any status";
    EXPECT_EQ(parse({0x90, 60, 0x80, 61, 0}), (events{"off 0/61/0"})) << "a message cut short by a status";
    // Program change takes one data byte, channel pressure one, pitch bend two and polyphonic
    // pressure two. Each is consumed with its data and produces nothing, so none of those data
    // bytes is taken for a note.
    EXPECT_EQ(parse({0xC0, 5, 6, 0xD0, 7, 0xE0, 1, 2, 0xA0, 60, 3, 0x90, 60, 4}), (events{"on 0/60/4"}));
    EXPECT_EQ(parse({0x90, 60, 1, 0xF2, 1, 2, 61, 2, 0xF6, 62, 3}), (events{"on 0/60/1"}))
        << "system common messages end the running status";
    midi_parser parser;
    EXPECT_EQ(parse(parser, {0x90, 60}), events{});
    EXPECT_EQ(parse(parser, {100, 61, 101}), (events{"on 0/60/100", "on 0/61/101"})) << "a message split over reads";
    // reset drops the running status, so the later data pair has no status to belong to.
    parser.reset();
    EXPECT_EQ(parse(parser, {62, 102}), events{});
}

}  // namespace
