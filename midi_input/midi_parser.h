#pragma once
// A MIDI byte stream read into the events the player acts on: note-on,
// note-off and control change, of all 16 channels. It reads whatever it is
// given without complaint and never grows:
// - running status: data bytes after a complete message repeat its status;
// - realtime bytes (0xF8 to 0xFF) are let through anywhere, even inside a
//   message or a system exclusive, without disturbing it;
// - a system exclusive of any length is skipped, ended by 0xF7 or by any
//   other status byte (an unterminated or leaked one ends at the next
//   status);
// - a status byte cuts short a message it interrupts, which is dropped;
// - data bytes with no status to belong to are dropped;
// - the system common messages and the channel messages the player does
//   not use (key and channel pressure, program change, pitch bend) are
//   read and dropped.
// A note-on of velocity 0 is a note-off, as MIDI has it.
#include <cstddef>
#include <cstdint>
#include <span>

enum class midi_event_kind : std::uint8_t { note_on, note_off, control_change };

struct midi_event {
    midi_event_kind kind;
    std::uint8_t channel;  // 0 to 15
    std::uint8_t number;   // the note, or the controller
    std::uint8_t value;    // the velocity, or the controller's value
};

class midi_parser {
public:
    // Takes the next byte; true when it completes an event, which is then
    // written to `event`.
    bool feed(std::uint8_t byte, midi_event& event);

    // Takes bytes in order, calling on_event(const midi_event&) for each
    // event they complete.
    template <typename Handler>
    void feed(std::span<const std::uint8_t> bytes, Handler&& on_event)
    {
        midi_event event;
        for (const std::uint8_t byte : bytes)
            if (feed(byte, event))
                on_event(event);
    }

    // Forgets any message under way and the running status, as after a
    // gap in the stream.
    void reset();

private:
    std::uint8_t status_ = 0;  // the running channel status; 0 for none
    std::uint8_t first_ = 0;   // the message's first data byte
    std::uint8_t have_ = 0;    // data bytes taken for the message under way
    bool in_sysex_ = false;
};
