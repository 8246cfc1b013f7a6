#pragma once
// Flat rectangles and bitmap text in window pixels, y downwards, with
// OpenGL 1.1 and freeglut's fonts.
#include <string>
#include <vector>

struct colour {
    float red, green, blue;
};

struct filled_rectangle {
    float left, top, right, bottom;
    colour fill;
};

// Maps window pixels to the viewport of a window of this size.
void use_window_pixels(int width, int height);
// In one batch, later rectangles over earlier ones.
void fill_rectangles(const std::vector<filled_rectangle>& rectangles);
float text_width(void* font, const std::string& text);
// The text, its start cut off behind "..." until it is no wider than
// `width` pixels.
std::string fitted_text(void* font, const std::string& text, float width);
void draw_text(void* font, const std::string& text, float left, float baseline, colour ink);
