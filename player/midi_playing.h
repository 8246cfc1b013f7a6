#pragma once
// MIDI played on the instrument: the main thread takes the queued events
// every millisecond from a library timer, reads them into the notes MIDI
// holds, and starts and stops the instrument's slots as they change.
#include "midi_event_queue.h"
#include "vellicor.h"

// From now on until the process ends; `base` is the note that plays slot 0.
void play_midi(midi_event_queue& queue, int base, Vellicor& instrument);
