/*
 * Keeps a mirror of the PipeWire registry and links wanted MIDI source ports to the player's own
 * MIDI input port. The maps hold nodes with their name and description, MIDI ports with their node
 * and direction, and links as (output port, input port) pairs. start adds a registry listener, and
 * each announced global reaches on_global through the static callbacks. on_global records the
 * object and, for nodes and ports, reruns link_sources. Removals erase the id from every map, tell
 * the queue when a link into our input goes, and destroy a link we made whose source port went.
 */
#include "pipewire_midi_links.h"

#include <pipewire/pipewire.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// A port counts as MIDI only when its format.dsp property equals this text exactly.
constexpr const char* midi_format = "8 bit raw midi";

// An empty string stands for a null dict and for a missing key alike, so callers compare without
// null checks.
std::string value_of(const spa_dict* props, const char* key)
{
    const char* value = props != nullptr ? spa_dict_lookup(props, key) : nullptr;
    return value != nullptr ? value : "";
}

// False only when the value is missing or empty; otherwise strtoul reads the leading decimal
// digits, so "42" gives 42.
bool number_of(const spa_dict* props, const char* key, std::uint32_t& number)
{
    const std::string text = value_of(props, key);
    if (text.empty())
        return false;
    number = static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    return true;
}

}  // namespace

// C-style trampolines: `data` is the `this` given to pw_registry_add_listener, and friendship lets
// them reach the private handlers.
struct pipewire_midi_link_callbacks {
    static void global(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                       const spa_dict* props)
    {
        static_cast<pipewire_midi_links*>(data)->on_global(id, type, props);
    }
    static void global_remove(void* data, std::uint32_t id)
    {
        static_cast<pipewire_midi_links*>(data)->on_global_removed(id);
    }
};

namespace {

// Built once; every field left unset stays null from the value-initialization, and the version
// tells PipeWire which fields are present.
const pw_registry_events registry_events = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = &pipewire_midi_link_callbacks::global;
    events.global_remove = &pipewire_midi_link_callbacks::global_remove;
    return events;
}();

}  // namespace

// core_ and own_node_ are set before the registry is requested, so events arriving after the
// listener is added can already tell which node is ours.
bool pipewire_midi_links::start(pw_core* core, std::uint32_t own_node)
{
    core_ = core;
    own_node_ = own_node;
    registry_ = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    if (registry_ == nullptr)
        return false;
    // The hook lives on the heap until stop deletes it.
    registry_listener_ = new spa_hook{};
    pw_registry_add_listener(registry_, registry_listener_, &registry_events, this);
    return true;
}

// With object.linger set to false, destroying a link's proxy also removes the link, so the links
// we made go first.
void pipewire_midi_links::stop()
{
    for (const auto& [port, proxy] : made_)
        pw_proxy_destroy(proxy);
    made_.clear();
    if (registry_ != nullptr) {
        // The listener is removed before the registry proxy goes, so no event reaches this object
        // afterwards.
        spa_hook_remove(registry_listener_);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    }
    // stop can run twice (explicitly, then from the destructor): the pointers are nulled and
    // deleting null does nothing.
    delete registry_listener_;
    registry_listener_ = nullptr;
    registry_ = nullptr;
    nodes_.clear();
    ports_.clear();
    links_.clear();
    has_input_port_ = false;
}

// Every node is kept, MIDI or not, so wanted can match names. A port needs a node id and the MIDI
// format, and links need both port ids. Any other type is ignored.
void pipewire_midi_links::on_global(std::uint32_t id, const char* type, const spa_dict* props)
{
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        nodes_[id] = {value_of(props, PW_KEY_NODE_NAME), value_of(props, PW_KEY_NODE_DESCRIPTION)};
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
        std::uint32_t node = 0;
        if (!number_of(props, PW_KEY_NODE_ID, node) || value_of(props, PW_KEY_FORMAT_DSP) != midi_format)
            return;
        const bool output = value_of(props, PW_KEY_PORT_DIRECTION) == "out";
        // When our node has several MIDI input ports, the last one announced becomes input_port_.
        if (node == own_node_ && !output) {
            input_port_ = id;
            has_input_port_ = true;
        }
        ports_[id] = {node, output};
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0) {
        std::uint32_t output = 0;
        std::uint32_t input = 0;
        if (number_of(props, PW_KEY_LINK_OUTPUT_PORT, output) && number_of(props, PW_KEY_LINK_INPUT_PORT, input))
            links_[id] = {output, input};
        // A new link never calls for another link, so link_sources is skipped here.
        return;
    } else {
        return;
    }
    // Reached for nodes and ports only. A node announced after its ports thereby lets wanted match
    // its names and link those ports.
    link_sources();
}

void pipewire_midi_links::on_global_removed(std::uint32_t id)
{
    // Checked before the erase below. All sources arrive merged on our one input port, so source 0
    // stands for all of them.
    if (const auto link = links_.find(id); link != links_.end() && has_input_port_ && link->second.second == input_port_)
        queue_.push({queued_midi::what::source_gone, 0, {}});
    nodes_.erase(id);
    links_.erase(id);
    ports_.erase(id);
    if (has_input_port_ && id == input_port_)
        has_input_port_ = false;
    // A source port that went takes its link with it.
    if (const auto made = made_.find(id); made != made_.end()) {
        pw_proxy_destroy(made->second);
        made_.erase(made);
    }
}

// Our own node is never wanted, so no loop is made. An empty filter wants every node. With a
// filter, a node not yet announced is refused, and any substring of its name or description
// matches: a filter of "Key" matches "USB Key MIDI".
bool pipewire_midi_links::wanted(std::uint32_t node) const
{
    if (node == own_node_)
        return false;
    if (from_.empty())
        return true;
    const auto names = nodes_.find(node);
    if (names == nodes_.end())
        return false;
    return std::any_of(from_.begin(), from_.end(), [&names](const std::string& part) {
        return names->second.name.find(part) != std::string::npos ||
               names->second.description.find(part) != std::string::npos;
    });
}

void pipewire_midi_links::link_sources()
{
    if (!has_input_port_)
        return;
    // made_ holds only links we created. The check below also skips a port that another client,
    // such as the session manager, already linked to ours.
    for (const auto& [id, port] : ports_) {
        if (!port.output || made_.contains(id) || !wanted(port.node))
            continue;
        const std::pair wanted_link{id, input_port_};
        const bool linked = std::any_of(links_.begin(), links_.end(),
                                        [&wanted_link](const auto& link) { return link.second == wanted_link; });
        if (linked)
            continue;
        const std::string output = std::to_string(id);
        const std::string input = std::to_string(input_port_);
        pw_properties* props = pw_properties_new(PW_KEY_LINK_OUTPUT_PORT, output.c_str(), PW_KEY_LINK_INPUT_PORT,
                                                 input.c_str(), PW_KEY_OBJECT_LINGER, "false", nullptr);
        auto* proxy = static_cast<pw_proxy*>(pw_core_create_object(core_, "link-factory", PW_TYPE_INTERFACE_Link,
                                                                   PW_VERSION_LINK, &props->dict, 0));
        pw_properties_free(props);
        // A failed creation is not recorded, so the next node or port event retries it.
        if (proxy != nullptr)
            made_[id] = proxy;
    }
}
