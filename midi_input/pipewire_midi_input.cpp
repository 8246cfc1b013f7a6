#include "pipewire_midi_input.h"

#include <pipewire/filter.h>
#include <pipewire/pipewire.h>
#include <spa/control/control.h>
#include <spa/pod/iter.h>

namespace {

constexpr int connect_timeout_s = 2;
// How soon after a lost connection the node is made again, and how often
// it tries while PipeWire is away.
constexpr long reconnect_interval_ms = 500;

}  // namespace

struct pipewire_midi_callbacks {
    // The loop's thread. A node that loses its connection (PipeWire
    // restarted) never comes back by itself: it is made again from the
    // timer, since a filter cannot be destroyed from its own events.
    static void state_changed(void* data, pw_filter_state, pw_filter_state state, const char* error)
    {
        auto& self = *static_cast<pipewire_midi_input*>(data);
        if (state == PW_FILTER_STATE_PAUSED || state == PW_FILTER_STATE_STREAMING) {
            self.connected_ = true;
            if (!self.linking_)
                self.linking_ = self.links_.start(pw_filter_get_core(self.filter_), pw_filter_get_node_id(self.filter_));
        }
        const bool lost = state == PW_FILTER_STATE_ERROR || (state == PW_FILTER_STATE_UNCONNECTED && error != nullptr);
        if (lost) {
            self.failed_ = true;
            if (self.started_)
                self.reconnect_soon();
        }
        pw_thread_loop_signal(self.loop_, false);
    }

    static void reconnect(void* data, std::uint64_t)
    {
        static_cast<pipewire_midi_input*>(data)->reconnect();
    }

    // The data thread: each MIDI control of the cycle's sequence.
    static void process(void* data, spa_io_position*)
    {
        auto& self = *static_cast<pipewire_midi_input*>(data);
        pw_buffer* buffer = pw_filter_dequeue_buffer(self.port_);
        if (buffer == nullptr)
            return;
        spa_data& chunk = buffer->buffer->datas[0];
        spa_pod* pod = chunk.data != nullptr ? static_cast<spa_pod*>(spa_pod_from_data(
                                                   chunk.data, chunk.maxsize, chunk.chunk->offset, chunk.chunk->size))
                                             : nullptr;
        if (pod != nullptr && spa_pod_is_sequence(pod)) {
            auto* sequence = reinterpret_cast<spa_pod_sequence*>(pod);
            spa_pod_control* control;
            SPA_POD_SEQUENCE_FOREACH(sequence, control)
            {
                if (control->type != SPA_CONTROL_Midi)
                    continue;
                const auto* bytes = static_cast<const std::uint8_t*>(SPA_POD_BODY(&control->value));
                const std::uint32_t size = SPA_POD_BODY_SIZE(&control->value);
                for (std::uint32_t i = 0; i < size; ++i) {
                    midi_event event;
                    if (self.parser_.feed(bytes[i], event))
                        self.keep({queued_midi::what::event, 0, event});
                }
            }
        }
        pw_filter_queue_buffer(self.port_, buffer);
        if (self.pending_count_ > 0 && self.queue_.try_push(std::span(self.pending_.data(), self.pending_count_)))
            self.pending_count_ = 0;
    }
};

namespace {

const pw_filter_events filter_events = [] {
    pw_filter_events events{};
    events.version = PW_VERSION_FILTER_EVENTS;
    events.state_changed = &pipewire_midi_callbacks::state_changed;
    events.process = &pipewire_midi_callbacks::process;
    return events;
}();

}  // namespace

bool pipewire_midi_input::start(std::string& why)
{
    pw_init(nullptr, nullptr);
    loop_ = pw_thread_loop_new("vellicor-midi", nullptr);
    if (loop_ == nullptr || pw_thread_loop_start(loop_) < 0) {
        why = "no PipeWire loop";
        stop();
        return false;
    }
    pw_thread_loop_lock(loop_);
    reconnect_timer_ = pw_loop_add_timer(pw_thread_loop_get_loop(loop_), &pipewire_midi_callbacks::reconnect, this);
    bool ok = reconnect_timer_ != nullptr && connect();
    if (ok) {
        timespec deadline;
        pw_thread_loop_get_time(loop_, &deadline, connect_timeout_s * SPA_NSEC_PER_SEC);
        while (!connected_ && !failed_)
            if (pw_thread_loop_timed_wait_full(loop_, &deadline) != 0)
                break;
        ok = connected_ && !failed_ && linking_;
    }
    started_ = ok;
    pw_thread_loop_unlock(loop_);
    if (!ok) {
        why = "PipeWire does not answer";
        stop();
    }
    return ok;
}

// Under the loop's lock: the node and its port, connecting.
bool pipewire_midi_input::connect()
{
    filter_ = pw_filter_new_simple(
        pw_thread_loop_get_loop(loop_), node_name,
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Midi", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "DSP",
                          PW_KEY_MEDIA_CLASS, "Stream/Input/Midi", PW_KEY_NODE_NAME, node_name,
                          PW_KEY_NODE_DESCRIPTION, "Vellicor MIDI input", nullptr),
        &filter_events, this);
    if (filter_ != nullptr)
        port_ = pw_filter_add_port(filter_, PW_DIRECTION_INPUT, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0,
                                   pw_properties_new(PW_KEY_FORMAT_DSP, "8 bit raw midi", PW_KEY_PORT_NAME, "input",
                                                     nullptr),
                                   nullptr, 0);
    return port_ != nullptr && pw_filter_connect(filter_, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0) == 0;
}

// Under the loop's lock: the node, its links and its data thread go.
void pipewire_midi_input::disconnect()
{
    links_.stop();
    linking_ = false;
    if (filter_ != nullptr)
        pw_filter_destroy(filter_);
    filter_ = nullptr;
    port_ = nullptr;
    connected_ = failed_ = false;
}

void pipewire_midi_input::reconnect_soon()
{
    timespec first{0, reconnect_interval_ms * 1000000L};
    pw_loop_update_timer(pw_thread_loop_get_loop(loop_), reconnect_timer_, &first, nullptr, false);
}

// The loop's thread, from the timer: the notes the lost node's sources
// held end, and a new node tries to connect, again and again until
// PipeWire answers.
void pipewire_midi_input::reconnect()
{
    disconnect();
    parser_.reset();
    pending_count_ = 0;
    queue_.push({queued_midi::what::source_gone, 0, {}});
    if (!connect())
        reconnect_soon();
}

// The data thread: an event waits here while the main thread holds the
// queue's lock. Should the lock stay held until this fills, the last room
// goes to a reset of the source, so that no note sticks, and later events
// are lost.
void pipewire_midi_input::keep(const queued_midi& item)
{
    if (pending_count_ + 1 < pending_.size())
        pending_[pending_count_++] = item;
    else if (pending_count_ + 1 == pending_.size())
        pending_[pending_count_++] = {queued_midi::what::source_reset, 0, {}};
}

void pipewire_midi_input::stop()
{
    if (loop_ == nullptr)
        return;
    pw_thread_loop_stop(loop_);
    disconnect();
    if (reconnect_timer_ != nullptr)
        pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), reconnect_timer_);
    reconnect_timer_ = nullptr;
    started_ = false;
    pw_thread_loop_destroy(loop_);
    loop_ = nullptr;
}
