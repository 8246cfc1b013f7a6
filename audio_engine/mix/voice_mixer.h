#pragma once
// Sums the voices into the output. The audio thread renders while the
// engine's thread adds, changes and removes voices; one lock keeps them
// apart, and it is held for a whole render so that a voice removed under it
// is never touched again.
//
// Rendering moves a head along a timeline of frames. A voice's start or
// stop takes effect at the head of the next render, unless an output
// follows the changes: it is then told of each one, and places it itself
// by rendering again from a frame behind the head, the part of its buffer
// the server has not played yet.
#include "priority_inheriting_mutex.h"
#include "voice_playback.h"

#include <cstdint>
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
    void add(voice_playback& voice);
    void remove(voice_playback& voice);

    // Takes a buffer the voice is given, as accept_buffer() does; a voice
    // that has played its last buffer out takes the next at the head.
    bool submit(voice_playback& voice, const submitted_buffer& submitted);
    void set_started(voice_playback& voice, bool started);
    // A stopped voice drops its buffer; a started one keeps playing it.
    void flush(voice_playback& voice);

    // Fills interleaved frames of the given channel count from the head
    // on: the mix, saturated at full scale, on the first two channels and
    // silence on any further ones.
    void render(std::span<std::int16_t> out, int channels);

    // Renders as render() does, from up to `frames_back` frames behind the
    // head, but never from before the last such render, placing every
    // change made since then there. Returns how far back it started.
    std::uint64_t render_again(std::uint64_t frames_back, std::span<std::int16_t> out, int channels);

    // While set, changes wait for render_again() and the listener hears of
    // each; null puts them at the head of each render again.
    void follow_changes(mix_change_listener* listener);

private:
    void changed();
    void place_changes(std::uint64_t frame);
    void mix(std::span<std::int16_t> out, int channels);

    // A voice and where the last mix left it.
    struct mixed_voice {
        voice_playback* voice;
        playback_cursor cursor;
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
