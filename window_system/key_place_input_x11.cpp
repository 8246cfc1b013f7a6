// The places' keys read by X key code. Xlib converts each event it reads
// from the connection of freeglut's display through a routine per event
// type; ours follows Xlib's own for key presses and releases, takes those
// of the 39 places out before freeglut's loop sees them (a dead key would
// give freeglut nothing, Shift another character) and has them handled by
// a freeglut timer right after the events read. Xlib calls it in the
// middle of a read, where no Xlib request may be made: it only queues.
// The characters come from libxkbcommon's keymap of the server's keyboard.
#include "key_place_input.h"

#include "key_places.h"
#include "keycode_x11.h"
#include "xkb_places.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <bitset>
#include <deque>
#include <memory>
#include <string>

// XESetWireToEvent: after the C++ headers, as it defines min and max.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace {

using wire_to_event = Bool (*)(Display*, XEvent*, xEvent*);

// How often a held place is checked for a release that went elsewhere.
constexpr unsigned held_check_ms = 100;

struct keymap_deleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};

struct input {
    Display* display = nullptr;
    key_place_listener* listener = nullptr;
    int xkb_event_base = -1;
    std::array<wire_to_event, 128> previous{};
    // The key codes of the places, from the server's keymap.
    std::array<std::uint8_t, 256> place_of_code{};
    std::array<KeyCode, key_place_count> code_of_place{};
    // Events taken out of Xlib's queue, not yet handled.
    std::deque<XKeyEvent> queued;
    bool handling_scheduled = false;
    bool layout_changed = true;
    // The places whose press was delivered and not yet their release.
    std::bitset<key_place_count> held;
    bool checking_held = false;
    // The server's keymap as libxkbcommon compiled it, and the labels
    // under its current layout.
    std::unique_ptr<xkb_keymap, keymap_deleter> keymap;
    std::array<std::string, key_place_count> labels;
    bool labels_stale = true;
};

input& the_input()
{
    static input state;
    return state;
}

void handle_queued(int);
void check_held(int);

void schedule_handling(input& in)
{
    if (in.handling_scheduled)
        return;
    in.handling_scheduled = true;
    glutTimerFunc(0, handle_queued, 0);
}

Bool on_event_read(Display* display, XEvent* event, xEvent* wire)
{
    input& in = the_input();
    const int type = wire->u.u.type & 0x7F;
    if (!in.previous[type](display, event, wire))
        return False;
    if (display != in.display)
        return True;
    if ((event->type == KeyPress || event->type == KeyRelease) &&
        in.place_of_code[event->xkey.keycode] != no_place) {
        in.queued.push_back(event->xkey);
        schedule_handling(in);
        return False;
    }
    if (event->type == MappingNotify || (in.xkb_event_base >= 0 && event->type == in.xkb_event_base)) {
        in.layout_changed = true;
        schedule_handling(in);
        // Only the player asked for the keyboard extension's events.
        return event->type == MappingNotify;
    }
    return True;
}

void hook(input& in, int type)
{
    in.previous[type] = XESetWireToEvent(in.display, type, on_event_read);
}

// The server's keymap, compiled by libxkbcommon, and the key codes of the
// places in it.
void read_keymap(input& in)
{
    static xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xcb_connection_t* connection = XGetXCBConnection(in.display);
    if (context == nullptr ||
        !xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return;
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0)
        return;
    in.keymap.reset(xkb_x11_keymap_new_from_device(context, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!in.keymap)
        return;
    in.place_of_code = xkb_places_by_keycode(in.keymap.get());
    for (std::uint8_t place = 0; place < key_place_count; ++place) {
        const std::uint32_t code = xkb_place_keycode(in.keymap.get(), place);
        in.code_of_place[place] = code < 256 ? static_cast<KeyCode>(code) : 0;
    }
    in.labels_stale = true;
}

void refresh_labels(input& in)
{
    in.labels_stale = false;
    in.labels = {};
    if (!in.keymap)
        return;
    XkbStateRec state{};
    XkbGetState(in.display, XkbUseCoreKbd, &state);
    for (std::uint8_t place = 0; place < key_place_count; ++place) {
        const std::uint32_t code = in.code_of_place[place];
        const xkb_layout_index_t layouts = code != 0 ? xkb_keymap_num_layouts_for_key(in.keymap.get(), code) : 0;
        if (layouts == 0)
            continue;
        // A key with fewer layouts than the keymap wraps, as the server does.
        in.labels[place] = xkb_place_label(in.keymap.get(), state.group % layouts, place);
    }
}

void start_checking_held(input& in)
{
    if (in.checking_held)
        return;
    in.checking_held = true;
    glutTimerFunc(held_check_ms, check_held, 0);
}

// The places that are up now, of those whose press was delivered, are
// released: with the focus elsewhere their release reaches another window.
void release_places_let_go(input& in)
{
    if (in.held.none())
        return;
    const x_keymap keymap = query_keymap(in.display);
    for (std::uint8_t place = 0; place < key_place_count; ++place)
        if (in.held[place] && !is_down(keymap, in.code_of_place[place])) {
            in.held.reset(place);
            in.listener->place_released(place);
        }
}

void check_held(int)
{
    input& in = the_input();
    in.checking_held = false;
    release_places_let_go(in);
    if (in.held.any())
        start_checking_held(in);
}

void handle_queued(int)
{
    input& in = the_input();
    in.handling_scheduled = false;
    if (in.layout_changed) {
        in.layout_changed = false;
        read_keymap(in);
        in.listener->layout_changed();
    }
    while (!in.queued.empty()) {
        XKeyEvent event = in.queued.front();
        in.queued.pop_front();
        const std::uint8_t place = in.place_of_code[event.keycode];
        if (place == no_place)
            continue;
        if (event.type == KeyRelease) {
            // A server that cannot report a held key as presses alone
            // sends a release before each repeat, its key still down: the
            // check of held places ends the note once the key is up.
            if (in.held[place] && !is_down(query_keymap(in.display), event.keycode)) {
                in.held.reset(place);
                in.listener->place_released(place);
            }
            continue;
        }
        // The server reports a held key as repeated presses alone: a
        // press of a held place repeats it, unless its release went to
        // another window meanwhile.
        if (in.held[place] && is_down(query_keymap(in.display), event.keycode))
            continue;
        char text[8];
        KeySym keysym = NoSymbol;
        const int length = XLookupString(&event, text, sizeof text, &keysym, nullptr);
        const auto character = length == 1 ? static_cast<unsigned char>(text[0]) : static_cast<unsigned char>(0);
        if (character == 0x1B) {
            // Escape's character quits: freeglut's callback is given it.
            // Put back, the event is not read again through the hook.
            XEvent again{};
            again.xkey = event;
            XPutBackEvent(in.display, &again);
            continue;
        }
        in.held.set(place);
        in.listener->place_pressed(place, character);
        start_checking_held(in);
    }
}

} // namespace

void deliver_key_places(key_place_listener& listener)
{
    input& in = the_input();
    in.display = glXGetCurrentDisplay();
    in.listener = &listener;
    if (in.display == nullptr)
        return;
    read_keymap(in);
    in.layout_changed = false;
    int opcode = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(in.display, &opcode, &in.xkb_event_base, &error_base, &major, &minor)) {
        // A layout switch, and a new keymap or keyboard.
        XkbSelectEventDetails(in.display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
        XkbSelectEvents(in.display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                        XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    } else {
        in.xkb_event_base = -1;
    }
    hook(in, KeyPress);
    hook(in, KeyRelease);
    hook(in, MappingNotify);
    if (in.xkb_event_base >= 0)
        hook(in, in.xkb_event_base);
}

bool place_is_down(std::uint8_t place)
{
    input& in = the_input();
    if (in.display == nullptr || place >= key_place_count || in.code_of_place[place] == 0)
        return false;
    return is_down(query_keymap(in.display), in.code_of_place[place]);
}

std::string place_label(std::uint8_t place)
{
    input& in = the_input();
    if (in.display == nullptr || place >= key_place_count)
        return {};
    if (in.labels_stale)
        refresh_labels(in);
    return in.labels[place];
}
