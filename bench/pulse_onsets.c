/* When a PulseAudio sink plays each tone, from the sink's own clock:
 * records the sink's monitor and prints
 *   onset: NANOSECONDS
 * for each tone that starts after at least 20 ms below a quiet level, in
 * CLOCK_MONOTONIC nanoseconds: the time the sink plays the tone's first
 * sample. A monitor gets the sink's audio as the sink renders it, ahead
 * of playing it by the sink's latency, and holds it back by the sink's
 * rewind limit before handing it on, so what it hands on is what is
 * played, rewrites included. After each piece read, the stream's timing
 * is asked for; the answer maps the server's write index to the time its
 * byte plays:
 *   played(byte) = timestamp + sink_usec - source_usec + (byte - write_index) / byte rate
 * (sink_usec is the sink's latency, source_usec what the monitor and the
 * server hold on the way). The null sink's clock is the system clock, so
 * one mapping holds for the whole run. Single answers stray from it by a
 * block of the sink, either way (one asked just as the sink renders sees
 * the sink's latency and the monitor's index apart), so the median of
 * the recent answers is taken. Only the server's word that it dropped
 * data (an overflow of the stream, or a hole in it) breaks the mapping: a
 * line
 *   lost: FIRST_FRAME END_FRAME FRAMES
 * says where in the recording, with 0 frames for an overflow, whose size
 * the server does not tell; the mapping is then taken afresh. A hole is
 * recorded as silence. With a file name the samples go there too, mono
 * s16le at 48 kHz, as parec writes them.
 *   pulse_onsets SINK_NAME [RAW_FILE]  (until SIGINT or SIGTERM) */
#include <pulse/pulseaudio.h>

#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { rate = 48000, frame_bytes = 2, onset_level = 1000, silence_frames = rate / 50, max_pending = 64,
       settling_answers = 3, kept_answers = 101 };

struct recorder {
    pa_mainloop* loop;
    pa_stream* stream;
    FILE* raw;
    const char* source;
    int64_t read_bytes;         // bytes taken from the stream so far
    long quiet_run;             // frames since the last one at onset_level or above
    struct onset {
        int64_t byte;
        int answers;  // timing answers since it was found
    } pending[max_pending];
    int pending_count;
    int asking;                 // a timing request is on its way
    int64_t origin_ns;          // when byte 0 plays, from the recent answers; 0 before one
    int64_t answers[kept_answers];  // what each recent answer put origin_ns at, in turn
    int answer_count;
    int64_t realtime_to_monotonic_ns;
};

static int64_t clock_ns(clockid_t clock)
{
    struct timespec now;
    clock_gettime(clock, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

/* The timing info's timestamp is wall-clock time; the offset to the
 * monotonic clock, from the closest of a few readings. */
static int64_t realtime_to_monotonic(void)
{
    int64_t best = 0, best_span = INT64_MAX;
    for (int i = 0; i < 5; ++i) {
        const int64_t before = clock_ns(CLOCK_MONOTONIC), real = clock_ns(CLOCK_REALTIME),
                      after = clock_ns(CLOCK_MONOTONIC);
        if (after - before < best_span) {
            best_span = after - before;
            best = before + (after - before) / 2 - real;
        }
    }
    return best;
}

static int64_t bytes_to_ns(int64_t bytes)
{
    return bytes * 1000000000 / (rate * frame_bytes);
}

/* Prints the onsets that have seen enough answers, those before byte
 * `before` only. */
static void print_onsets(struct recorder* r, int64_t before)
{
    int kept = 0;
    for (int i = 0; i < r->pending_count; ++i) {
        struct onset* o = &r->pending[i];
        if (o->answers >= settling_answers && o->byte < before)
            printf("onset: %lld\n", (long long)(r->origin_ns + bytes_to_ns(o->byte)));
        else
            r->pending[kept++] = *o;
    }
    r->pending_count = kept;
}

static int earlier(const void* a, const void* b)
{
    const int64_t x = *(const int64_t*)a, y = *(const int64_t*)b;
    return (x > y) - (x < y);
}

static void take_answer(struct recorder* r, int64_t origin)
{
    r->answers[r->answer_count++ % kept_answers] = origin;
    const int count = r->answer_count < kept_answers ? r->answer_count : kept_answers;
    int64_t sorted[kept_answers];
    memcpy(sorted, r->answers, sizeof sorted[0] * (size_t)count);
    qsort(sorted, (size_t)count, sizeof sorted[0], earlier);
    r->origin_ns = sorted[count / 2];
}

static void on_timing(pa_stream* stream, int success, void* userdata)
{
    struct recorder* r = userdata;
    r->asking = 0;
    const pa_timing_info* info = success ? pa_stream_get_timing_info(stream) : NULL;
    if (info == NULL || info->write_index_corrupt)
        return;
    const int64_t stamp_ns = (int64_t)info->timestamp.tv_sec * 1000000000 + (int64_t)info->timestamp.tv_usec * 1000 +
                             r->realtime_to_monotonic_ns;
    const int64_t origin = stamp_ns + ((int64_t)info->sink_usec - (int64_t)info->source_usec) * 1000 -
                           bytes_to_ns(info->write_index);
    for (int i = 0; i < r->pending_count; ++i)
        r->pending[i].answers += r->pending[i].answers < settling_answers;
    take_answer(r, origin);
    print_onsets(r, INT64_MAX);
    fflush(stdout);
}

static void scan(struct recorder* r, const int16_t* samples, size_t frames)
{
    for (size_t i = 0; i < frames; ++i) {
        if (abs(samples[i]) < onset_level) {
            r->quiet_run += r->quiet_run < silence_frames;
            continue;
        }
        if (r->quiet_run >= silence_frames && r->pending_count < max_pending)
            r->pending[r->pending_count++] = (struct onset){r->read_bytes + (int64_t)i * frame_bytes, 0};
        r->quiet_run = 0;
    }
}

/* The server dropped data the recorder did not take in time: the onsets
 * found so far keep the mapping they had, later ones get a new one. */
static void on_overflow(pa_stream* stream, void* userdata)
{
    (void)stream;
    struct recorder* r = userdata;
    for (int i = 0; i < r->pending_count; ++i)
        r->pending[i].answers = settling_answers;
    if (r->origin_ns != 0)
        print_onsets(r, INT64_MAX);
    r->pending_count = 0;
    r->origin_ns = 0;
    r->answer_count = 0;
    const long long at = (long long)(r->read_bytes / frame_bytes);
    printf("lost: %lld %lld 0\n", at, at);
    fflush(stdout);
}

static void on_read(pa_stream* stream, size_t length, void* userdata)
{
    (void)length;
    struct recorder* r = userdata;
    const void* data;
    size_t bytes;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
        if (data == NULL) {
            /* A hole the server left in the stream: silence in the file,
             * which keeps file and stream positions the same. */
            static const int16_t silence[rate / 100];
            for (size_t left = bytes; r->raw != NULL && left > 0;) {
                const size_t piece = left < sizeof silence ? left : sizeof silence;
                fwrite(silence, 1, piece, r->raw);
                left -= piece;
            }
            const long long at = (long long)(r->read_bytes / frame_bytes);
            printf("lost: %lld %lld %lld\n", at, at, (long long)(bytes / frame_bytes));
            fflush(stdout);
        } else {
            scan(r, data, bytes / frame_bytes);
            if (r->raw != NULL)
                fwrite(data, 1, bytes, r->raw);
        }
        r->read_bytes += (int64_t)bytes;
        pa_stream_drop(stream);
    }
    if (r->raw != NULL)
        fflush(r->raw);
    if (!r->asking) {
        pa_operation* asked = pa_stream_update_timing_info(stream, on_timing, r);
        if (asked != NULL) {
            r->asking = 1;
            pa_operation_unref(asked);
        }
    }
}

static void on_stream_state(pa_stream* stream, void* userdata)
{
    struct recorder* r = userdata;
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        fprintf(stderr, "pulse_onsets: cannot record %s\n", r->source);
        pa_mainloop_quit(r->loop, 1);
    }
}

static void on_context_state(pa_context* context, void* userdata)
{
    struct recorder* r = userdata;
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        const pa_sample_spec spec = {PA_SAMPLE_S16LE, rate, 1};
        // Pieces of 20 ms, as the monitor recordings of the tests take.
        const pa_buffer_attr attr = {(uint32_t)-1, (uint32_t)-1, (uint32_t)-1, (uint32_t)-1,
                                     rate / 50 * frame_bytes};
        r->stream = pa_stream_new(context, "monitor", &spec, NULL);
        if (r->stream == NULL) {
            pa_mainloop_quit(r->loop, 1);
            return;
        }
        pa_stream_set_state_callback(r->stream, on_stream_state, r);
        pa_stream_set_read_callback(r->stream, on_read, r);
        pa_stream_set_overflow_callback(r->stream, on_overflow, r);
        if (pa_stream_connect_record(r->stream, r->source, &attr, PA_STREAM_ADJUST_LATENCY) < 0)
            pa_mainloop_quit(r->loop, 1);
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        fprintf(stderr, "pulse_onsets: no server\n");
        pa_mainloop_quit(r->loop, 1);
        break;
    default:
        break;
    }
}

static void on_signal(pa_mainloop_api* api, pa_signal_event* event, int signal, void* userdata)
{
    (void)api, (void)event, (void)signal;
    pa_mainloop_quit(((struct recorder*)userdata)->loop, 0);
}

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3)
        return fprintf(stderr, "usage: pulse_onsets SINK_NAME [RAW_FILE]\n"), 2;
    char source[256];
    snprintf(source, sizeof source, "%s.monitor", argv[1]);
    struct recorder r = {.quiet_run = silence_frames, .source = source,
                         .realtime_to_monotonic_ns = realtime_to_monotonic()};
    if (argc == 3 && (r.raw = fopen(argv[2], "wb")) == NULL)
        return perror(argv[2]), 1;
    r.loop = pa_mainloop_new();
    pa_mainloop_api* api = pa_mainloop_get_api(r.loop);
    pa_signal_init(api);
    pa_signal_new(SIGINT, on_signal, &r);
    pa_signal_new(SIGTERM, on_signal, &r);
    pa_context* context = pa_context_new(api, "pulse_onsets");
    pa_context_set_state_callback(context, on_context_state, &r);
    if (pa_context_connect(context, NULL, PA_CONTEXT_NOAUTOSPAWN, NULL) < 0)
        return fprintf(stderr, "pulse_onsets: no server\n"), 1;
    int status = 0;
    pa_mainloop_run(r.loop, &status);
    // An end asked for is no failure.
    if (r.stream != NULL) {
        pa_stream_set_state_callback(r.stream, NULL, NULL);
        pa_stream_disconnect(r.stream);
        pa_stream_unref(r.stream);
    }
    pa_context_set_state_callback(context, NULL, NULL);
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_signal_done();
    pa_mainloop_free(r.loop);
    if (r.raw != NULL)
        fclose(r.raw);
    return status;
}
