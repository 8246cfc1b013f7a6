#include "shared_slots.h"

bool shared_slots::press(int slot, slot_holder who)
{
    if (!in_range(slot))
        return false;
    holders_[slot] |= static_cast<std::uint8_t>(who);
    return true;
}

bool shared_slots::release(int slot, slot_holder who)
{
    if (!in_range(slot) || (holders_[slot] & static_cast<std::uint8_t>(who)) == 0)
        return false;
    holders_[slot] &= static_cast<std::uint8_t>(~static_cast<std::uint8_t>(who));
    return holders_[slot] == 0;
}
