#pragma once
// Keeps a PulseAudio stream's queue in step with the mix. On each change
// the mix hears of, it asks the server where the sink is playing, renders
// the mix again from just ahead of there and writes it over what is
// queued; the server rewinds the sink to play it. So a deep queue rides
// out stalls of the render thread, and a key is still heard at once.
#include "mix/voice_mixer.h"

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <span>

class pulse_rewriter final : private mix_change_listener {
public:
    pulse_rewriter() = default;
    ~pulse_rewriter() { stop(); }
    pulse_rewriter(const pulse_rewriter&) = delete;
    pulse_rewriter& operator=(const pulse_rewriter&) = delete;

    // A fresh stream: nothing written to it yet.
    void reset() { written_ = 0; }
    // The loop's thread: frames written to the stream in order.
    void wrote(std::uint64_t frames) { written_ += frames; }

    // Under the loop's lock, the stream ready: the mixer's changes wait
    // for rewrites from now on. False when the loop cannot watch for them.
    bool start(pa_threaded_mainloop* loop, pa_stream* stream, voice_mixer& mixer);
    // With the loop stopped: changes go to the head of the mix again.
    void stop();

private:
    void mix_changed() override;
    void ask_where_playing();
    // How far behind the stream's end to write, from fresh timing.
    std::uint64_t frames_back(const pa_timing_info& timing) const;
    void rewrite(std::uint64_t frames_back);
    std::span<std::int16_t> begin_piece(std::uint64_t frames);
    void write_piece(std::span<std::int16_t> piece, pa_seek_mode_t seek);

    static void on_wake(pa_mainloop_api* api, pa_io_event* event, int fd, pa_io_event_flags_t flags, void* self);
    static void on_timing(pa_stream* stream, int success, void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_stream* stream_ = nullptr;
    voice_mixer* mixer_ = nullptr;
    pa_sample_spec spec_{};  // the stream's: 16-bit samples
    int wake_fd_ = -1;  // written by the engine's thread
    pa_io_event* wake_event_ = nullptr;
    // The loop's thread from here on.
    std::uint64_t written_ = 0;
    bool asking_ = false;     // a timing update is under way
    bool ask_again_ = false;  // and a change came after it was asked
    bool active_ = false;
};
