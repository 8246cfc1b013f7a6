/* When a PipeWire sink starts to play each tone, seen from the sink itself:
 * captures the sink's monitor on the graph's realtime thread and prints
 *   onset: NANOSECONDS
 * for each tone that starts after at least 20 ms below a quiet level, in
 * CLOCK_MONOTONIC nanoseconds: the start of the graph cycle in which the
 * sink takes the first of it, plus the tone's offset in that cycle. A sink
 * that drives the graph takes at the start of each cycle what its clients
 * rendered in the one before; a sound card's own buffer would come on top.
 * This counts every buffer between a client and the sink, whatever the
 * client reports about itself.
 * With a file name it records the monitor there too, mono s16le at
 * 48 kHz, through a ring that the main loop empties; whatever it misses
 * (a cycle whose position does not follow on from the last one's, as when
 * this process was not run in time, or a full ring) it reports as
 *   lost: FIRST_FRAME END_FRAME FRAMES
 * with the recorded frames it lies between and how many frames were lost.
 *   monitor_onsets SINK_NAME [RAW_FILE]  (until SIGINT or SIGTERM) */
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>

enum { rate = 48000, onset_level = 1000, silence_frames = rate / 50, ring_frames = 1 << 20 };

struct probe {
    struct pw_main_loop* loop;
    struct pw_stream* stream;
    struct spa_io_position* position;
    long quiet_run;  // frames since the last one at onset_level or above
    FILE* raw;
    int16_t ring[ring_frames];
    _Atomic uint64_t written, saved;  // frames put in the ring, and taken out to the file
    uint64_t next_position;           // the clock position the next cycle should have; 0 before the first
};

static void report_lost(uint64_t at, uint64_t frames)
{
    printf("lost: %llu %llu %llu\n", (unsigned long long)at, (unsigned long long)at, (unsigned long long)frames);
    fflush(stdout);
}

/* On the realtime thread: the samples into the ring, and what is missed. */
static void keep(struct probe* probe, const struct spa_io_clock* clock, const int16_t* samples, uint32_t frames)
{
    const uint64_t written = atomic_load(&probe->written);
    if (probe->next_position != 0 && clock->position > probe->next_position)
        report_lost(written, clock->position - probe->next_position);
    probe->next_position = clock->position + frames;
    const uint64_t room = ring_frames - (written - atomic_load(&probe->saved));
    if (frames > room) {
        report_lost(written, frames);
        return;
    }
    for (uint32_t i = 0; i < frames; ++i)
        probe->ring[(written + i) % ring_frames] = samples[i];
    atomic_store(&probe->written, written + frames);
}

static void save(void* data, uint64_t expirations)
{
    (void)expirations;
    struct probe* probe = data;
    const uint64_t written = atomic_load(&probe->written);
    for (uint64_t at = atomic_load(&probe->saved); at < written;) {
        const uint64_t end = written - at < ring_frames - at % ring_frames ? written : at + ring_frames - at % ring_frames;
        fwrite(&probe->ring[at % ring_frames], sizeof(int16_t), end - at, probe->raw);
        at = end;
    }
    fflush(probe->raw);
    atomic_store(&probe->saved, written);
}

static void on_io_changed(void* data, uint32_t id, void* area, uint32_t size)
{
    struct probe* probe = data;
    if (id == SPA_IO_Position)
        probe->position = area != NULL && size >= sizeof(struct spa_io_position) ? area : NULL;
}

static void on_process(void* data)
{
    struct probe* probe = data;
    struct pw_buffer* buffer = pw_stream_dequeue_buffer(probe->stream);
    if (buffer == NULL)
        return;
    const struct spa_data* d = &buffer->buffer->datas[0];
    const struct spa_io_clock* clock = probe->position != NULL ? &probe->position->clock : NULL;
    if (d->data != NULL && d->chunk != NULL && clock != NULL && clock->rate.denom != 0) {
        const int16_t* samples = (const int16_t*)((const char*)d->data + d->chunk->offset);
        const uint32_t frames = d->chunk->size / sizeof(int16_t);
        if (probe->raw != NULL)
            keep(probe, clock, samples, frames);
        for (uint32_t i = 0; i < frames; ++i) {
            if (abs(samples[i]) < onset_level) {
                probe->quiet_run += probe->quiet_run < silence_frames;
                continue;
            }
            if (probe->quiet_run >= silence_frames) {
                const uint64_t offset_ns = (uint64_t)i * SPA_NSEC_PER_SEC * clock->rate.num / clock->rate.denom;
                printf("onset: %llu\n", (unsigned long long)(clock->nsec + offset_ns));
                fflush(stdout);
            }
            probe->quiet_run = 0;
        }
    }
    pw_stream_queue_buffer(probe->stream, buffer);
}

static void on_quit(void* data, int signal)
{
    (void)signal;
    pw_main_loop_quit(((struct probe*)data)->loop);
}

static const struct pw_stream_events events = {
    PW_VERSION_STREAM_EVENTS, .io_changed = on_io_changed, .process = on_process,
};

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3)
        return fprintf(stderr, "usage: monitor_onsets SINK_NAME [RAW_FILE]\n"), 2;
    pw_init(&argc, &argv);
    static struct probe probe = {.quiet_run = silence_frames};
    if (argc == 3 && (probe.raw = fopen(argv[2], "wb")) == NULL)
        return perror(argv[2]), 1;
    probe.loop = pw_main_loop_new(NULL);
    if (probe.loop == NULL)
        return fprintf(stderr, "monitor_onsets: no main loop\n"), 1;
    if (probe.raw != NULL) {
        struct spa_source* saver = pw_loop_add_timer(pw_main_loop_get_loop(probe.loop), save, &probe);
        struct timespec period = {0, 10000000};
        pw_loop_update_timer(pw_main_loop_get_loop(probe.loop), saver, &period, &period, false);
    }
    pw_loop_add_signal(pw_main_loop_get_loop(probe.loop), SIGINT, on_quit, &probe);
    pw_loop_add_signal(pw_main_loop_get_loop(probe.loop), SIGTERM, on_quit, &probe);
    // A quantum this long never makes the graph's quantum smaller.
    probe.stream = pw_stream_new_simple(
        pw_main_loop_get_loop(probe.loop), "onset-probe",
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Music",
                          PW_KEY_STREAM_CAPTURE_SINK, "true", PW_KEY_TARGET_OBJECT, argv[1], PW_KEY_NODE_LATENCY,
                          "4096/48000", NULL),
        &events, &probe);
    uint8_t pod[256];
    struct spa_pod_builder builder = SPA_POD_BUILDER_INIT(pod, sizeof pod);
    struct spa_audio_info_raw format = {.format = SPA_AUDIO_FORMAT_S16, .rate = rate, .channels = 1,
                                        .position = {SPA_AUDIO_CHANNEL_MONO}};
    const struct spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
    if (probe.stream == NULL ||
        pw_stream_connect(probe.stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                          PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS, params,
                          1) < 0)
        return fprintf(stderr, "monitor_onsets: cannot capture %s\n", argv[1]), 1;
    pw_main_loop_run(probe.loop);
    pw_stream_destroy(probe.stream);
    if (probe.raw != NULL) {
        save(&probe, 0);
        fclose(probe.raw);
    }
    pw_main_loop_destroy(probe.loop);
    pw_deinit();
    return 0;
}
