#include "voice_mixer.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr std::size_t chunk_frames = 256;
constexpr int mixed_channels = 2;
constexpr std::size_t minimum_capacity = 16;
constexpr std::uint64_t recording_capacity = 2 * voice_mixer::max_rewind_frames;

std::int16_t saturate(std::int64_t sum)
{
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(sum, INT16_MIN, INT16_MAX));
}

}  // namespace

voice_mixer::~voice_mixer()
{
    for (const mixed_voice& mixed : voices_)
        delete mixed.retired;
}

// The list grows into storage allocated before the lock is taken, and its
// old storage is freed after the lock is let go, so that the render never
// waits on the allocator.
void voice_mixer::add(voice_playback& voice)
{
    std::vector<mixed_voice> spare;  // destroyed after `held`
    std::unique_lock held(lock_);
    while (voices_.size() == voices_.capacity()) {
        const std::size_t wanted = 2 * voices_.size() + minimum_capacity;
        held.unlock();
        spare.reserve(wanted);
        held.lock();
        if (voices_.size() == voices_.capacity() && spare.capacity() > voices_.size()) {
            spare.assign(voices_.begin(), voices_.end());
            voices_.swap(spare);
        }
    }
    voices_.push_back({&voice, {}, nullptr});
    cursors_at_ = stale_cursors;
    retired_voice* silent = take_silent();
    held.unlock();
    delete_chain(silent);
}

// The retired record and the recording are allocated before the lock is
// taken, and whatever is not used is freed after it is let go.
void voice_mixer::remove(voice_playback& voice)
{
    auto retired = std::make_unique<retired_voice>();
    auto recording = std::make_unique_for_overwrite<std::int16_t[]>(recording_capacity);
    std::unique_lock held(lock_);
    retired_voice* silent = take_silent();
    const auto found = std::ranges::find(voices_, &voice, &mixed_voice::voice);
    if (found != voices_.end()) {
        if (voice.running == voice.started && silent_from(voice, floor_)) {
            voices_.erase(found);
        } else {
            voice_playback& record = retired->record;
            record = voice;
            record.started = false;
            if (listener_ == nullptr) {
                if (record.running)
                    place_change(record, head_);
            } else if (record.running) {
                const std::uint64_t from = std::max(floor_, head_ > max_rewind_frames ? head_ - max_rewind_frames : 0);
                const auto frames = static_cast<std::uint32_t>(head_ - from + max_rewind_frames);
                record_voice(record, from, std::span(recording.get(), frames));
                record.recording = recording.get();
                record.recording_at = from;
                record.recording_frames = frames;
                retired->recording = std::move(recording);
            }
            found->voice = &record;
            found->retired = retired.release();
        }
        cursors_at_ = stale_cursors;
    }
    changed();
    held.unlock();
    delete_chain(silent);
}

voice_mixer::retired_voice* voice_mixer::take_silent()
{
    retired_voice* chain = nullptr;
    std::erase_if(voices_, [this, &chain](const mixed_voice& mixed) {
        if (mixed.retired == nullptr || !silent_from(mixed.retired->record, floor_))
            return false;
        mixed.retired->next = chain;
        chain = mixed.retired;
        return true;
    });
    return chain;
}

void voice_mixer::delete_chain(retired_voice* first)
{
    while (first != nullptr)
        delete std::exchange(first, first->next);
}

bool voice_mixer::submit(voice_playback& voice, const submitted_buffer& submitted)
{
    std::scoped_lock held(lock_);
    if (voice.holds_buffer && !cursor_at(voice, head_).holds_buffer) {
        voice.holds_buffer = false;
        voice.since = head_;
        voice.fading_in = false;
    }
    // A flush waiting for its stop to be placed gives up the fade.
    if (voice.flush_pending) {
        voice.holds_buffer = false;
        voice.flush_pending = false;
    }
    cursors_at_ = stale_cursors;
    return accept_buffer(voice, submitted);
}

void voice_mixer::set_started(voice_playback& voice, bool started)
{
    std::scoped_lock held(lock_);
    if (voice.started == started)
        return;
    voice.started = started;
    changed();
}

void voice_mixer::set_volume(voice_playback& voice, float volume)
{
    std::scoped_lock held(lock_);
    if (voice.volume == volume)
        return;
    voice.volume = volume;
    changed();
}

// A voice whose stop is not placed yet keeps its buffer until it is, for
// its fade-out.
void voice_mixer::flush(voice_playback& voice)
{
    std::scoped_lock held(lock_);
    if (voice.started || !voice.holds_buffer)
        return;
    if (voice.running)
        voice.flush_pending = true;
    else
        voice.holds_buffer = false;
    cursors_at_ = stale_cursors;
    changed();
}

void voice_mixer::follow_changes(mix_change_listener* listener)
{
    std::scoped_lock held(lock_);
    listener_ = listener;
    place_changes(head_);
    floor_ = head_;
}

void voice_mixer::changed()
{
    if (listener_ != nullptr)
        listener_->mix_changed();
}

void voice_mixer::place_changes(std::uint64_t frame)
{
    for (const mixed_voice& mixed : voices_)
        if (mixed.voice->running != mixed.voice->started) {
            place_change(*mixed.voice, frame);
            cursors_at_ = stale_cursors;
        }
}

void voice_mixer::render(std::span<std::int16_t> out, int channels)
{
    std::scoped_lock held(lock_);
    if (listener_ == nullptr) {
        place_changes(head_);
        floor_ = head_;
    }
    mix(out, channels);
}

std::uint64_t voice_mixer::render_again(std::uint64_t frames_back, std::span<std::int16_t> out, int channels)
{
    std::scoped_lock held(lock_);
    const std::uint64_t back = std::min({frames_back, head_ - floor_, max_rewind_frames});
    head_ -= back;
    floor_ = head_;
    place_changes(head_);
    mix(out, channels);
    return back;
}

// Under the lock: renders from the head and moves it on. Each voice's
// cursor is found from its record only when the head has moved other than
// by rendering or a record has changed; else it goes on from the last mix.
void voice_mixer::mix(std::span<std::int16_t> out, int channels)
{
    const std::size_t width = static_cast<std::size_t>(channels);
    const std::size_t frames = out.size() / width;
    if (cursors_at_ != head_)
        for (mixed_voice& mixed : voices_)
            mixed.cursor = cursor_at(*mixed.voice, head_);
    std::array<std::int64_t, chunk_frames> sum;
    for (std::size_t first = 0; first < frames; first += chunk_frames) {
        const std::size_t count = std::min(chunk_frames, frames - first);
        const std::span<std::int64_t> chunk(sum.data(), count);
        std::ranges::fill(chunk, 0);
        for (mixed_voice& mixed : voices_)
            mixed.cursor = mix_voice(*mixed.voice, mixed.cursor, head_ + first, chunk);
        for (std::size_t i = 0; i < count; ++i) {
            const std::int16_t sample = saturate(chunk[i]);
            for (std::size_t c = 0; c < width; ++c)
                out[(first + i) * width + c] = c < mixed_channels ? sample : 0;
        }
    }
    head_ += frames;
    cursors_at_ = head_;
}
