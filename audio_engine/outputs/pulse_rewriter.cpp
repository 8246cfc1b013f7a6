#include "pulse_rewriter.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

namespace {

// How far ahead of the sink's playing point a rewrite lands: the time the
// write takes to reach the sink's thread, so that its start is not played
// over before the sink rewinds.
constexpr std::int64_t landing_margin_usec = 1500;
constexpr std::uint64_t first_piece_frames = 256;

}  // namespace

bool pulse_rewriter::start(pa_threaded_mainloop* loop, pa_stream* stream, voice_mixer& mixer)
{
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0)
        return false;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    wake_event_ = api->io_new(api, wake_fd_, PA_IO_EVENT_INPUT, &pulse_rewriter::on_wake, this);
    if (wake_event_ == nullptr) {
        stop();
        return false;
    }
    loop_ = loop;
    stream_ = stream;
    mixer_ = &mixer;
    spec_ = *pa_stream_get_sample_spec(stream);
    asking_ = ask_again_ = false;
    active_ = true;
    mixer.follow_changes(this);
    return true;
}

void pulse_rewriter::stop()
{
    if (mixer_ != nullptr)
        mixer_->follow_changes(nullptr);
    active_ = false;
    if (wake_event_ != nullptr)
        pa_threaded_mainloop_get_api(loop_)->io_free(wake_event_);
    if (wake_fd_ >= 0)
        ::close(wake_fd_);
    wake_event_ = nullptr;
    wake_fd_ = -1;
    mixer_ = nullptr;
    stream_ = nullptr;
    loop_ = nullptr;
}

// The engine's thread, under the mixer's lock: hands the change to the
// loop's thread and returns.
void pulse_rewriter::mix_changed()
{
    eventfd_write(wake_fd_, 1);
}

void pulse_rewriter::on_wake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self)
{
    auto& rewriter = *static_cast<pulse_rewriter*>(self);
    eventfd_t changes = 0;
    eventfd_read(fd, &changes);
    if (rewriter.asking_)
        rewriter.ask_again_ = true;
    else
        rewriter.ask_where_playing();
}

// The timing the stream holds may be a second old; only the server's
// answer now tells where the sink is.
void pulse_rewriter::ask_where_playing()
{
    pa_operation* asked = pa_stream_update_timing_info(stream_, &pulse_rewriter::on_timing, this);
    if (asked == nullptr) {
        rewrite(0);
        return;
    }
    pa_operation_unref(asked);
    asking_ = true;
}

void pulse_rewriter::on_timing(pa_stream* stream, int success, void* self)
{
    auto& rewriter = *static_cast<pulse_rewriter*>(self);
    if (!rewriter.active_)
        return;
    rewriter.asking_ = false;
    const pa_timing_info* timing = success != 0 ? pa_stream_get_timing_info(stream) : nullptr;
    rewriter.rewrite(timing != nullptr ? rewriter.frames_back(*timing) : 0);
    if (rewriter.ask_again_) {
        rewriter.ask_again_ = false;
        rewriter.ask_where_playing();
    }
}

// The sink plays sink_usec behind the stream's read index, as of the
// timing's timestamp; a stream not playing yet takes changes at its end.
std::uint64_t pulse_rewriter::frames_back(const pa_timing_info& timing) const
{
    if (!timing.playing || timing.read_index_corrupt || timing.read_index < 0)
        return 0;
    const auto frame_bytes = static_cast<std::int64_t>(pa_frame_size(&spec_));
    const auto since = static_cast<std::int64_t>(pa_timeval_age(&timing.timestamp));
    const std::int64_t ahead_of_sink = (static_cast<std::int64_t>(timing.sink_usec) - since - landing_margin_usec) *
                                       spec_.rate / static_cast<std::int64_t>(PA_USEC_PER_SEC);
    const std::int64_t landing = timing.read_index / frame_bytes - ahead_of_sink;
    const auto written = static_cast<std::int64_t>(written_);
    return landing < written ? static_cast<std::uint64_t>(written - std::max<std::int64_t>(landing, 0)) : 0;
}

// Writes the mix again from frames_back before the stream's end, by its
// absolute index, so that it joins what the sink has played frame for
// frame; the mixer places the changes there. The first piece is short, so
// that it reaches the sink within the landing margin however many voices
// sound; the rest follows on from it before the sink gets that far.
void pulse_rewriter::rewrite(std::uint64_t frames_back)
{
    const std::span<std::int16_t> first = begin_piece(std::min(frames_back, first_piece_frames));
    if (first.empty()) {
        mixer_->render_again(0, {}, spec_.channels);
        return;
    }
    const std::uint64_t end = written_;
    written_ -= mixer_->render_again(frames_back, first, spec_.channels);
    write_piece(first, PA_SEEK_ABSOLUTE);
    while (written_ < end) {
        const std::span<std::int16_t> piece = begin_piece(end - written_);
        if (piece.empty())
            return;
        mixer_->render(piece, spec_.channels);
        write_piece(piece, PA_SEEK_RELATIVE);
    }
}

// The stream's buffer for up to `frames` frames; empty when it has none.
std::span<std::int16_t> pulse_rewriter::begin_piece(std::uint64_t frames)
{
    const std::size_t frame_bytes = pa_frame_size(&spec_);
    void* data = nullptr;
    std::size_t bytes = frames * frame_bytes;
    if (frames == 0 || pa_stream_begin_write(stream_, &data, &bytes) < 0 || data == nullptr)
        return {};
    if (bytes < frame_bytes) {
        pa_stream_cancel_write(stream_);
        return {};
    }
    return {static_cast<std::int16_t*>(data), bytes / frame_bytes * spec_.channels};
}

// Writes a piece from begin_piece() at the stream's frame written_: by that
// index, or just after the last write.
void pulse_rewriter::write_piece(std::span<std::int16_t> piece, pa_seek_mode_t seek)
{
    const std::size_t frame_bytes = pa_frame_size(&spec_);
    const std::uint64_t frames = piece.size() / spec_.channels;
    const auto offset = seek == PA_SEEK_ABSOLUTE ? static_cast<std::int64_t>(written_ * frame_bytes) : 0;
    pa_stream_write(stream_, piece.data(), frames * frame_bytes, nullptr, offset, seek);
    written_ += frames;
}
