/*
 * A fixed ring of capacity items behind one mutex. push and try_push both go through push_locked,
 * which writes with put, while drain takes items from first_. An item that does not fit sets its
 * source's bit in to_reset_, and the next item of that source that fits goes in behind a
 * source_reset.
 */
#include "midi_event_queue.h"

void midi_event_queue::put(const queued_midi& item)
{
    // The write position wraps: with first_ 1020 and size_ 10, the item lands at 6.
    ring_[(first_ + size_) % capacity] = item;
    ++size_;
}

bool midi_event_queue::push(const queued_midi& item)
{
    std::scoped_lock held(lock_);
    return push_locked(item);
}

bool midi_event_queue::try_push(std::span<const queued_midi> items)
{
    std::unique_lock held(lock_, std::try_to_lock);
    // Room for the items and any resets owed before them.
    if (!held.owns_lock() || size_ + items.size() + to_reset_.count() > capacity)
        return false;
    for (const queued_midi& item : items)
        push_locked(item);
    return true;
}

bool midi_event_queue::push_locked(const queued_midi& item)
{
    // Sources past max_sources share the last bit.
    const std::size_t source = item.source < max_sources ? item.source : max_sources - 1;
    const bool owes_reset = to_reset_.test(source);
    // A reset that is owed needs a second place, so the reset and the item go in together or not
    // at all.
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
