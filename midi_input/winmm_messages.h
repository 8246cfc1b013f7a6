#pragma once
// What a WinMM MIDI input callback is told, read without Windows: a
// device's short messages (MIM_DATA, MIM_MOREDATA: the status byte and up
// to two data bytes packed in the first parameter, low byte first) go
// through a parser of the device's own into the queue; its close
// (MIM_CLOSE) is the source going away. System exclusives (MIM_LONGDATA)
// never come, since no buffer is given for them; errors are dropped.
#include "midi_event_queue.h"
#include "midi_parser.h"

#include <cstdint>

// mmsystem.h's values.
inline constexpr unsigned mim_open = 0x3C1;
inline constexpr unsigned mim_close = 0x3C2;
inline constexpr unsigned mim_data = 0x3C3;
inline constexpr unsigned mim_longdata = 0x3C4;
inline constexpr unsigned mim_error = 0x3C5;
inline constexpr unsigned mim_longerror = 0x3C6;
inline constexpr unsigned mim_moredata = 0x3CC;

class winmm_midi_source {
public:
    winmm_midi_source(std::uint16_t source, midi_event_queue& queue) : source_(source), queue_(queue) {}

    // The callback's message and its two parameters.
    void on_message(unsigned message, std::uintptr_t param1, std::uintptr_t param2);

private:
    std::uint16_t source_;
    midi_event_queue& queue_;
    midi_parser parser_;
};
