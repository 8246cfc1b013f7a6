// The queue between a receiving thread and the main thread, with both
// running at once (run under ThreadSanitizer too).
#include "midi_event_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The receiving thread pushes each event through `pushes(item)` until it
// is taken; the main thread drains meanwhile and must see all, in order.
template <typename Pushes>
void hands_every_event_over_in_order(midi_event_queue& queue, Pushes pushes)
{
    constexpr int count = 20000;
    std::atomic<bool> done{false};
    std::thread receiving([&] {
        for (int i = 0; i < count;) {
            const midi_event event{midi_event_kind::note_on, 0, static_cast<std::uint8_t>(i % 128),
                                   static_cast<std::uint8_t>(i / 128 % 128)};
            if (pushes(queued_midi{queued_midi::what::event, 0, event}))
                ++i;
            else
                std::this_thread::yield();
        }
        done = true;
    });
    int next = 0;
    bool in_order = true;
    const auto take = [&](const queued_midi& item) {
        if (item.kind != queued_midi::what::event)
            return;
        in_order = in_order && item.event.number == next % 128 && item.event.value == next / 128 % 128;
        ++next;
    };
    while (!done.load())
        queue.drain(take);
    receiving.join();
    queue.drain(take);
    EXPECT_TRUE(in_order);
    EXPECT_EQ(next, count);
}

TEST(MidiEventQueue, HandsEveryEventOverInOrderWhileBothThreadsRun)
{
    midi_event_queue queue;
    hands_every_event_over_in_order(queue, [&queue](const queued_midi& item) { return queue.push(item); });
}

// A realtime thread's try_push, which gives up at once while the main
// thread holds the lock or the queue is full (the event is offered again).
TEST(MidiEventQueue, TryPushHandsEveryEventOverInOrderWhileBothThreadsRun)
{
    midi_event_queue queue;
    hands_every_event_over_in_order(queue, [&queue](const queued_midi& item) {
        return queue.try_push(std::span(&item, 1));
    });
}

}  // namespace
