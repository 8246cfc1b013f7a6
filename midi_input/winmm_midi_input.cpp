/*
 * Opens each WinMM MIDI input device that passes the name filter, giving it its own
 * winmm_midi_source. Each source is numbered by its index among the devices opened. The source,
 * its handle and the device name are kept at the same index in three parallel vectors. The
 * source's pointer is the callback's instance value, so on_midi_in hands each message, on WinMM's
 * thread, to the right source. stop stops, resets and closes every handle.
 */
#include "winmm_midi_input.h"

#include <algorithm>

#include <windows.h>
#include <mmsystem.h>

namespace {

// `instance` is the source pointer given to midiInOpen. sources_ owns it through unique_ptr, so
// its address holds while the vector grows.
void CALLBACK on_midi_in(HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2)
{
    reinterpret_cast<winmm_midi_source*>(instance)->on_message(message, param1, param2);
}

std::string narrow(const char* name)
{
    return name;
}

}  // namespace

bool winmm_midi_input::start(std::ostream& console, const std::vector<std::string>& from)
{
    const UINT count = midiInGetNumDevs();
    for (UINT device = 0; device < count; ++device) {
        MIDIINCAPSA caps{};
        // When the caps cannot be read, the device is named by its index, and that name is what
        // the filter sees.
        const std::string name = midiInGetDevCapsA(device, &caps, sizeof caps) == MMSYSERR_NOERROR
                                     ? narrow(caps.szPname)
                                     : "MIDI input " + std::to_string(device);
        if (!from.empty() && std::none_of(from.begin(), from.end(), [&name](const std::string& part) {
                return name.find(part) != std::string::npos;
            }))
            continue;
        // Numbered by the devices opened so far, so a skipped or failing device leaves no gap:
        // when devices 0 and 2 open, their sources are 0 and 1. On failure the source is destroyed
        // at `continue`.
        auto source = std::make_unique<winmm_midi_source>(static_cast<std::uint16_t>(sources_.size()), queue_);
        HMIDIIN handle = nullptr;
        if (midiInOpen(&handle, device, reinterpret_cast<DWORD_PTR>(&on_midi_in),
                       reinterpret_cast<DWORD_PTR>(source.get()), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
            console << "vellicor: MIDI input " << name << " cannot be opened." << std::endl;
            continue;
        }
        if (midiInStart(handle) != MMSYSERR_NOERROR) {
            // Closed so that a device that opens but cannot start is not left open.
            midiInClose(handle);
            console << "vellicor: MIDI input " << name << " cannot be started." << std::endl;
            continue;
        }
        console << "vellicor: MIDI input from " << name << "." << std::endl;
        // Stored only after both open and start succeeded, keeping the three vectors at equal
        // length.
        sources_.push_back(std::move(source));
        handles_.push_back(handle);
        names_.push_back(name);
    }
    if (handles_.empty())
        console << "vellicor: no MIDI input device; MIDI input is off." << std::endl;
    return !handles_.empty();
}

void winmm_midi_input::stop()
{
    for (void* handle : handles_) {
        const auto input = static_cast<HMIDIIN>(handle);
        midiInStop(input);
        midiInReset(input);
        midiInClose(input);  // the callback hears MIM_CLOSE
    }
    handles_.clear();
}
