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
 * the mapping holds for the whole run; when it stays later by more than
 * a millisecond, the server dropped data, and a line
 *   lost: FIRST_FRAME END_FRAME FRAMES
 * says between which recorded frames (the write indices of the last
 * answer before the change and the first after it), and how many. A hole the server leaves in the stream is told the same
 * way, and recorded as silence. With a file name
 * the samples go there too, mono s16le at 48 kHz, as parec writes them.
 *   pulse_onsets SINK_NAME [RAW_FILE]  (until SIGINT or SIGTERM) */
#include <pulse/pulseaudio.h>

#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { rate = 48000, frame_bytes = 2, onset_level = 1000, silence_frames = rate / 50, max_pending = 64,
       settling_answers = 3 };
/* A rewind of the sink puts the mapping up to about 6 ms later for up to
 * about 100 ms, until the monitor has rendered again what it took back;
 * data lost puts it later for good. */
static const int64_t lost_threshold_ns = 1000000, lost_confirm_ns = 300000000;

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
    int64_t origin_ns;          // when byte 0 plays, from the last answer; 0 before one
    int64_t answered_bytes;     // the last answer's write index
    int raised;                 // whether the answers since raised_since_ns all put the mapping later
    int64_t raised_since_ns, raised_from, raised_to, raised_origin;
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
    if (r->origin_ns == 0 || origin < r->origin_ns + lost_threshold_ns) {
        /* Data the server has taken from the sink and not yet queued for
         * the stream is missing from its write index, and only puts the
         * mapping later: the earliest answer is the right one. */
        if (r->origin_ns == 0 || origin < r->origin_ns)
            r->origin_ns = origin;
        r->raised = 0;
    } else if (!r->raised) {
        r->raised = 1;
        r->raised_since_ns = stamp_ns;
        r->raised_from = r->answered_bytes;
        r->raised_to = info->write_index;
        r->raised_origin = origin;
    } else if (origin < r->raised_origin) {
        r->raised_origin = origin;
    }
    if (r->raised && stamp_ns - r->raised_since_ns >= lost_confirm_ns) {
        /* Later for good: the server dropped data after raised_from. */
        print_onsets(r, r->raised_from);
        printf("lost: %lld %lld %lld\n", (long long)(r->raised_from / frame_bytes),
               (long long)(r->raised_to / frame_bytes),
               (long long)((r->raised_origin - r->origin_ns) * rate / 1000000000));
        r->origin_ns = r->raised_origin;
        r->raised = 0;
    }
    r->answered_bytes = info->write_index;
    if (r->raised == 0)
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
