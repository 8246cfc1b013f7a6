#include "keyboard_layout.h"

#include "key_places.h"
#include "key_state.h"

#include <algorithm>

namespace {

// The upper manual's 12 white keys and the lower one's indent, in white
// key widths: the key rows are staggered.
constexpr float widths_across = 12.5f;
constexpr float lower_indent = 0.5f;
constexpr float black_width = 0.6f;
constexpr float black_depth = 0.6f;
constexpr unsigned status_lines = 3;

// A manual's keys in the order of the places' table: its white keys from
// left to right, then the black key after each white key that has one.
// The lower manual's last black key hangs past its last white one.
void add_manual(std::vector<drawn_key>& keys, bool upper, float left, float top, float white_width, float height)
{
    const float first = left + (upper ? 0.0f : lower_indent) * white_width;
    for (std::size_t i = 0; i < key_places.size(); ++i) {
        const key_place& place = key_places[i];
        if (place.upper != upper)
            continue;
        const auto index = static_cast<std::uint8_t>(i);
        if (!place.black) {
            const float x = first + static_cast<float>(place.position) * white_width;
            keys.push_back({place.jis_character, place.slot, index, false, x, top, x + white_width, top + height});
            continue;
        }
        const float centre = first + static_cast<float>(place.position + 1) * white_width;
        const float half = black_width * white_width / 2;
        keys.push_back({place.jis_character, place.slot, index, true, centre - half, top, centre + half,
                        top + black_depth * height});
    }
}

} // namespace

keyboard_layout lay_out_keyboard(int width, int height)
{
    keyboard_layout layout{};
    const auto w = static_cast<float>(std::max(width, 1));
    const auto h = static_cast<float>(std::max(height, 1));
    layout.large_text = std::min(w, h) >= 600;
    layout.line_height = layout.large_text ? 24.0f : 16.0f;
    layout.margin = std::max(4.0f, 0.03f * std::min(w, h));
    const float gap = layout.margin;
    layout.help_baseline = layout.margin + layout.line_height * 0.75f;

    const float manuals_top = layout.margin + layout.line_height + gap;
    const float manuals_bottom = h - layout.margin - status_lines * layout.line_height - gap;
    const float manual_height = std::max(0.0f, (manuals_bottom - manuals_top - gap) / 2);
    const float white_width = (w - 2 * layout.margin) / widths_across;
    layout.status_baseline = manuals_top + 2 * manual_height + 2 * gap + layout.line_height * 0.75f;

    // The lower manual's keys come first: the upper one's share no space
    // with them, and whites must precede blacks only within a manual.
    add_manual(layout.keys, false, layout.margin, manuals_top + manual_height + gap, white_width,
               manual_height);
    add_manual(layout.keys, true, layout.margin, manuals_top, white_width, manual_height);
    return layout;
}

std::uint8_t slot_at(const keyboard_layout& layout, float x, float y)
{
    const auto hit = std::find_if(layout.keys.rbegin(), layout.keys.rend(), [&](const drawn_key& key) {
        return x >= key.left && x < key.right && y >= key.top && y < key.bottom;
    });
    return hit == layout.keys.rend() ? key_state::no_slot : hit->slot;
}
