/*
 * Plays queued MIDI on the instrument from the main thread: a repeating freeglut timer drains the
 * queue, feeding each event into midi_notes, which calls back start_slot and stop_slot to press
 * and release the instrument's slots. play_midi records the window current at its call, so it must
 * run with the instrument's window current.
 */
#include "midi_playing.h"

#include "midi_notes.h"

#include <GL/freeglut.h>

namespace {

// Often enough that a note waits no longer than a key's press would.
constexpr unsigned drain_interval_ms = 1;

class midi_playing final : public slot_actions {
public:
    midi_playing(midi_event_queue& queue, int base, Vellicor& instrument, int window)
        : queue_(queue), notes_(base), instrument_(instrument), window_(window)
    {
    }

    void start_slot(int slot, float gain) override { instrument_.midi_press(static_cast<std::uint8_t>(slot), gain); }
    void stop_slot(int slot) override { instrument_.midi_release(static_cast<std::uint8_t>(slot)); }

    void drain()
    {
        // The instrument's view asks its own window for a redraw.
        glutSetWindow(window_);
        queue_.drain([this](const queued_midi& item) {
            if (item.kind == queued_midi::what::event)
                notes_.apply(item.source, item.event, *this);
            else
                notes_.source_gone(item.source, *this);
        });
    }

private:
    midi_event_queue& queue_;
    midi_notes notes_;
    Vellicor& instrument_;
    int window_;
};

midi_playing* playing = nullptr;

void on_drain_timer(int)
{
    playing->drain();
    // freeglut timers fire once, so each run re-arms the next; draining never stops.
    glutTimerFunc(drain_interval_ms, on_drain_timer, 0);
}

}  // namespace

void play_midi(midi_event_queue& queue, int base, Vellicor& instrument)
{
    // Never deleted: the timer keeps using it until the process ends.
    playing = new midi_playing(queue, base, instrument, glutGetWindow());
    glutTimerFunc(drain_interval_ms, on_drain_timer, 0);
}
