#pragma once
// The play state of one source voice: the buffer it holds, and where in it
// the voice is at one frame of the mix's timeline. From there on the voice
// either stands still or runs through the buffer's loop, so where it is at
// any later frame follows from the record alone, and a stretch of its
// sound can be rendered again from any frame.
#include <cstdint>
#include <span>

// A loop count of loop_forever loops without end; other counts run up to
// max_loop_count.
inline constexpr std::uint32_t max_loop_count = 254;
inline constexpr std::uint32_t loop_forever = 255;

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
    std::uint32_t play_end;
    std::uint32_t loop_begin;
    std::uint32_t loop_end;
    std::uint32_t loops_left;  // loop_forever never counts down
};

// Where a voice is in its buffer at one frame.
struct playback_cursor {
    std::uint32_t position;
    std::uint32_t loops_left;
    bool holds_buffer;
};

struct voice_playback {
    bool started = false;  // as the voice's owner set it last
    bool holds_buffer = false;
    buffer_region buffer{};
    std::uint32_t position = 0;
    // The timeline frame the record holds at, and whether the voice runs
    // from it; running differs from started until the mixer has placed the
    // owner's last start or stop on its timeline.
    std::uint64_t since = 0;
    bool running = false;
};

// Takes a submitted buffer if its regions are valid; false leaves the
// voice unchanged.
bool accept_buffer(voice_playback& voice, const submitted_buffer& submitted);

// Where the voice is at a timeline frame, which is no earlier than since.
playback_cursor cursor_at(const voice_playback& voice, std::uint64_t frame);

// Adds the voice's frames from the cursor on to mix and returns the cursor
// past them; a voice that is stopped or has run out of buffer adds nothing.
playback_cursor mix_voice(const voice_playback& voice, playback_cursor cursor, std::span<std::int64_t> mix);

// Places the owner's last start or stop at a timeline frame: the record
// then holds at that frame.
void place_change(voice_playback& voice, std::uint64_t frame);
