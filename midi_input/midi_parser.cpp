#include "midi_parser.h"

namespace {

constexpr std::uint8_t sysex_start = 0xF0;
constexpr std::uint8_t first_realtime = 0xF8;

// Data bytes of a channel message: program change and channel pressure
// have one, the others two.
std::uint8_t data_bytes(std::uint8_t status)
{
    const std::uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

}  // namespace

bool midi_parser::feed(std::uint8_t byte, midi_event& event)
{
    if (byte >= first_realtime)
        return false;
    if (byte & 0x80) {
        // Any status ends a system exclusive and cuts short a message;
        // only a channel status runs on.
        in_sysex_ = byte == sysex_start;
        status_ = byte < sysex_start ? byte : 0;
        have_ = 0;
        return false;
    }
    if (in_sysex_ || status_ == 0)
        return false;
    if (have_ == 0 && data_bytes(status_) == 2) {
        first_ = byte;
        have_ = 1;
        return false;
    }
    have_ = 0;
    const std::uint8_t kind = status_ & 0xF0;
    const auto channel = static_cast<std::uint8_t>(status_ & 0x0F);
    switch (kind) {
    case 0x80:
        event = {midi_event_kind::note_off, channel, first_, byte};
        return true;
    case 0x90:
        event = {byte == 0 ? midi_event_kind::note_off : midi_event_kind::note_on, channel, first_, byte};
        return true;
    case 0xB0:
        event = {midi_event_kind::control_change, channel, first_, byte};
        return true;
    default:
        return false;
    }
}

void midi_parser::reset()
{
    status_ = 0;
    have_ = 0;
    in_sysex_ = false;
}
