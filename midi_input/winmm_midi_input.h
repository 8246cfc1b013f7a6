#pragma once
// MIDI input on Windows: every MIDI input device WinMM lists, opened with
// a callback that hands its messages to a source of its own. WinMM's
// callback thread only parses and queues; the main thread drains the
// queue.
#include "midi_event_queue.h"
#include "winmm_messages.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

class winmm_midi_input {
public:
    winmm_midi_input() = default;
    ~winmm_midi_input() { stop(); }
    winmm_midi_input(const winmm_midi_input&) = delete;
    winmm_midi_input& operator=(const winmm_midi_input&) = delete;

    // Opens and starts every input device (only those whose name contains
    // one of `from`, when it is not empty), saying on the console which
    // (one line each), or one line when there is none or none opens.
    // True when any device is open.
    bool start(std::ostream& console, const std::vector<std::string>& from = {});
    // Stops and closes the devices; each close ends its source's notes.
    void stop();

    midi_event_queue& events() { return queue_; }
    // The names of the open devices, in source order.
    const std::vector<std::string>& names() const { return names_; }

private:
    midi_event_queue queue_;
    std::vector<std::unique_ptr<winmm_midi_source>> sources_;
    std::vector<void*> handles_;  // HMIDIIN
    std::vector<std::string> names_;
};
