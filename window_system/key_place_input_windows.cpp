// The places' keys read by scan code. The window's procedure is
// subclassed: the key messages of the 39 places (WM_KEYDOWN's lParam
// carries the scan code, whatever the layout makes of it) are handled here
// and never reach freeglut's procedure, nor do the characters that
// TranslateMessage made of them (a dead key's included), but for Escape's.
// The characters come from the thread's keyboard layout.
#include "key_place_input.h"

#include "key_places.h"

#include <GL/freeglut.h>
#include <windows.h>

#include <bitset>
#include <string>

namespace {

// How often a held place is checked for a release that went elsewhere.
constexpr unsigned held_check_ms = 100;
constexpr WPARAM escape = 0x1B;

key_place_listener* listener = nullptr;
WNDPROC freeglut_procedure = nullptr;
// The places whose press was delivered and not yet their release.
std::bitset<key_place_count> held;
bool checking_held = false;

// The place of a key message's scan code; extended keys are none.
std::uint8_t place_of(LPARAM message_flags)
{
    if ((message_flags >> 24 & 1) != 0)
        return no_place;
    const auto scan_code = static_cast<std::uint16_t>(message_flags >> 16 & 0xFF);
    for (std::uint8_t place = 0; place < key_place_count; ++place)
        if (key_places[place].scan_code == scan_code)
            return place;
    return no_place;
}

UINT virtual_key_of(std::uint8_t place, HKL layout)
{
    return MapVirtualKeyExW(key_places[place].scan_code, MAPVK_VSC_TO_VK_EX, layout);
}

// What the layout gives for the press with the modifiers of the moment,
// without touching the dead key the system may hold pending for the
// thread (flag 4); 0 for none, or beyond one byte.
unsigned char character_of(std::uint8_t place)
{
    const HKL layout = GetKeyboardLayout(0);
    BYTE state[256];
    if (!GetKeyboardState(state))
        return 0;
    WCHAR text[4];
    const int length = ToUnicodeEx(virtual_key_of(place, layout), key_places[place].scan_code, state, text, 4, 4,
                                   layout);
    return length == 1 && text[0] < 0x100 ? static_cast<unsigned char>(text[0]) : 0;
}

std::string utf8_of(WCHAR character)
{
    char utf8[8];
    const int length = WideCharToMultiByte(CP_UTF8, 0, &character, 1, utf8, sizeof utf8, nullptr, nullptr);
    return std::string(utf8, length > 0 ? static_cast<std::size_t>(length) : 0);
}

void check_held(int);

void start_checking_held()
{
    if (checking_held)
        return;
    checking_held = true;
    glutTimerFunc(held_check_ms, check_held, 0);
}

void check_held(int)
{
    checking_held = false;
    for (std::uint8_t place = 0; place < key_place_count; ++place)
        if (held[place] && !place_is_down(place)) {
            held.reset(place);
            listener->place_released(place);
        }
    if (held.any())
        start_checking_held();
}

LRESULT CALLBACK by_position(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        const std::uint8_t place = place_of(lparam);
        if (place == no_place)
            break;
        // A repeat of a held key.
        if ((lparam >> 30 & 1) != 0 && held[place])
            return 0;
        const unsigned char character = character_of(place);
        // Escape's character (Ctrl+[) is freeglut's, which quits.
        if (character == escape)
            break;
        held.set(place);
        listener->place_pressed(place, character);
        start_checking_held();
        return 0;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        const std::uint8_t place = place_of(lparam);
        if (place == no_place)
            break;
        if (held[place]) {
            held.reset(place);
            listener->place_released(place);
        }
        return 0;
    }
    case WM_CHAR:
    case WM_SYSCHAR:
    case WM_DEADCHAR:
    case WM_SYSDEADCHAR:
        if (place_of(lparam) != no_place && !(message == WM_CHAR && wparam == escape))
            return 0;
        break;
    case WM_INPUTLANGCHANGE:
        listener->layout_changed();
        break;
    default:
        break;
    }
    return CallWindowProcW(freeglut_procedure, window, message, wparam, lparam);
}

} // namespace

void deliver_key_places(key_place_listener& to)
{
    listener = &to;
    const HWND window = WindowFromDC(wglGetCurrentDC());
    if (window == nullptr || freeglut_procedure != nullptr)
        return;
    freeglut_procedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(by_position)));
}

bool place_is_down(std::uint8_t place)
{
    if (place >= key_place_count)
        return false;
    const UINT key = virtual_key_of(place, GetKeyboardLayout(0));
    return key != 0 && (GetAsyncKeyState(static_cast<int>(key)) & 0x8000) != 0;
}

// The unshifted character of the place's key, a letter in lower case and a
// dead key as its accent.
std::string place_label(std::uint8_t place)
{
    if (place >= key_place_count)
        return {};
    const HKL layout = GetKeyboardLayout(0);
    const UINT key = virtual_key_of(place, layout);
    if (key == 0)
        return {};
    auto character = static_cast<WCHAR>(MapVirtualKeyExW(key, MAPVK_VK_TO_CHAR, layout) & 0xFFFF);
    if (character == 0)
        return {};
    character = static_cast<WCHAR>(reinterpret_cast<ULONG_PTR>(CharLowerW(reinterpret_cast<LPWSTR>(character))));
    return utf8_of(character);
}
