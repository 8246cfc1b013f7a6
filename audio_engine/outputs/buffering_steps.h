#pragma once
// How many frames an output buffers: buffering_steps for PulseAudio's
// stream on a sink that cannot rewind, quantum_steps for PipeWire's
// quantum. Both start at the least that plays a key soonest, since the
// right size depends on how late this machine wakes its realtime threads
// just now, which no constant knows; a size the user pinned never moves.
//
// buffering_steps doubles after each gap the output notices (more than
// once when the gap shows a longer stall), up to a ceiling, and halves
// again after a calm minute, never below the start.
#include <array>
#include <chrono>
#include <cstdint>

class buffering_steps {
public:
    using clock = std::chrono::steady_clock;

    // Gaps within this while after a step up belong to the stall that
    // caused it.
    static constexpr auto settle = std::chrono::seconds(1);
    // Gaps within this while after the start belong to the player's own
    // start-up: its window and graphics libraries load just after the
    // output starts, and the render thread then misses deadlines on a busy
    // machine, if ever.
    static constexpr auto start_settle = std::chrono::seconds(5);
    // A while without a gap after which the size steps down.
    static constexpr auto calm = std::chrono::seconds(60);

    buffering_steps(std::uint32_t smallest, std::uint32_t largest, bool pinned);

    std::uint32_t frames() const { return frames_; }
    bool pinned() const { return pinned_; }

    // The output started playing at `now`.
    void started(clock::time_point now);
    // The output missed a deadline at `now`; `covering`, where the output
    // could measure the stall, is the size that would have held across it.
    // The size doubles, and doubles again while still short of `covering`,
    // up to the ceiling: one long stall is one gap, not one per doubling.
    // True when the size grew.
    bool after_gap(clock::time_point now, std::uint32_t covering = 0);
    // True when the size halved: neither a gap nor a step for a calm while.
    bool after_calm(clock::time_point now);

private:
    const std::uint32_t smallest_;
    const std::uint32_t largest_;
    const bool pinned_;
    std::uint32_t frames_;
    clock::time_point last_event_{};  // the last gap, start or step
    clock::time_point settled_{};     // gaps before it step nothing
};

// quantum_steps: the PipeWire output's quantum. A gap costs a player one
// click; a larger quantum costs every key the time of it, for as long as
// it lasts. So the quantum is the smallest that would have held all but
// one of the stalls of the last `window`: it grows, at a gap, only when a
// second stall has come within that window, and only as far as the
// stalls' measured lateness needs; and it shrinks as soon as they age out
// of it, after a `calm` of seconds, to the smallest size the lateness seen
// since allows. Stalls are measured by the output itself on the stream's
// own clock: how long after the graph cycle began the process callback
// finished with its buffer (a cycle it missed altogether counts whole).
// A stall no quantum up to the largest holds gaps whatever the quantum,
// and asks for none. The thresholds rest on realtime_wakeups -v on the
// two-core VM of docs/sound-servers.md: late wake-ups came in stalls of
// up to a few hundred ms, between 3.5 and 79 s apart, at most three in
// any 15 s, half of them beyond what 1024 frames hold.
class quantum_steps {
public:
    using clock = std::chrono::steady_clock;

    // Gaps and lateness within this while after the start step nothing:
    // the stream connecting, the graph settling, and the player loading
    // its window and graphics libraries, which stalls a busy machine.
    static constexpr auto start_settle = std::chrono::seconds(5);
    // Nor within this while after a change of quantum, which the graph
    // takes at its next cycle and whose first cycles run off the old
    // timing.
    static constexpr auto change_settle = std::chrono::seconds(1);
    // Late cycles less than this apart are one stall: a virtual machine
    // descheduled, or a burst of interrupts, delays a run of cycles.
    static constexpr auto stall_join = std::chrono::seconds(1);
    // The while over which stalls are counted: one in it is let pass, a
    // second one heard steps up. A machine that stalls more often than
    // this gaps at most that often, four times a minute; one that stalls
    // every few seconds steps up after its second gap.
    static constexpr auto window = std::chrono::seconds(15);
    static constexpr int heard_to_step = 2;
    // A size stays at least this long after it was taken or last gapped.
    static constexpr auto calm = std::chrono::seconds(5);
    // A quantum holds a lateness of this share of its length: the graph
    // runs a quantum asked at 44,100 Hz rounded down to a power of two at
    // its own rate (at 48 kHz 92 % of it), and the sink takes the buffer a
    // little before the next cycle.
    static constexpr std::uint32_t headroom_percent = 80;

    quantum_steps(std::uint32_t smallest, std::uint32_t largest, bool pinned);

    std::uint32_t frames() const { return frames_; }
    bool pinned() const { return pinned_; }

    // The stream started playing at `now`.
    void started(clock::time_point now);
    // A cycle missed its deadline: the stream finished its buffer
    // `late_frames` after the cycle began, at the output's rate. True when
    // the quantum grew.
    bool after_gap(clock::time_point now, std::uint32_t late_frames);
    // The latest the stream finished a cycle since the last report, at
    // `now`, in frames after the cycle began; reported every second or so.
    // True when the quantum shrank.
    bool after_lateness(clock::time_point now, std::uint32_t late_frames);

private:
    struct stall {
        clock::time_point first, last;
        std::uint32_t needs;  // the quantum that holds it
        bool heard;           // a gap at the quantum it met
    };
    // The smallest quantum whose headroom holds `late_frames`; 0 when
    // even the largest does not: such a stall gaps whatever the quantum.
    std::uint32_t holding(std::uint32_t late_frames) const;
    void note(clock::time_point now, std::uint32_t needs, bool heard);
    void forget_before(clock::time_point since);
    // The smallest quantum that holds all stalls kept but one.
    std::uint32_t wanted() const;
    void change(clock::time_point now, std::uint32_t frames);

    const std::uint32_t smallest_;
    const std::uint32_t largest_;
    const bool pinned_;
    std::uint32_t frames_;
    clock::time_point settled_{};  // gaps and lateness before it are transients
    clock::time_point held_{};     // the quantum shrinks from here on
    // The stalls of the last window, oldest first; a window holds at most
    // one per stall_join.
    std::array<stall, 16> stalls_{};
    std::size_t count_ = 0;
};
