/*
 * Draws the keyboard view with OpenGL and freeglut. resize lays the keys out for the window's
 * size. draw paints the keys, then their labels, then the help and status text, all in window
 * pixels. refresh asks freeglut for a redraw only when the played slots or the last diagnostic
 * differ from what was last shown; shown_slots and shown_diagnostic are the state that both draw
 * and refresh keep. Labels come from the labeller, converted from UTF-8 to Latin-1 for the bitmap
 * fonts, or else from each key's table character.
 */
#include "keyboard_view.h"

#include "gl_drawing.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <utility>

namespace {

// Colours are red, green and blue from 0 to 1; each lit colour replaces the plain one of a key of
// the same kind while its slot is played.
constexpr colour background{0.16f, 0.17f, 0.20f};
constexpr colour white_key{0.94f, 0.94f, 0.91f};
constexpr colour black_key{0.08f, 0.08f, 0.10f};
constexpr colour lit_white_key{1.00f, 0.62f, 0.18f};
constexpr colour lit_black_key{0.86f, 0.42f, 0.06f};
constexpr colour label_on_white{0.15f, 0.15f, 0.17f};
constexpr colour label_on_black{0.92f, 0.92f, 0.92f};
constexpr colour text_ink{0.86f, 0.88f, 0.91f};
constexpr colour alarm_ink{1.00f, 0.45f, 0.40f};
// The gap that shows between neighbouring keys.
constexpr float key_gap = 1.0f;

constexpr const char* help = "Play with the keys shown or the mouse. Esc quits.";

// The help, the status lines and the labels all share this one font, 18-point when the layout has
// room for larger text and 12-point otherwise.
void* font_for(const keyboard_layout& layout)
{
    return layout.large_text ? GLUT_BITMAP_HELVETICA_18 : GLUT_BITMAP_HELVETICA_12;
}

// freeglut's bitmap fonts draw Latin-1: a character beyond it is drawn
// as '?'.
std::string latin1_of(const std::string& utf8)
{
    std::string latin1;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The sequence length comes from the lead byte alone, and only two-byte sequences are
        // decoded, so a three- or four-byte character always becomes '?'. For example "é", bytes
        // C3 A9, gives (0x03 << 6) | 0x29 = 0xE9.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        unsigned code = lead;
        if (length == 2 && i + 1 < utf8.size())
            code = (lead & 0x1Fu) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
        latin1 += length <= 2 && code < 0x100 ? static_cast<char>(code) : '?';
        // Skipping a whole sequence may step past the end of the string, which ends the loop.
        i += length;
    }
    return latin1;
}

} // namespace

// last_diagnostic is bound by reference, so each draw and refresh reads its current text.
keyboard_view::keyboard_view(player_status status, const std::string& last_diagnostic, place_labeller labels)
    : status(std::move(status)), last_diagnostic(last_diagnostic), labels(std::move(labels))
{
}

// Labels are asked of the labeller at each draw, so a new user layout needs only a redraw.
void keyboard_view::relabel()
{
    glutPostRedisplay();
}

// The window's clear, before each drawing, lays the background.
void keyboard_view::resize(int new_width, int new_height)
{
    glClearColor(background.red, background.green, background.blue, 1);
    width = new_width;
    height = new_height;
    // The layout is redone for every new size, so drawing and slot_at always work on the window's
    // current one.
    layout = lay_out_keyboard(width, height);
    glutPostRedisplay();
}

// Few batches: a software renderer spends its time per draw call and per
// change of text colour or line, not per pixel.
void keyboard_view::draw(const played_slots& played)
{
    // Keys come before labels so the text lies on top of them. Recording what was drawn lets a
    // later refresh with the same state skip its redraw.
    use_window_pixels(width, height);
    draw_keys(played);
    draw_labels();
    draw_help_and_status();
    shown_slots = played;
    shown_diagnostic = last_diagnostic;
}

void keyboard_view::refresh(const played_slots& played)
{
    // The shown state is updated at once, before the redraw has run, so further refreshes with the
    // same state post no second redraw.
    if (played == shown_slots && last_diagnostic == shown_diagnostic)
        return;
    shown_slots = played;
    shown_diagnostic = last_diagnostic;
    glutPostRedisplay();
}

std::uint8_t keyboard_view::slot_at(int x, int y) const
{
    // Qualified with :: so that it calls the layout's free function and not this member again.
    return ::slot_at(layout, static_cast<float>(x), static_cast<float>(y));
}

void keyboard_view::draw_keys(const played_slots& played) const
{
    std::vector<filled_rectangle> rectangles;
    for (const drawn_key& key : layout.keys) {
        const bool lit = played[key.slot];
        const colour fill = key.black ? (lit ? lit_black_key : black_key) : (lit ? lit_white_key : white_key);
        // Each key is inset by key_gap at its left, right and bottom edges, leaving its top edge
        // in place. All keys go to one fill_rectangles batch in layout order, so black keys are
        // drawn over white ones.
        rectangles.push_back({key.left + key_gap, key.top, key.right - key_gap, key.bottom - key_gap, fill});
    }
    fill_rectangles(rectangles);
}

// Each row of labels of one colour follows on, as the keys are ordered.
void keyboard_view::draw_labels() const
{
    void* font = font_for(layout);
    for (const drawn_key& key : layout.keys) {
        const std::string label =
            labels ? latin1_of(labels(key.place)) : std::string(1, static_cast<char>(key.character));
        // The label is centred across the key: for a key from 100 to 140 and a label 10 wide, left
        // is (100 + 140 - 10) / 2 = 115.
        const float left = (key.left + key.right - text_width(font, label)) / 2;
        // The baseline sits half a line above a white key's bottom and 0.4 of a line above a black
        // key's bottom.
        const float baseline = key.bottom - layout.line_height * (key.black ? 0.4f : 0.5f);
        draw_text(font, label, left, baseline, key.black ? label_on_black : label_on_white);
    }
}

void keyboard_view::draw_help_and_status() const
{
    void* font = font_for(layout);
    // This is the width that the help line and each status line are fitted to, keeping a margin on
    // each side.
    const float room = static_cast<float>(width) - 2 * layout.margin;
    draw_text(font, fitted_text(font, help, room), layout.margin, layout.help_baseline, text_ink);
    float baseline = layout.status_baseline;
    for (const status_line& line : status_lines(status, last_diagnostic)) {
        draw_text(font, fitted_text(font, line.text, room), layout.margin, baseline,
                  line.alarming ? alarm_ink : text_ink);
        // Status lines go downwards, one line_height apart, starting from the layout's first
        // status baseline.
        baseline += layout.line_height;
    }
}
