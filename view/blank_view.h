#pragma once
// The window as it is without --show-keys: cleared, and deaf to the mouse.
#include "instrument_view.h"
#include "key_state.h"

class blank_view final : public instrument_view {
public:
    void resize(int, int) override {}
    void draw(const played_slots&) override {}
    void refresh(const played_slots&) override {}
    std::uint8_t slot_at(int, int) const override { return key_state::no_slot; }
};
