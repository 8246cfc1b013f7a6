#include "winmm_messages.h"

namespace {

// The bytes a short message holds after its status byte.
unsigned data_bytes(std::uint8_t status)
{
    if (status < 0xF0)
        return (status & 0xE0) == 0xC0 ? 1 : 2;  // program change, channel pressure: 1
    if (status == 0xF1 || status == 0xF3)
        return 1;
    return status == 0xF2 ? 2 : 0;
}

}  // namespace

void winmm_midi_source::on_message(unsigned message, std::uintptr_t param1, std::uintptr_t)
{
    if (message == mim_close) {
        parser_.reset();
        queue_.push({queued_midi::what::source_gone, source_, {}});
        return;
    }
    if (message != mim_data && message != mim_moredata)
        return;
    const auto status = static_cast<std::uint8_t>(param1 & 0xFF);
    // A short message may leave out its status (running status); its
    // first byte is then data, and the parser keeps the last status.
    const unsigned count = (status & 0x80) ? 1 + data_bytes(status) : 2;
    for (unsigned i = 0; i < count; ++i) {
        midi_event event;
        if (parser_.feed(static_cast<std::uint8_t>((param1 >> (8 * i)) & 0xFF), event))
            queue_.push({queued_midi::what::event, source_, event});
    }
}
