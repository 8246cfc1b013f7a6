/*
 * Tracks, for each slot, the holders (a source and channel pair) that hold its note and those
 * whose pedal sustains it, as bitsets. apply sends events to note_on, note_off, lift_pedal or
 * end_notes. Each of these clears bits and calls stop_slot only when sounding finds no bit left in
 * either set, so one holder cannot silence another's note.
 */
#include "midi_notes.h"

namespace {

constexpr std::uint8_t sustain_pedal = 64;
constexpr std::uint8_t all_sound_off = 120;
constexpr std::uint8_t reset_all_controllers = 121;
constexpr std::uint8_t all_notes_off = 123;
constexpr std::uint8_t pedal_threshold = 64;

}  // namespace

float velocity_gain(std::uint8_t velocity)
{
    // Clamped to 127. Example: velocity 64 gives share 0.504 and gain 0.254.
    const float share = static_cast<float>(velocity > 127 ? 127 : velocity) / 127.0f;
    return share * share;
}

std::size_t midi_notes::holder(std::size_t source, std::uint8_t channel)
{
    const std::size_t known = source < max_midi_sources ? source : max_midi_sources - 1;
    // Example: source 2, channel 5 is bit 37. Sources from max_midi_sources - 1 upward share the
    // last 16 bits.
    return known * midi_channels + (channel & 0x0F);
}

int midi_notes::slot_of(std::uint8_t note) const
{
    // The note is masked to 7 bits. Example with base 69: note 69 is slot 0, and note 60 gives -9,
    // which becomes -1.
    const int slot = static_cast<int>(note & 0x7F) - base_;
    return slot >= 0 && slot < midi_slot_count ? slot : -1;
}

bool midi_notes::sounding(int slot) const
{
    return slot >= 0 && slot < midi_slot_count && (held_[slot].any() || sustained_[slot].any());
}

bool midi_notes::pedal_down(std::size_t source, std::uint8_t channel) const
{
    return pedal_.test(holder(source, channel));
}

void midi_notes::apply(std::size_t source, const midi_event& event, slot_actions& actions)
{
    const std::size_t who = holder(source, event.channel);
    switch (event.kind) {
    case midi_event_kind::note_on:
        note_on(who, event.number, event.value, actions);
        return;
    case midi_event_kind::note_off:
        note_off(who, event.number, actions);
        return;
    case midi_event_kind::control_change:
        // A control change goes on to the controller checks below; any other controller is
        // ignored.
        break;
    }
    if (event.number == sustain_pedal) {
        // Values from 64 upward count as down; pressing again while down changes nothing.
        if (event.value >= pedal_threshold)
            pedal_.set(who);
        else
            lift_pedal(who, actions);
    } else if (event.number == all_sound_off || event.number == all_notes_off) {
        // A set holding this one holder, so end_notes serves a single channel as well as a whole
        // source.
        holders one;
        one.set(who);
        end_notes(one, actions);
    } else if (event.number == reset_all_controllers) {
        lift_pedal(who, actions);
    }
}

void midi_notes::source_gone(std::size_t source, slot_actions& actions)
{
    holders whose;
    for (std::uint8_t channel = 0; channel < midi_channels; ++channel)
        whose.set(holder(source, channel));
    // The pedal bits are cleared directly instead of through lift_pedal, since end_notes drops the
    // sustained bits anyway.
    pedal_ &= ~whose;
    end_notes(whose, actions);
}

void midi_notes::note_on(std::size_t who, std::uint8_t note, std::uint8_t velocity, slot_actions& actions)
{
    const int slot = slot_of(note);
    if (slot < 0)
        return;
    held_[slot].set(who);
    // Taking the note back from the pedal keeps a later pedal lift from stopping it.
    sustained_[slot].reset(who);
    actions.start_slot(slot, velocity_gain(velocity));
}

void midi_notes::note_off(std::size_t who, std::uint8_t note, slot_actions& actions)
{
    const int slot = slot_of(note);
    // A note-off that this holder never started is ignored, so it cannot stop another holder's
    // note.
    if (slot < 0 || !held_[slot].test(who))
        return;
    held_[slot].reset(who);
    if (pedal_.test(who))
        sustained_[slot].set(who);
    else if (!sounding(slot))
        actions.stop_slot(slot);
}

void midi_notes::lift_pedal(std::size_t who, slot_actions& actions)
{
    // Nothing happens while the pedal is already up, so repeated lifts call no actions.
    if (!pedal_.test(who))
        return;
    pedal_.reset(who);
    for (int slot = 0; slot < midi_slot_count; ++slot) {
        if (!sustained_[slot].test(who))
            continue;
        sustained_[slot].reset(who);
        if (!sounding(slot))
            actions.stop_slot(slot);
    }
}

void midi_notes::end_notes(const holders& whose, slot_actions& actions)
{
    for (int slot = 0; slot < midi_slot_count; ++slot) {
        // Slots these holders never touched are skipped, so stop_slot is not called for them.
        if (!((held_[slot] | sustained_[slot]) & whose).any())
            continue;
        held_[slot] &= ~whose;
        sustained_[slot] &= ~whose;
        if (!sounding(slot))
            actions.stop_slot(slot);
    }
}
