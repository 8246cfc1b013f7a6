#include "midi_event_queue.h"

void midi_event_queue::put(const queued_midi& item)
{
    ring_[(first_ + size_) % capacity] = item;
    ++size_;
}

bool midi_event_queue::push(const queued_midi& item)
{
    std::scoped_lock held(lock_);
    const std::size_t source = item.source < max_sources ? item.source : max_sources - 1;
    const bool owes_reset = to_reset_.test(source);
    if (size_ + (owes_reset ? 2 : 1) > capacity) {
        ++lost_;
        to_reset_.set(source);
        return false;
    }
    if (owes_reset) {
        put({queued_midi::what::source_reset, item.source, {}});
        to_reset_.reset(source);
    }
    put(item);
    return true;
}

std::uint64_t midi_event_queue::lost() const
{
    std::scoped_lock held(lock_);
    return lost_;
}
