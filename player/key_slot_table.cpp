/*
 * Builds a 256-entry table, indexed by character, at constant initialization. Each key place's JIS
 * character maps to its slot plus first_slot_entry, escape maps to quit_key_entry, and every other
 * character maps to 0.
 */
#include "key_slot_table.h"

#include "key_places.h"

namespace {

constexpr unsigned char escape = 0x1B;

// Each place's JIS character plays the place's slot.
constexpr std::array<std::uint8_t, 256> build_table()
{
    std::array<std::uint8_t, 256> table{};
    for (const key_place& place : key_places)
        table[place.jis_character] = static_cast<std::uint8_t>(place.slot + first_slot_entry);
    // Set after the loop, so escape keeps quit_key_entry even if a place shared its character.
    table[escape] = quit_key_entry;
    return table;
}

} // namespace

const std::array<std::uint8_t, 256> key_slot_table = build_table();
