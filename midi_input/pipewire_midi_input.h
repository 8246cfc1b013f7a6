#pragma once
// MIDI input through PipeWire: a node of its own, "vellicor-midi" (media
// class Stream/Input/Midi), with one input port of format "8 bit raw midi",
// apart from the audio output's stream. Its process callback, on
// PipeWire's data thread, reads each cycle's sequence of MIDI controls, in
// offset order, through a parser into the queue; the main thread starts
// each note when it takes it, not yet at its frame in the cycle. Sources
// linked to the port arrive
// merged, in offset order; all count as one source here. The data thread
// only tries the queue's lock, keeping the events for its next cycle while
// the main thread holds it. The node links the graph's MIDI
// sources to its port itself (pipewire_midi_links). A link to the port
// that goes, or the node's connection lost, ends every note the node's
// sources held; after a lost connection (PipeWire restarted) the node is
// made again.
#include "midi_event_queue.h"
#include "midi_parser.h"
#include "pipewire_midi_links.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct pw_thread_loop;
struct pw_filter;
struct spa_source;

class pipewire_midi_input {
public:
    static constexpr const char* node_name = "vellicor-midi";

    // Links the sources whose node name or description contains one of
    // `from`, or all of them when it is empty.
    explicit pipewire_midi_input(midi_event_queue& queue, std::vector<std::string> from = {})
        : queue_(queue), links_(queue, std::move(from))
    {
    }
    ~pipewire_midi_input() { stop(); }
    pipewire_midi_input(const pipewire_midi_input&) = delete;
    pipewire_midi_input& operator=(const pipewire_midi_input&) = delete;

    // Connects the node; false, with the reason in `why`, when PipeWire
    // does not answer.
    bool start(std::string& why);
    void stop();

private:
    friend struct pipewire_midi_callbacks;

    bool connect();
    void disconnect();
    void reconnect_soon();
    void reconnect();
    void keep(const queued_midi& item);

    midi_event_queue& queue_;
    // The data thread's, but for a reconnect, which comes after it ended.
    midi_parser parser_;
    std::array<queued_midi, 256> pending_{};
    std::size_t pending_count_ = 0;
    pw_thread_loop* loop_ = nullptr;
    pw_filter* filter_ = nullptr;
    void* port_ = nullptr;
    pipewire_midi_links links_;
    spa_source* reconnect_timer_ = nullptr;
    // Under the loop's lock.
    bool connected_ = false;
    bool failed_ = false;
    bool linking_ = false;
    // Connected once: a connection lost after it is made again.
    bool started_ = false;
};
