// Where a message box puts its text lines and buttons, from the pixel widths
// of the lines and the font's height. Kept apart from the drawing so that the
// placement can be checked without a display.
#pragma once

#include <cstddef>
#include <vector>

struct AlertRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

struct AlertLayout {
    int width = 0;   // the box's fixed size
    int height = 0;
    int text_x = 0;   // left edge of every text line
    int first_baseline = 0;
    int line_height = 0;
    std::vector<AlertRect> buttons;   // left to right
};

// Lays out the lines (their widths in pixels) above a centred row of
// button_count buttons, each wide enough for label_width.
AlertLayout alert_layout(const std::vector<int>& line_widths, int ascent, int descent, int label_width,
                         size_t button_count);
