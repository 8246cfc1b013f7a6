#pragma once
// Sums the voices into the output. The audio thread renders while the
// engine's thread adds, changes and removes voices; one lock keeps them
// apart, and it is held for a whole render so that a voice removed under it
// is never touched again.
//
// A voice removed while it sounds is not cut off: the mixer keeps its
// record, stops it and plays its fade-out, then lets it go. It never reads
// the voice's samples after remove() returns: without an output that
// follows the changes, the stop is placed at the head there and then; with
// one, the voice's sound from the earliest frame a render can start again
// at on is recorded first, and the stop placed in that recording.
//
// Rendering moves a head along a timeline of frames. A voice's start or
// stop takes effect at the head of the next render, unless an output
// follows the changes: it is then told of each one, and places it itself
// by rendering again from a frame behind the head, the part of its buffer
// the server has not played yet.
#include "priority_inheriting_mutex.h"
#include "voice_playback.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

// Told, under the mixer's lock, that what the mix holds from now on has
// changed. It must return at once: the engine's thread waits.
class mix_change_listener {
public:
    virtual void mix_changed() = 0;

protected:
    ~mix_change_listener() = default;
};

class voice_mixer {
public:
    voice_mixer() = default;
    ~voice_mixer();
    voice_mixer(const voice_mixer&) = delete;
    voice_mixer& operator=(const voice_mixer&) = delete;

    // How far render_again() goes back at most, and how far the head may
    // run on past a removal before its stop is placed.
    static constexpr std::uint64_t max_rewind_frames = 16384;

    void add(voice_playback& voice);
    void remove(voice_playback& voice);

    // Takes a buffer the voice is given, as accept_buffer() does; a voice
    // that has played its last buffer out takes the next at the head.
    bool submit(voice_playback& voice, const submitted_buffer& submitted);
    void set_started(voice_playback& voice, bool started);
    // The voice's gain from now on, on whatever of its sound is rendered
    // next (again).
    void set_volume(voice_playback& voice, float volume);
    // A stopped voice drops its buffer; a started one keeps playing it.
    void flush(voice_playback& voice);

    // Fills interleaved frames of the given channel count from the head
    // on: the mix, saturated at full scale, on the first two channels and
    // silence on any further ones.
    void render(std::span<std::int16_t> out, int channels);

    // Renders as render() does, from up to `frames_back` frames behind the
    // head (max_rewind_frames at most), but never from before the last
    // such render, placing every
    // change made since then there. Returns how far back it started.
    std::uint64_t render_again(std::uint64_t frames_back, std::span<std::int16_t> out, int channels);

    // While set, changes wait for render_again() and the listener hears of
    // each; null puts them at the head of each render again.
    void follow_changes(mix_change_listener* listener);

private:
    void changed();
    void place_changes(std::uint64_t frame);
    void mix(std::span<std::int16_t> out, int channels);

    // A removed voice's record, kept until it falls silent.
    struct retired_voice {
        voice_playback record;
        std::unique_ptr<std::int16_t[]> recording;
        retired_voice* next = nullptr;
    };
    // Under the lock: takes the retired voices that fell silent out of the
    // list, chained for deleting once the lock is let go.
    retired_voice* take_silent();
    static void delete_chain(retired_voice* first);

    // A voice and where the last mix left it; voice points into retired
    // when the mixer owns it.
    struct mixed_voice {
        voice_playback* voice;
        playback_cursor cursor;
        retired_voice* retired;
    };
    static constexpr std::uint64_t stale_cursors = UINT64_MAX;

    priority_inheriting_mutex lock_;
    std::vector<mixed_voice> voices_;
    // The head the cursors stand at; stale after a record changed.
    std::uint64_t cursors_at_ = stale_cursors;
    std::uint64_t head_ = 0;
    // No render_again() starts before it: every voice's record holds at or
    // before it.
    std::uint64_t floor_ = 0;
    mix_change_listener* listener_ = nullptr;
};
