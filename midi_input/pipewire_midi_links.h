#pragma once
// Links every MIDI source in the PipeWire graph to the player's MIDI input
// port, as pw-link does, so that a keyboard plays without a patchbay: at
// start and whenever a source appears. A source is an output port of
// format "8 bit raw midi" (a keyboard's Midi/Bridge node, a sequencer's
// output); with names given, only those of nodes whose name or
// description contains one. A port already linked to ours (the session
// manager links a source that names us as its target) is left alone.
// A link to the port that goes (its source unplugged or ended, or
// unlinked) ends every note the port's sources held: they arrive merged,
// so the queue hears that source 0 went. Runs on the PipeWire loop's
// thread, from the registry's events.
#include "midi_event_queue.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct pw_core;
struct pw_registry;
struct pw_proxy;
struct spa_dict;
struct spa_hook;

class pipewire_midi_links {
public:
    pipewire_midi_links(midi_event_queue& queue, std::vector<std::string> from)
        : queue_(queue), from_(std::move(from))
    {
    }
    ~pipewire_midi_links() { stop(); }
    pipewire_midi_links(const pipewire_midi_links&) = delete;
    pipewire_midi_links& operator=(const pipewire_midi_links&) = delete;

    // Watches the graph through the core, linking to the input port of the
    // node `own_node`. Under the loop's lock.
    bool start(pw_core* core, std::uint32_t own_node);
    // Drops the links it made. Under the loop's lock, or with the loop
    // stopped.
    void stop();

private:
    friend struct pipewire_midi_link_callbacks;

    struct node_names {
        std::string name;
        std::string description;
    };
    struct midi_port {
        std::uint32_t node;
        bool output;
    };

    void on_global(std::uint32_t id, const char* type, const spa_dict* props);
    void on_global_removed(std::uint32_t id);
    bool wanted(std::uint32_t node) const;
    // Links every wanted source port not yet linked to the input port.
    void link_sources();

    midi_event_queue& queue_;
    std::vector<std::string> from_;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    spa_hook* registry_listener_ = nullptr;
    std::uint32_t own_node_ = 0;
    std::uint32_t input_port_ = 0;
    bool has_input_port_ = false;
    std::map<std::uint32_t, node_names> nodes_;
    std::map<std::uint32_t, midi_port> ports_;
    // Link id: (output port, input port).
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> links_;
    // The output ports linked by us: their link's proxy.
    std::map<std::uint32_t, pw_proxy*> made_;
};
