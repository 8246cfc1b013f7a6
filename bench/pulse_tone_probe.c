/* Plays tones on a PulseAudio stream at times it works out from the
 * stream's own timing, to check pulse_onsets against: a 44.1 kHz stereo
 * stream, as the engine's, kept 2048 frames deep with silence. Every
 * 300 ms, after a first second, it asks for the stream's timing and then writes a 100 ms tone,
 * in turn
 *   seek    10 ms ahead of the playing point, with PA_SEEK_ABSOLUTE (the
 *           server rewinds the sink), or
 *   append  at the end of what is buffered;
 * and prints when the tone's first sample should play, in CLOCK_MONOTONIC
 * nanoseconds:
 *   expected: NANOSECONDS seek|append
 * The playing point at a timing answer is the read index less the sink's
 * latency in bytes; it moves on at the stream's rate from the answer's
 * timestamp.
 *   pulse_tone_probe TONES */
#define _GNU_SOURCE  // M_PI
#include <pulse/pulseaudio.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { rate = 44100, channels = 2, frame_bytes = 2 * channels, depth = 2048, tone_frames = rate / 10,
       ahead_frames = rate / 100 };
static const pa_usec_t interval = 300 * PA_USEC_PER_MSEC;

struct probe {
    pa_mainloop* loop;
    pa_stream* stream;
    int tones_left;
    int seek;  // whether the next tone is written ahead of the playing point
    int16_t tone[tone_frames * channels];
    int16_t silence[depth * channels];
};

static int64_t monotonic_ns(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

static int64_t realtime_ns(void)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

static int64_t bytes_to_ns(int64_t bytes)
{
    return bytes * 1000000000 / (rate * frame_bytes);
}

static void on_write(pa_stream* stream, size_t bytes, void* userdata)
{
    struct probe* p = userdata;
    while (bytes > 0) {
        const size_t piece = bytes < sizeof p->silence ? bytes : sizeof p->silence;
        pa_stream_write(stream, p->silence, piece, NULL, 0, PA_SEEK_RELATIVE);
        bytes -= piece;
    }
}

static void on_timing(pa_stream* stream, int success, void* userdata)
{
    struct probe* p = userdata;
    const pa_timing_info* info = success ? pa_stream_get_timing_info(stream) : NULL;
    if (info == NULL || info->read_index_corrupt || info->write_index_corrupt)
        return;
    const int64_t now_real = realtime_ns(), now = monotonic_ns();
    const int64_t stamp = (int64_t)info->timestamp.tv_sec * 1000000000 + (int64_t)info->timestamp.tv_usec * 1000;
    const int64_t sink_ns = (int64_t)info->sink_usec * 1000;
    if (p->seek) {
        const int64_t playing = info->read_index - (int64_t)pa_usec_to_bytes(info->sink_usec, pa_stream_get_sample_spec(stream)) +
                                (now_real - stamp) * rate / 1000000000 * frame_bytes;
        const int64_t offset = (playing / frame_bytes + ahead_frames) * frame_bytes;
        pa_stream_write(stream, p->tone, sizeof p->tone, NULL, offset, PA_SEEK_ABSOLUTE);
        printf("expected: %lld seek\n", (long long)(now - bytes_to_ns(playing) + bytes_to_ns(offset)));
    } else {
        printf("expected: %lld append\n",
               (long long)(now - (now_real - stamp) + sink_ns + bytes_to_ns(info->write_index - info->read_index)));
        pa_stream_write(stream, p->tone, sizeof p->tone, NULL, 0, PA_SEEK_RELATIVE);
    }
    fflush(stdout);
    p->seek = !p->seek;
}

static void on_timer(pa_mainloop_api* api, pa_time_event* event, const struct timeval* at, void* userdata)
{
    (void)at;
    struct probe* p = userdata;
    if (p->tones_left-- == 0) {
        pa_mainloop_quit(p->loop, 0);
        return;
    }
    pa_operation* asked = pa_stream_update_timing_info(p->stream, on_timing, p);
    if (asked != NULL)
        pa_operation_unref(asked);
    struct timeval next;
    api->time_restart(event, pa_timeval_add(pa_gettimeofday(&next), interval));
}

static void on_stream_state(pa_stream* stream, void* userdata)
{
    struct probe* p = userdata;
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        pa_mainloop_api* api = pa_mainloop_get_api(p->loop);
        struct timeval at;
        // The stream's first second, while the server settles its latency, is left out.
        api->time_new(api, pa_timeval_add(pa_gettimeofday(&at), PA_USEC_PER_SEC), on_timer, p);
    } else if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        pa_mainloop_quit(p->loop, 1);
    }
}

static void on_context_state(pa_context* context, void* userdata)
{
    struct probe* p = userdata;
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        const pa_sample_spec spec = {PA_SAMPLE_S16NE, rate, channels};
        const pa_buffer_attr attr = {(uint32_t)-1, depth * frame_bytes, (uint32_t)-1, depth / 4 * frame_bytes,
                                     (uint32_t)-1};
        p->stream = pa_stream_new(context, "probe", &spec, NULL);
        pa_stream_set_state_callback(p->stream, on_stream_state, p);
        pa_stream_set_write_callback(p->stream, on_write, p);
        if (pa_stream_connect_playback(p->stream, NULL, &attr, PA_STREAM_ADJUST_LATENCY, NULL, NULL) < 0)
            pa_mainloop_quit(p->loop, 1);
    } else if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        pa_mainloop_quit(p->loop, 1);
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return fprintf(stderr, "usage: pulse_tone_probe TONES\n"), 2;
    static struct probe p;
    p.tones_left = atoi(argv[1]);
    // A cosine: its first sample is at full level, so the onset is exact.
    for (int i = 0; i < tone_frames; ++i)
        for (int c = 0; c < channels; ++c)
            p.tone[i * channels + c] = (int16_t)(8000 * cos(2 * M_PI * 440 * i / rate));
    p.loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(p.loop), "pulse_tone_probe");
    pa_context_set_state_callback(context, on_context_state, &p);
    if (pa_context_connect(context, NULL, PA_CONTEXT_NOAUTOSPAWN, NULL) < 0)
        return fprintf(stderr, "pulse_tone_probe: no server\n"), 1;
    int status = 0;
    pa_mainloop_run(p.loop, &status);
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(p.loop);
    return status;
}
