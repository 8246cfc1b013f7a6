#include "voice_playback.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint32_t bytes_per_frame = 2;

// The region [begin, begin + length) of a span of total frames, where a
// length of 0 means "to the end"; false when it is empty or overruns.
bool resolve_region(std::uint64_t begin, std::uint64_t length, std::uint64_t total, std::uint32_t& end)
{
    const std::uint64_t region_end = length == 0 ? total : begin + length;
    if (begin >= region_end || region_end > total)
        return false;
    end = static_cast<std::uint32_t>(region_end);
    return true;
}

// Samples are little-endian, as on the platform itself; they are loaded
// straight from the submitted memory, which need not be aligned.
static_assert(std::endian::native == std::endian::little);

void add_frames(const std::uint8_t* frames, std::span<std::int64_t> mix)
{
    for (std::size_t i = 0; i < mix.size(); ++i) {
        std::int16_t sample;
        std::memcpy(&sample, frames + i * bytes_per_frame, sizeof sample);
        mix[i] += sample;
    }
}

// Moves a cursor on through the play region and the loop, counting loops
// off, in steps of whole segments rather than frames.
void advance(playback_cursor& cursor, const buffer_region& buffer, std::uint64_t frames)
{
    while (cursor.holds_buffer) {
        const std::uint32_t segment_end = cursor.loops_left > 0 ? buffer.loop_end : buffer.play_end;
        const std::uint64_t to_end = segment_end - cursor.position;
        if (frames < to_end) {
            cursor.position += static_cast<std::uint32_t>(frames);
            return;
        }
        frames -= to_end;
        cursor.position = segment_end;
        if (cursor.loops_left == 0) {
            cursor.holds_buffer = false;
            return;
        }
        const std::uint64_t loop_length = buffer.loop_end - buffer.loop_begin;
        if (cursor.loops_left == loop_forever) {
            cursor.position = buffer.loop_begin + static_cast<std::uint32_t>(frames % loop_length);
            return;
        }
        --cursor.loops_left;
        const auto whole_loops = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames / loop_length, cursor.loops_left));
        cursor.loops_left -= whole_loops;
        frames -= whole_loops * loop_length;
        cursor.position = buffer.loop_begin;
    }
}

}  // namespace

bool accept_buffer(voice_playback& voice, const submitted_buffer& submitted)
{
    if (voice.holds_buffer || submitted.samples == nullptr)
        return false;
    const std::uint64_t frames = submitted.bytes / bytes_per_frame;
    buffer_region region{submitted.samples, 0, 0, 0, submitted.loop_count};
    if (!resolve_region(submitted.play_begin, submitted.play_length, frames, region.play_end))
        return false;
    if (submitted.loop_count == 0) {
        if (submitted.loop_begin != 0 || submitted.loop_length != 0)
            return false;
    } else {
        if (submitted.loop_count > max_loop_count && submitted.loop_count != loop_forever)
            return false;
        if (submitted.loop_begin < submitted.play_begin)
            return false;
        if (!resolve_region(submitted.loop_begin, submitted.loop_length, region.play_end, region.loop_end))
            return false;
        region.loop_begin = submitted.loop_begin;
    }
    voice.buffer = region;
    voice.position = submitted.play_begin;
    voice.holds_buffer = true;
    return true;
}

playback_cursor cursor_at(const voice_playback& voice, std::uint64_t frame)
{
    playback_cursor cursor{voice.position, voice.buffer.loops_left, voice.holds_buffer};
    if (voice.running && frame > voice.since)
        advance(cursor, voice.buffer, frame - voice.since);
    return cursor;
}

playback_cursor mix_voice(const voice_playback& voice, playback_cursor cursor, std::span<std::int64_t> mix)
{
    if (!voice.running)
        return cursor;
    std::size_t done = 0;
    while (cursor.holds_buffer && done < mix.size()) {
        const buffer_region& buffer = voice.buffer;
        const std::uint32_t segment_end = cursor.loops_left > 0 ? buffer.loop_end : buffer.play_end;
        const std::size_t run = std::min<std::size_t>(mix.size() - done, segment_end - cursor.position);
        add_frames(buffer.frames + std::size_t{cursor.position} * bytes_per_frame, mix.subspan(done, run));
        done += run;
        advance(cursor, buffer, run);
    }
    return cursor;
}

void place_change(voice_playback& voice, std::uint64_t frame)
{
    const playback_cursor cursor = cursor_at(voice, frame);
    voice.position = cursor.position;
    voice.buffer.loops_left = cursor.loops_left;
    voice.holds_buffer = cursor.holds_buffer;
    voice.since = frame;
    voice.running = voice.started;
}
