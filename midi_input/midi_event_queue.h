#pragma once
// Hands MIDI events from the thread that receives them (a WinMM callback,
// a PipeWire process callback) to the player's main thread, the only one
// that enters the player's code. Its memory is fixed. A realtime thread
// only tries its lock, never waiting for it. A flood that fills
// it loses events, but never a note's end: a source that lost any is
// reset (its notes end, its pedals lift, as when it goes away) at the
// point of the loss, once there is room again.
#include "midi_parser.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

struct queued_midi {
    enum class what : std::uint8_t { event, source_gone, source_reset };
    what kind;
    std::uint16_t source;
    midi_event event;  // for an event
};

class midi_event_queue {
public:
    static constexpr std::size_t capacity = 1024;
    static constexpr std::size_t max_sources = 64;

    // The receiving thread. False when the queue is full and the event is
    // lost (the source is then reset when there is room).
    bool push(const queued_midi& item);
    // A realtime thread, which must not wait: pushes the items in order as
    // push() does, if the lock is free at once and they all fit. False,
    // with none of them taken, while the main thread holds the lock or the
    // queue is full: the caller keeps them and tries again later.
    bool try_push(std::span<const queued_midi> items);

    // The main thread: hands each queued item to on_item(const queued_midi&)
    // in order, the queue's lock let go meanwhile.
    template <typename Handler>
    void drain(Handler&& on_item)
    {
        std::array<queued_midi, 64> taken;
        for (;;) {
            std::size_t count = 0;
            {
                std::scoped_lock held(lock_);
                for (; count < taken.size() && size_ > 0; ++count) {
                    taken[count] = ring_[first_];
                    first_ = (first_ + 1) % capacity;
                    --size_;
                }
            }
            if (count == 0)
                return;
            for (std::size_t i = 0; i < count; ++i)
                on_item(taken[i]);
        }
    }

    std::uint64_t lost() const;

private:
    void put(const queued_midi& item);
    bool push_locked(const queued_midi& item);

    mutable std::mutex lock_;
    std::array<queued_midi, capacity> ring_{};
    std::size_t first_ = 0;
    std::size_t size_ = 0;
    std::bitset<max_sources> to_reset_;
    std::uint64_t lost_ = 0;
};
