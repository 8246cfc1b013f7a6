#include "voice_playback.h"

#include <algorithm>
#include <bit>
#include <cmath>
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

std::int16_t sample_at(const std::uint8_t* frames, std::uint32_t index)
{
    std::int16_t sample;
    std::memcpy(&sample, frames + std::size_t{index} * bytes_per_frame, sizeof sample);
    return sample;
}

void add_frames(const std::uint8_t* frames, std::span<std::int64_t> mix)
{
    for (std::size_t i = 0; i < mix.size(); ++i) {
        std::int16_t sample;
        std::memcpy(&sample, frames + i * bytes_per_frame, sizeof sample);
        mix[i] += sample;
    }
}

// The last frames of a pass that goes round again, from `position` on,
// blended into the loop's first frames: all of the pass at the blend's
// first frame, all of the loop's start after its last.
void add_blend(const buffer_region& buffer, std::uint32_t position, std::span<std::int64_t> mix)
{
    const std::int64_t width = buffer.seam;
    const std::uint32_t blend_begin = buffer.loop_end - buffer.seam;
    for (std::size_t i = 0; i < mix.size(); ++i) {
        const auto k = static_cast<std::uint32_t>(position + i - blend_begin);
        const std::int64_t leaving = sample_at(buffer.frames, static_cast<std::uint32_t>(position + i));
        const std::int64_t coming = sample_at(buffer.frames, buffer.loop_begin + k);
        mix[i] += (leaving * (width - k) + coming * k) / width;
    }
}

// Whether a loop's seam jumps: the bend of the wave across it (its second
// difference) is well beyond the largest bend near it on either side. A
// loop too short for a crossfade is left as it is.
std::uint32_t seam_of(const std::uint8_t* frames, std::uint32_t begin, std::uint32_t end)
{
    if (end - begin < 2 * fade_frames)
        return 0;
    const auto s = [frames](std::uint32_t i) -> std::int64_t { return sample_at(frames, i); };
    const auto bend = [](std::int64_t before, std::int64_t at, std::int64_t after) -> std::int64_t {
        const std::int64_t d = before - 2 * at + after;
        return d < 0 ? -d : d;
    };
    const std::int64_t across = std::max(bend(s(end - 2), s(end - 1), s(begin)), bend(s(end - 1), s(begin), s(begin + 1)));
    std::int64_t near = 0;
    for (std::uint32_t i = 1; i + 1 < fade_frames; ++i) {
        near = std::max(near, bend(s(end - 1 - i - 1), s(end - 1 - i), s(end - i)));
        near = std::max(near, bend(s(begin + i - 1), s(begin + i), s(begin + i + 1)));
    }
    return across > 2 * near + 16 ? fade_frames : 0;
}

// Moves a cursor on through the play region and the loop, counting loops
// off, in steps of whole segments rather than frames. A crossfaded seam
// takes each pass after the first on from seam frames into the loop.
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
        const std::uint32_t restart = buffer.loop_begin + buffer.seam;
        const std::uint64_t pass = buffer.loop_end - restart;
        if (cursor.loops_left == loop_forever) {
            cursor.position = restart + static_cast<std::uint32_t>(frames % pass);
            return;
        }
        --cursor.loops_left;
        const auto whole_loops = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames / pass, cursor.loops_left));
        cursor.loops_left -= whole_loops;
        frames -= whole_loops * pass;
        cursor.position = restart;
    }
}

// Adds the buffer's frames from the cursor on at full gain, with the
// seam's crossfade, and returns the cursor past them.
playback_cursor add_content(const buffer_region& buffer, playback_cursor cursor, std::span<std::int64_t> mix)
{
    std::size_t done = 0;
    while (cursor.holds_buffer && done < mix.size()) {
        const bool looping = cursor.loops_left > 0;
        const std::uint32_t segment_end = looping ? buffer.loop_end : buffer.play_end;
        const std::uint32_t blend_begin = looping ? buffer.loop_end - buffer.seam : segment_end;
        std::size_t run;
        if (cursor.position < blend_begin) {
            run = std::min<std::size_t>(mix.size() - done, blend_begin - cursor.position);
            add_frames(buffer.frames + std::size_t{cursor.position} * bytes_per_frame, mix.subspan(done, run));
        } else {
            run = std::min<std::size_t>(mix.size() - done, segment_end - cursor.position);
            add_blend(buffer, cursor.position, mix.subspan(done, run));
        }
        done += run;
        advance(cursor, buffer, run);
    }
    return cursor;
}

playback_cursor add_sound_at_full_volume(const voice_playback& voice, playback_cursor cursor, std::uint64_t frame,
                                         std::span<std::int64_t> mix)
{
    if (!voice.running)
        return cursor;
    if (voice.recording != nullptr) {
        const std::uint64_t recorded_end = voice.recording_at + voice.recording_frames;
        for (std::size_t i = 0; i < mix.size(); ++i) {
            const std::uint64_t at = frame + i;
            if (at >= voice.recording_at && at < recorded_end)
                mix[i] += voice.recording[at - voice.recording_at];
        }
        return cursor;
    }
    std::size_t done = 0;
    const std::uint64_t fade_end = voice.since + fade_frames;
    while (voice.fading_in && done < mix.size() && frame + done < fade_end) {
        std::array<std::int64_t, fade_frames> faded{};
        const std::size_t run = std::min<std::size_t>(mix.size() - done, fade_end - (frame + done));
        cursor = add_content(voice.buffer, cursor, std::span(faded.data(), run));
        for (std::size_t i = 0; i < run; ++i) {
            const std::uint64_t at = frame + done + i;
            const auto gain = static_cast<std::int64_t>(at > voice.since ? at - voice.since : 0);
            mix[done + i] += faded[i] * gain / fade_frames;
        }
        done += run;
    }
    return add_content(voice.buffer, cursor, mix.subspan(done));
}

// Adds the running voice's sound from the cursor on, mix[0] being the
// timeline frame `frame`, at the voice's volume: faded in over its first
// fade_frames when it started mid-buffer, or from its recording (made at
// that volume already). Its tail is not added. A volume of 1 adds the
// samples untouched.
playback_cursor add_sound(const voice_playback& voice, playback_cursor cursor, std::uint64_t frame,
                          std::span<std::int64_t> mix)
{
    if (voice.volume == 1.0f || voice.recording != nullptr)
        return add_sound_at_full_volume(voice, cursor, frame, mix);
    std::array<std::int64_t, fade_frames> piece;
    for (std::size_t done = 0; done < mix.size(); done += piece.size()) {
        const std::size_t run = std::min(piece.size(), mix.size() - done);
        std::fill_n(piece.begin(), run, 0);
        cursor = add_sound_at_full_volume(voice, cursor, frame + done, std::span(piece.data(), run));
        for (std::size_t i = 0; i < run; ++i)
            mix[done + i] += std::llround(static_cast<double>(piece[i]) * voice.volume);
    }
    return cursor;
}

void add_tail(const voice_playback& voice, std::uint64_t frame, std::span<std::int64_t> mix)
{
    if (!voice.has_tail || frame >= voice.tail_at + fade_frames || frame + mix.size() <= voice.tail_at)
        return;
    const std::uint64_t first = std::max(frame, voice.tail_at);
    const std::uint64_t last = std::min(frame + mix.size(), voice.tail_at + fade_frames);
    for (std::uint64_t at = first; at < last; ++at)
        mix[at - frame] += voice.tail[at - voice.tail_at];
}

}  // namespace

bool accept_buffer(voice_playback& voice, const submitted_buffer& submitted)
{
    if (voice.holds_buffer || submitted.samples == nullptr)
        return false;
    const std::uint64_t frames = submitted.bytes / bytes_per_frame;
    buffer_region region{submitted.samples, submitted.play_begin, 0, 0, 0, submitted.loop_count, 0};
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
        region.seam = seam_of(submitted.samples, region.loop_begin, region.loop_end);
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

playback_cursor mix_voice(const voice_playback& voice, playback_cursor cursor, std::uint64_t frame,
                          std::span<std::int64_t> mix)
{
    cursor = add_sound(voice, cursor, frame, mix);
    add_tail(voice, frame, mix);
    return cursor;
}

// A stop takes the voice's next fade_frames, as it would have sounded
// running on, faded out, together with what is left of an earlier tail.
void place_change(voice_playback& voice, std::uint64_t frame)
{
    const playback_cursor cursor = cursor_at(voice, frame);
    if (voice.running && !voice.started) {
        std::array<std::int64_t, fade_frames> sound{};
        add_sound(voice, cursor, frame, sound);
        std::array<std::int32_t, fade_frames> tail{};
        for (std::uint32_t i = 0; i < fade_frames; ++i)
            tail[i] = static_cast<std::int32_t>(sound[i] * (fade_frames - i) / fade_frames);
        if (voice.has_tail && frame < voice.tail_at + fade_frames)
            for (std::uint64_t at = frame; at < voice.tail_at + fade_frames; ++at)
                tail[at - frame] += voice.tail[at - voice.tail_at];
        voice.tail = tail;
        voice.tail_at = frame;
        voice.has_tail = true;
        voice.fading_in = false;
    } else if (!voice.running && voice.started) {
        voice.fading_in = cursor.holds_buffer && cursor.position != voice.buffer.play_begin;
    }
    voice.position = cursor.position;
    voice.buffer.loops_left = cursor.loops_left;
    voice.holds_buffer = cursor.holds_buffer && !voice.flush_pending;
    voice.flush_pending = false;
    voice.since = frame;
    voice.running = voice.started;
}

void record_voice(const voice_playback& voice, std::uint64_t frame, std::span<std::int16_t> out)
{
    std::array<std::int64_t, fade_frames> piece;
    playback_cursor cursor = cursor_at(voice, frame);
    for (std::size_t done = 0; done < out.size(); done += piece.size()) {
        const std::size_t run = std::min(piece.size(), out.size() - done);
        std::fill_n(piece.begin(), run, 0);
        cursor = add_sound(voice, cursor, frame + done, std::span(piece.data(), run));
        for (std::size_t i = 0; i < run; ++i)
            out[done + i] = static_cast<std::int16_t>(std::clamp<std::int64_t>(piece[i], INT16_MIN, INT16_MAX));
    }
}

bool silent_from(const voice_playback& voice, std::uint64_t frame)
{
    return !voice.running && !voice.started && (!voice.has_tail || voice.tail_at + fade_frames <= frame);
}
