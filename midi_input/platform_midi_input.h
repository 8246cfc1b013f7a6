#pragma once
// The platform's MIDI input, started once for the process: PipeWire's MIDI
// node on Linux, every WinMM input device on Windows. Its events wait in a
// queue for the main thread.
#include "midi_event_queue.h"

#include <ostream>
#include <string>
#include <vector>

// Starts the input from the sources whose name contains one of `from`
// (any source when it is empty), saying on the console what it found.
// Null, after one line saying that MIDI input is off, when there is none.
midi_event_queue* start_platform_midi_input(const std::vector<std::string>& from, std::ostream& console);
