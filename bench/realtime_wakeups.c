/* How late a realtime thread wakes on this machine: a SCHED_FIFO thread at
 * the render threads' priority sleeps to the start of each audio period
 * and notes how late it woke. A wake-up later than the server's headroom
 * is a gap whatever the client does.
 *   realtime_wakeups SECONDS FRAMES [-v]  (periods of FRAMES at 44,100 Hz)
 * A second line tells how the late wake-ups come in time, for each
 * quantum the PipeWire output may ask for: how many stalls outlast it
 * (late wake-ups less than a second apart make one stall), and the most of
 * them in any 15 s, the while within which the output lets one gap pass;
 * with -v, each stall outlasting the smallest quantum, when it began and
 * how late it woke at most. */
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int by_value(const void* a, const void* b)
{
    const long x = *(const long*)a, y = *(const long*)b;
    return (x > y) - (x < y);
}

enum { quanta = 4 };
static const long quantum_frames[quanta] = {128, 256, 512, 1024};
static const long stall_join_ns = 1000000000L, window_ns = 15000000000L;

int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 4 && argv[3][0] == '-' && argv[3][1] == 'v'))
        return fprintf(stderr, "usage: realtime_wakeups SECONDS FRAMES [-v]\n"), 2;
    const long period_ns = atol(argv[2]) * 1000000000L / 44100;
    const long count = (long)(atof(argv[1]) * 1e9 / period_ns);
    long* late = malloc(sizeof *late * (size_t)count);
    long* at = malloc(sizeof *at * (size_t)count);
    const struct sched_param param = {.sched_priority = 50};
    if (late == NULL || at == NULL || count < 1 || pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0)
        return fprintf(stderr, "realtime_wakeups: no realtime priority or no memory\n"), 1;
    struct timespec due, now;
    clock_gettime(CLOCK_MONOTONIC, &due);
    long over_period = 0;
    for (long i = 0; i < count; ++i) {
        due.tv_nsec += period_ns;
        due.tv_sec += due.tv_nsec / 1000000000L;
        due.tv_nsec %= 1000000000L;
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, NULL);
        clock_gettime(CLOCK_MONOTONIC, &now);
        late[i] = (now.tv_sec - due.tv_sec) * 1000000000L + (now.tv_nsec - due.tv_nsec);
        at[i] = i * period_ns;
        over_period += late[i] > period_ns;
    }
    if (argc == 4) {
        const long quantum_ns = quantum_frames[0] * 1000000000L / 44100;
        for (long i = 0, last = -stall_join_ns, worst = 0, began = 0; i <= count; ++i) {
            if (i < count && late[i] <= quantum_ns)
                continue;
            if (i == count || at[i] - last >= stall_join_ns) {
                if (worst > 0)
                    printf("stall at %.3f s: late by up to %.3f ms\n", began / 1e9, worst / 1e6);
                if (i == count)
                    break;
                began = at[i];
                worst = 0;
            }
            worst = late[i] > worst ? late[i] : worst;
            last = at[i];
        }
    }
    long* sorted = malloc(sizeof *sorted * (size_t)count);
    if (sorted == NULL)
        return fprintf(stderr, "realtime_wakeups: no memory\n"), 1;
    memcpy(sorted, late, sizeof *late * (size_t)count);
    qsort(sorted, (size_t)count, sizeof *sorted, by_value);
    printf("periods of %s frames, %ld wake-ups: late by %.3f ms (median), %.3f ms (99.9th), %.3f ms (max); "
           "%ld later than a whole period\n",
           argv[2], count, sorted[count / 2] / 1e6, sorted[count * 999 / 1000] / 1e6, sorted[count - 1] / 1e6,
           over_period);
    free(sorted);
    printf("stalls outlasting a quantum of");
    for (int q = 0; q < quanta; ++q) {
        const long quantum_ns = quantum_frames[q] * 1000000000L / 44100;
        long stalls = 0, most = 0, last = -stall_join_ns, starts[64], first = 0;
        for (long i = 0; i < count; ++i) {
            if (late[i] <= quantum_ns)
                continue;
            if (at[i] - last >= stall_join_ns) {
                starts[stalls % 64] = at[i];
                ++stalls;
                while (first < stalls - 64 || at[i] - starts[first % 64] > window_ns)
                    ++first;
                most = stalls - first > most ? stalls - first : most;
            }
            last = at[i];
        }
        printf("%s %ld frames: %ld (at most %ld in 15 s)", q ? ";" : "", quantum_frames[q], stalls, most);
    }
    printf("\n");
    free(at);
    free(late);
    return 0;
}
