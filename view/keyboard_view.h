#pragma once
// The view of --show-keys: the two manuals as a piano, each key labelled
// with its character and lit while its slot is played, a line of help and
// the player's status; the mouse plays the key under it.
#include "instrument_view.h"
#include "keyboard_layout.h"
#include "player_status.h"

#include <cstdint>
#include <functional>
#include <string>

// The label of the key in a place of key_places, in UTF-8.
using place_labeller = std::function<std::string(std::uint8_t place)>;

class keyboard_view final : public instrument_view {
public:
    // `last_diagnostic` is read at each refresh and draw, and must outlive
    // the view.
    // Each key is labelled with the key table's character, or by
    // `labels` when given (the user's own character for the place).
    keyboard_view(player_status status, const std::string& last_diagnostic, place_labeller labels = nullptr);

    void resize(int width, int height) override;
    void draw(const played_slots& played) override;
    void refresh(const played_slots& played) override;
    std::uint8_t slot_at(int x, int y) const override;
    void relabel() override;

private:
    void draw_keys(const played_slots& played) const;
    void draw_labels() const;
    void draw_help_and_status() const;

    player_status status;
    const std::string& last_diagnostic;
    place_labeller labels;
    int width = 400;
    int height = 400;
    keyboard_layout layout = lay_out_keyboard(width, height);
    // What the window shows, or will once the redraw asked for is done.
    played_slots shown_slots;
    std::string shown_diagnostic;
};
