#include "outputs/buffering_steps.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using clock_type = buffering_steps::clock;

const clock_type::time_point start = clock_type::now();
// Gaps from here on step: the start has settled.
const clock_type::time_point settled = start + buffering_steps::start_settle;

// The n-th of gaps each a settle-while apart, from `settled` on.
clock_type::time_point gap(int n)
{
    return settled + n * (buffering_steps::settle + 1ms);
}

buffering_steps started_steps(bool pinned = false)
{
    buffering_steps steps(128, 1024, pinned);
    steps.started(start);
    return steps;
}

TEST(BufferingSteps, GapsDoubleUpToTheCeilingOncePerSettleWhile)
{
    buffering_steps steps = started_steps();
    EXPECT_FALSE(steps.after_gap(settled - 1ms));  // the player starting up
    EXPECT_EQ(steps.frames(), 128u);
    EXPECT_TRUE(steps.after_gap(gap(0)));
    EXPECT_EQ(steps.frames(), 256u);
    EXPECT_FALSE(steps.after_gap(gap(0) + 500ms));  // the same stall
    EXPECT_EQ(steps.frames(), 256u);
    EXPECT_TRUE(steps.after_gap(gap(1)));
    EXPECT_TRUE(steps.after_gap(gap(2)));
    EXPECT_EQ(steps.frames(), 1024u);
    EXPECT_FALSE(steps.after_gap(gap(3)));
    EXPECT_EQ(steps.frames(), 1024u);
}

TEST(BufferingSteps, AMeasuredStallDoublesUntilCovered)
{
    buffering_steps steps = started_steps();
    EXPECT_TRUE(steps.after_gap(gap(0), 300));
    EXPECT_EQ(steps.frames(), 512u);
    EXPECT_TRUE(steps.after_gap(gap(1), 5000));
    EXPECT_EQ(steps.frames(), 1024u);
}

TEST(BufferingSteps, CalmHalvesOneStepPerCalmWhileDownToTheStart)
{
    buffering_steps steps = started_steps();
    steps.after_gap(gap(0));
    steps.after_gap(gap(1));
    ASSERT_EQ(steps.frames(), 512u);
    EXPECT_FALSE(steps.after_calm(gap(1) + buffering_steps::calm - 1ms));
    EXPECT_TRUE(steps.after_calm(gap(1) + buffering_steps::calm));
    EXPECT_EQ(steps.frames(), 256u);
    // A gap right after a step down steps up again, and restarts the calm while.
    const auto again = gap(1) + buffering_steps::calm + 100ms;
    EXPECT_TRUE(steps.after_gap(again));
    EXPECT_EQ(steps.frames(), 512u);
    EXPECT_FALSE(steps.after_calm(again + buffering_steps::calm - 1ms));
    EXPECT_TRUE(steps.after_calm(again + buffering_steps::calm));
    EXPECT_TRUE(steps.after_calm(again + 2 * buffering_steps::calm));
    EXPECT_EQ(steps.frames(), 128u);
    EXPECT_FALSE(steps.after_calm(again + 10 * buffering_steps::calm));
    EXPECT_EQ(steps.frames(), 128u);
}

TEST(BufferingSteps, PinnedNeverMoves)
{
    buffering_steps steps = started_steps(true);
    EXPECT_FALSE(steps.after_gap(gap(0), 5000));
    EXPECT_FALSE(steps.after_calm(gap(0) + 10 * buffering_steps::calm));
    EXPECT_EQ(steps.frames(), 128u);
}

// quantum_steps, fed as the PipeWire output feeds it: gaps as they come,
// and every half second the latest a cycle finished.
using quantum_clock = quantum_steps::clock;
using seconds_f = std::chrono::duration<double>;

// Frames at 44,100 Hz of a lateness in ms.
constexpr std::uint32_t late(double ms)
{
    return static_cast<std::uint32_t>(ms * 44.1);
}

struct stall_at {
    double seconds;  // after the start
    double late_ms;  // the latest a cycle of it finished
};

struct replayed {
    int gaps = 0;
    std::vector<std::pair<double, std::uint32_t>> steps;  // seconds, quantum
};

// Plays `stalls` to a stream started at 0 s, up to `until` s: a stall
// gaps where it outlasts the quantum of the moment; other cycles finish
// 0.2 ms after they begin.
replayed replay(quantum_steps& steps, const std::vector<stall_at>& stalls, double until)
{
    const auto at = [start = quantum_clock::now()](double s) {
        return start + std::chrono::duration_cast<quantum_clock::duration>(seconds_f(s));
    };
    replayed seen;
    steps.started(at(0));
    auto next = stalls.begin();
    for (double tick = 0.5; tick <= until; tick += 0.5) {
        std::uint32_t latest = late(0.2);
        for (; next != stalls.end() && next->seconds <= tick; ++next) {
            latest = std::max(latest, late(next->late_ms));
            if (late(next->late_ms) > steps.frames()) {
                ++seen.gaps;
                if (steps.after_gap(at(next->seconds), late(next->late_ms)))
                    seen.steps.emplace_back(next->seconds, steps.frames());
            }
        }
        if (steps.after_lateness(at(tick), latest))
            seen.steps.emplace_back(tick, steps.frames());
    }
    return seen;
}

using steps_seen = std::vector<std::pair<double, std::uint32_t>>;

TEST(QuantumSteps, StartUpAndQuantumChangesStepNothing)
{
    quantum_steps steps(128, 1024, false);
    // Gaps of the start-up, then two stalls at once that step up, and gaps
    // in the second after the change.
    const replayed seen = replay(steps, {{0.3, 40}, {1.2, 8}, {4.0, 8}, {6.0, 8}, {7.7, 8}, {8.0, 15}, {8.5, 15}}, 9);
    EXPECT_EQ(seen.steps, (steps_seen{{7.7, 512}}));
}

TEST(QuantumSteps, OneStallInTheWindowStepsNothingASecondAsFarAsTheyNeed)
{
    quantum_steps steps(128, 1024, false);
    // 4 ms needs 256 frames (5.8 ms), 6 ms 512: all but one held at 256.
    replayed seen = replay(steps, {{10, 4}, {30, 6}, {38, 4}}, 40);
    EXPECT_EQ(seen.gaps, 3);
    EXPECT_EQ(seen.steps, (steps_seen{{38, 256}}));
}

TEST(QuantumSteps, StallsNoQuantumHoldsStepNothing)
{
    quantum_steps steps(128, 1024, false);
    // Longer than the 23 ms of 1024 frames: a gap whatever the quantum.
    const replayed seen = replay(steps, {{10, 150}, {12, 40}, {14, 6}, {16, 90}}, 20);
    EXPECT_EQ(seen.gaps, 4);
    EXPECT_TRUE(seen.steps.empty());
}

TEST(QuantumSteps, ShrinksInSecondsOnceStallsStopToWhatTheLatenessAllows)
{
    quantum_steps steps(128, 1024, false);
    // A bad stretch: stalls every 3 s, which 1024 frames hold after two
    // gaps; 12 s after its last one, with cycles 3 ms late every 7 s, 256
    // frames; and 128 once those stop.
    std::vector<stall_at> stalls;
    for (double s = 10; s < 40; s += 3)
        stalls.push_back({s, 15});
    for (double s = 45; s < 80; s += 7)
        stalls.push_back({s, 3});
    const replayed seen = replay(steps, stalls, 90);
    EXPECT_EQ(seen.gaps, 2);
    EXPECT_EQ(seen.steps, (steps_seen{{13, 1024}, {49.5, 256}, {81.5, 128}}));
}

// realtime_wakeups 300 128 -v on a two-core VM with two compilers running:
// every stall outlasting 128 frames.
TEST(QuantumSteps, ARecordedBusyMachine)
{
    quantum_steps steps(128, 1024, false);
    const replayed seen = replay(steps,
                                 {{58.491, 3.150},
                                  {98.943, 151.174},
                                  {111.546, 5.558},
                                  {129.144, 28.616},
                                  {140.141, 5.415},
                                  {218.941, 127.350},
                                  {256.241, 37.775},
                                  {267.741, 13.556},
                                  {273.740, 8.800},
                                  {277.240, 6.693}},
                                 300);
    EXPECT_EQ(seen.gaps, 9);
    EXPECT_EQ(seen.steps, (steps_seen{{273.740, 512}, {289, 128}}));
}

TEST(QuantumSteps, PinnedNeverMoves)
{
    quantum_steps steps(128, 1024, true);
    EXPECT_TRUE(replay(steps, {{10, 8}, {11.5, 8}, {13, 8}}, 20).steps.empty());
    EXPECT_EQ(steps.frames(), 128u);
}

}  // namespace
