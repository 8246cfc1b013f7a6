#pragma once
// The view of --show-keys: the two manuals as a piano, each key labelled
// with its character and lit while its slot is played, a line of help and
// the player's status; the mouse plays the key under it.
#include "instrument_view.h"
#include "keyboard_layout.h"
#include "player_status.h"

#include <string>

class keyboard_view final : public instrument_view {
public:
    // `last_diagnostic` is read at each refresh and draw, and must outlive
    // the view.
    keyboard_view(player_status status, const std::string& last_diagnostic);

    void resize(int width, int height) override;
    void draw(const played_slots& played) override;
    void refresh(const played_slots& played) override;
    std::uint8_t slot_at(int x, int y) const override;

private:
    void draw_keys(const played_slots& played) const;
    void draw_labels() const;
    void draw_help_and_status() const;

    player_status status;
    const std::string& last_diagnostic;
    int width = 400;
    int height = 400;
    keyboard_layout layout = lay_out_keyboard(width, height);
    // What the window shows, or will once the redraw asked for is done.
    played_slots shown_slots;
    std::string shown_diagnostic;
};
