/*
 * Sets a pixel coordinate system with use_window_pixels and issues rectangles and bitmap text in
 * it. The projection spans the window's width and height, with y growing downward.
 */
#include "gl_drawing.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

void use_window_pixels(int width, int height)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Bottom is height and top is 0, so y grows downward.
    glOrtho(0, width, height, 0, -1, 1);
}

void fill_rectangles(const std::vector<filled_rectangle>& rectangles)
{
    glBegin(GL_QUADS);
    for (const filled_rectangle& r : rectangles) {
        glColor3f(r.fill.red, r.fill.green, r.fill.blue);
        glVertex2f(r.left, r.top);
        glVertex2f(r.left, r.bottom);
        glVertex2f(r.right, r.bottom);
        glVertex2f(r.right, r.top);
    }
    glEnd();
}

float text_width(void* font, const std::string& text)
{
    return static_cast<float>(glutBitmapLength(font, reinterpret_cast<const unsigned char*>(text.c_str())));
}

std::string fitted_text(void* font, const std::string& text, float width)
{
    if (text_width(font, text) <= width)
        return text;
    std::string tail = text;
    // One leading character is cut at a time until "..." plus the rest fits; if nothing fits, only
    // "..." is returned.
    while (!tail.empty() && text_width(font, "..." + tail) > width)
        tail.erase(0, 1);
    return "..." + tail;
}

// The colour is taken with the raster position, so it is set first.
void draw_text(void* font, const std::string& text, float left, float baseline, colour ink)
{
    glColor3f(ink.red, ink.green, ink.blue);
    glRasterPos2f(left, baseline);
    glutBitmapString(font, reinterpret_cast<const unsigned char*>(text.c_str()));
}
