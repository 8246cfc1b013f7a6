/*
 * Keeps a bitmask of holders for each of the 128 slots, one bit per slot_holder value, and decides
 * from it whether a press starts a slot or a release stops it.
 */
#include "shared_slots.h"

namespace {

constexpr auto bit(slot_holder who)
{
    return static_cast<std::uint8_t>(who);
}

}  // namespace

bool shared_slots::press(int slot, slot_holder who)
{
    if (!in_range(slot))
        return false;
    std::uint8_t& holders = holders_[slot];
    if (who == slot_holder::mouse) {
        if (holders != 0)
            return false;
    } else {
        // Key or MIDI takes over from the mouse: holders 2 (mouse) and then a key press give 1.
        holders &= static_cast<std::uint8_t>(~bit(slot_holder::mouse));
    }
    holders |= bit(who);
    return true;
}

bool shared_slots::release(int slot, slot_holder who)
{
    if (!in_range(slot) || (holders_[slot] & bit(who)) == 0)
        return false;
    holders_[slot] &= static_cast<std::uint8_t>(~bit(who));
    // Holders 5 (key and MIDI) and then a MIDI release leave 1, so the slot keeps sounding.
    return holders_[slot] == 0;
}
