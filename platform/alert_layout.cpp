// Placement of a message box's text and buttons.
#include "platform/alert_layout.h"

#include <algorithm>

namespace {

// Computes a message box's size and the places of its text and buttons, all in pixels. Heights add
// up from the top: margin, text lines, margin, button row, margin. The width is the largest of the
// minimum, the widest line and the button row, the last two with a margin on both sides, and the
// row is then centred in it.
constexpr int margin = 16;   // around the text and below the buttons
constexpr int min_button_width = 72;
constexpr int button_padding = 8;   // between a label and its button's edge, vertically
constexpr int button_gap = 16;      // between neighbouring buttons
constexpr int min_width = 160;

}   // namespace

AlertLayout alert_layout(const std::vector<int>& line_widths, int ascent, int descent, int label_width,
                         size_t button_count)
{
    AlertLayout layout;
    layout.line_height = ascent + descent;
    layout.text_x = margin;
    layout.first_baseline = margin + ascent;

    int text_width = 0;
    for (int w : line_widths)
        text_width = std::max(text_width, w);
    // An empty list still reserves the height of one line.
    int lines = std::max(static_cast<int>(line_widths.size()), 1);
    int text_bottom = margin + lines * layout.line_height;

    int count = static_cast<int>(button_count);
    // With label_width 30 the sum is 62, so the minimum of 72 holds; two such buttons make a row
    // of 160 and, under short text, a box 192 wide with buttons at x 16 and 104.
    int button_width = std::max(min_button_width, label_width + 4 * button_padding);
    int button_height = layout.line_height + 2 * button_padding;
    int row_width = count * button_width + std::max(count - 1, 0) * button_gap;

    layout.width = std::max({min_width, text_width + 2 * margin, row_width + 2 * margin});
    layout.height = text_bottom + margin + button_height + margin;

    int x = (layout.width - row_width) / 2;
    int y = text_bottom + margin;
    for (int i = 0; i < count; ++i) {
        layout.buttons.push_back({x, y, button_width, button_height});
        x += button_width + button_gap;
    }
    return layout;
}
