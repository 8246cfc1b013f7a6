/*
 * Two policies pick a buffering size in frames between a smallest and a largest, starting at the
 * smallest and never moving while pinned or before a settle time set by started() or by the last
 * change. buffering_steps doubles on a gap and halves after a calm stretch. quantum_steps keeps a
 * window of recent stalls and moves to the second-largest need among them, so one stall alone
 * never picks the size.
 */
#include "buffering_steps.h"

#include <algorithm>
#include <utility>

buffering_steps::buffering_steps(std::uint32_t smallest, std::uint32_t largest, bool pinned)
    : smallest_(smallest), largest_(std::max(smallest, largest)), pinned_(pinned), frames_(smallest)
{
}

void buffering_steps::started(clock::time_point now)
{
    last_event_ = now;
    settled_ = now + start_settle;
}

bool buffering_steps::after_gap(clock::time_point now, std::uint32_t covering)
{
    last_event_ = now;
    if (pinned_ || now < settled_ || frames_ == largest_)
        return false;
    // Doubles at least once, then until it covers the gap: from 256 with covering 1000 it goes
    // 512, then 1024, capped at largest.
    do
        frames_ = std::min(frames_ * 2, largest_);
    while (frames_ < covering && frames_ < largest_);
    settled_ = now + settle;
    return true;
}

bool buffering_steps::after_calm(clock::time_point now)
{
    if (pinned_ || frames_ == smallest_ || now - last_event_ < calm)
        return false;
    frames_ = std::max(frames_ / 2, smallest_);
    // Counts the halving as an event, so each further halving waits another full calm.
    last_event_ = now;
    return true;
}

quantum_steps::quantum_steps(std::uint32_t smallest, std::uint32_t largest, bool pinned)
    : smallest_(smallest), largest_(std::max(smallest, largest)), pinned_(pinned), frames_(smallest)
{
}

void quantum_steps::started(clock::time_point now)
{
    settled_ = now + start_settle;
    held_ = settled_;
    count_ = 0;
}

std::uint32_t quantum_steps::holding(std::uint32_t late_frames) const
{
    // Tries smallest, then doubles up to largest, returning the first whose headroom_percent share
    // holds late_frames, or 0 when even largest does not.
    for (std::uint32_t frames = smallest_;; frames = std::min(frames * 2, largest_)) {
        if (std::uint64_t{late_frames} * 100 <= std::uint64_t{frames} * headroom_percent)
            return frames;
        if (frames == largest_)
            return 0;
    }
}

void quantum_steps::forget_before(clock::time_point since)
{
    std::size_t old = 0;
    // Stalls are appended in time order, so the old ones are a prefix.
    while (old < count_ && stalls_[old].last < since)
        ++old;
    std::copy(stalls_.begin() + static_cast<std::ptrdiff_t>(old), stalls_.begin() + static_cast<std::ptrdiff_t>(count_),
              stalls_.begin());
    count_ -= old;
}

void quantum_steps::note(clock::time_point now, std::uint32_t needs, bool heard)
{
    if (count_ > 0 && now - stalls_[count_ - 1].last < stall_join) {
        stall& latest = stalls_[count_ - 1];
        latest.last = now;
        latest.needs = std::max(latest.needs, needs);
        latest.heard = latest.heard || heard;
        return;
    }
    if (count_ == stalls_.size())
        forget_before(stalls_[0].last + std::chrono::nanoseconds(1));
    stalls_[count_++] = {now, now, needs, heard};
}

std::uint32_t quantum_steps::wanted() const
{
    std::uint32_t most = smallest_, next = smallest_;
    for (std::size_t i = 0; i < count_; ++i) {
        // Keeps the two largest needs, duplicates counted: needs 1024 and 512 give 512; needs 512
        // and 512 give 512.
        if (stalls_[i].needs > most)
            next = std::exchange(most, stalls_[i].needs);
        else
            next = std::max(next, stalls_[i].needs);
    }
    return next;
}

void quantum_steps::change(clock::time_point now, std::uint32_t frames)
{
    frames_ = frames;
    settled_ = now + change_settle;
    held_ = now + calm;
}

bool quantum_steps::after_gap(clock::time_point now, std::uint32_t late_frames)
{
    if (pinned_ || now < settled_)
        return false;
    // Heard, so it needs more than the quantum it met, however it measured;
    // one no quantum holds asks for none.
    const std::uint32_t needs = holding(late_frames);
    note(now, needs == 0 ? smallest_ : std::max(needs, std::min(frames_ * 2, largest_)), true);
    forget_before(now - window);
    // Each gap pushes back any step down by calm.
    held_ = std::max(held_, now + calm);
    int heard = 0;
    for (std::size_t i = 0; i < count_; ++i)
        heard += stalls_[i].heard;
    const std::uint32_t frames = wanted();
    // Only enough heard stalls in the window step up.
    if (heard < heard_to_step || frames <= frames_)
        return false;
    change(now, frames);
    return true;
}

bool quantum_steps::after_lateness(clock::time_point now, std::uint32_t late_frames)
{
    if (pinned_ || now < settled_)
        return false;
    if (const std::uint32_t needs = holding(late_frames); needs > smallest_)
        note(now, needs, false);
    forget_before(now - window);
    const std::uint32_t frames = wanted();
    // Steps down only once calm has passed since the last gap or change.
    if (now < held_ || frames >= frames_)
        return false;
    change(now, frames);
    return true;
}
