#pragma once
// The play state of one source voice: the buffer it holds, and where in it
// the voice is at one frame of the mix's timeline. From there on the voice
// either stands still or runs through the buffer's loop, so where it is at
// any later frame follows from the record alone, and a stretch of its
// sound can be rendered again from any frame.
//
// Nothing starts or ends with a click. A stop fades the voice out over
// fade_frames; the faded tail is worked out, once, where the stop is
// placed on the timeline and kept in the record, so that it needs neither
// the buffer nor the voice once it is there. A start from anywhere but
// the first frame of the play region fades in over fade_frames. A loop
// whose seam jumps (its last frames do not run on smoothly into its first)
// is crossfaded there: the last fade_frames of each pass that goes round
// again blend into the loop's first fade_frames, and the next pass goes on
// after them. A seam that already runs on smoothly is left as it is.
#include <array>
#include <cstdint>
#include <span>

// A loop count of loop_forever loops without end; other counts run up to
// max_loop_count.
inline constexpr std::uint32_t max_loop_count = 254;
inline constexpr std::uint32_t loop_forever = 255;

// The length of every fade and seam crossfade: 5 ms at 44.1 kHz.
inline constexpr std::uint32_t fade_frames = 220;

// A buffer a voice is given to play: 16-bit little-endian mono samples,
// read in place, and in frames the region to play and the loop within it.
// A length of 0 means "to the end".
struct submitted_buffer {
    const std::uint8_t* samples;
    std::uint32_t bytes;
    std::uint32_t play_begin;
    std::uint32_t play_length;
    std::uint32_t loop_begin;
    std::uint32_t loop_length;
    std::uint32_t loop_count;
};

// Frame indices into the submitted memory.
struct buffer_region {
    const std::uint8_t* frames;
    std::uint32_t play_begin;
    std::uint32_t play_end;
    std::uint32_t loop_begin;
    std::uint32_t loop_end;
    std::uint32_t loops_left;  // loop_forever never counts down
    // 0, or fade_frames when the loop's seam is crossfaded: each pass after
    // the first then starts seam frames into the loop.
    std::uint32_t seam;
};

// Where a voice is in its buffer at one frame.
struct playback_cursor {
    std::uint32_t position;
    std::uint32_t loops_left;
    bool holds_buffer;
};

// The largest volume a voice takes, XAudio2's: 2^24, +144.5 dB.
inline constexpr float max_voice_volume = 16777216.0f;

struct voice_playback {
    bool started = false;  // as the voice's owner set it last
    // The gain on everything the voice plays (its fades too); 1 leaves
    // the samples exactly as they are.
    float volume = 1.0f;
    bool holds_buffer = false;
    buffer_region buffer{};
    std::uint32_t position = 0;
    // The timeline frame the record holds at, and whether the voice runs
    // from it; running differs from started until the mixer has placed the
    // owner's last start or stop on its timeline.
    std::uint64_t since = 0;
    bool running = false;
    // The voice fades in over the fade_frames from since.
    bool fading_in = false;
    // A flush of a voice whose stop is not placed yet: the buffer goes
    // where the stop is placed, once the tail has been taken from it.
    bool flush_pending = false;
    // The sound after the last stop, faded already: tail[i] is added at
    // frame tail_at + i.
    std::uint64_t tail_at = 0;
    bool has_tail = false;
    std::array<std::int32_t, fade_frames> tail{};
    // A voice its owner destroyed before its stop was placed, while an
    // output renders again from behind the head: its sound until the stop,
    // from recording_at on (the samples may be gone). Owned by the mixer.
    const std::int16_t* recording = nullptr;
    std::uint64_t recording_at = 0;
    std::uint32_t recording_frames = 0;
};

// Takes a submitted buffer if its regions are valid; false leaves the
// voice unchanged.
bool accept_buffer(voice_playback& voice, const submitted_buffer& submitted);

// Where the voice is at a timeline frame, which is no earlier than since.
playback_cursor cursor_at(const voice_playback& voice, std::uint64_t frame);

// Adds the voice's frames from the cursor on to mix, mix[0] being the
// timeline frame `frame`, and returns the cursor past them; a voice that is
// stopped or has run out of buffer adds nothing but what is left of its
// tail.
playback_cursor mix_voice(const voice_playback& voice, playback_cursor cursor, std::uint64_t frame,
                          std::span<std::int64_t> mix);

// Places the owner's last start or stop at a timeline frame: the record
// then holds at that frame.
void place_change(voice_playback& voice, std::uint64_t frame);

// Writes the voice's sound, as mix_voice() adds it but without its tail,
// for frames from `frame` on; the voice must hold at or before it.
void record_voice(const voice_playback& voice, std::uint64_t frame, std::span<std::int16_t> out);

// Whether the voice adds nothing from the frame on, whatever is rendered
// again from there.
bool silent_from(const voice_playback& voice, std::uint64_t frame);
