// A small fixture for the frame composition: an 80 x 25 page fed to the
// composer as a snapshot, the presenter's choice of frame, and checks of a
// cell's pixels against the glyph bits of the built-in font.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/surface.h"
#include "core/flags.h"
#include "data/glyphs.h"
#include "display/composition.h"
#include "display/display.h"
#include "display/frame_slots.h"
#include "platform/alert_box.h"

namespace display_test {

// clang-format off
inline constexpr std::array<uint32_t, 16> text_colours = {
    0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA, 0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
    0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF, 0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF,
};
// clang-format on
inline constexpr uint32_t poison = 0xFF123456;

inline std::vector<std::string>& alerts()
{
    static std::vector<std::string> shown;
    return shown;
}

inline AlertAnswer record_alert(const char* text, const char* caption, uint32_t)
{
    alerts().push_back(std::string(caption) + ": " + text);
    return AlertAnswer::ok;
}

class Composition : public ::testing::Test {
protected:
    void SetUp() override
    {
        // clang-format off
        struct Metrics { int font, width, height; };
        for (Metrics m : {Metrics{8, 8, 8}, Metrics{9, 16, 8}, Metrics{14, 8, 14},
                          Metrics{15, 16, 14}, Metrics{16, 8, 16}, Metrics{17, 16, 16}}) {
            font_width[m.font] = m.width;
            font_height[m.font] = m.height;
        }
        // clang-format on
        glyph_tables_load();
        display_reset();
        frame_cache_valid = 0;
        frame_counter = 0;
        composition_pause = 0;
        auto_display = 1;
        fullscreen_key_seen = 0;
        alerts().clear();
        alert_box_set_answerer(record_alert);
        page.width = 80;
        page.height = 25;
        page.font = 16;
        page.has_palette = true;
        page.palette.fill(0);
        std::copy(text_colours.begin(), text_colours.end(), page.palette.begin());
        page.cells.assign(80 * 25 * 2, 0);
        for (size_t i = 0; i < page.cells.size(); i += 2) {
            page.cells[i] = ' ';
            page.cells[i + 1] = 7;
        }
    }
    void TearDown() override { alert_box_set_answerer(nullptr); }

    void put(int col, int row, uint8_t character, uint8_t attribute)
    {
        size_t at = (static_cast<size_t>(row) * page.width + col) * 2;
        page.cells[at] = character;
        page.cells[at + 1] = attribute;
    }
    void put_text(int col, int row, const std::string& text, uint8_t attribute = 7)
    {
        for (size_t i = 0; i < text.size(); ++i)
            put(col + static_cast<int>(i), row, static_cast<uint8_t>(text[i]), attribute);
    }

    // Composes once; the slot of the frame it published, or -1. Only a
    // published frame moves latest_frame_order.
    int compose()
    {
        int64_t before = latest_frame_order.load();
        compose_from_snapshot(&page);
        int64_t order = latest_frame_order.load();
        for (int i = 0; i < frame_slot_count; ++i)
            if (order > before && display_frames[i].state.load() == slot_ready &&
                display_frames[i].order.load() == order)
                return i;
        EXPECT_EQ(order, before) << "latest_frame_order moved without a published frame";
        return -1;
    }
    // Composes, lets the presenter take the frame, and returns the shown slot.
    int compose_and_show()
    {
        int slot = compose();
        EXPECT_GE(slot, 0);
        EXPECT_EQ(frame_take_newest(), slot);
        return slot;
    }

    static uint32_t pixel(int slot, int x, int y)
    {
        const DisplayFrame& frame = display_frames[slot];
        return frame.pixels[static_cast<size_t>(y) * frame.width + x];
    }
    static void fill(int slot, uint32_t colour)
    {
        DisplayFrame& frame = display_frames[slot];
        std::fill(frame.pixels, frame.pixels + static_cast<size_t>(frame.width) * frame.height, colour);
    }
    // True when every pixel of the 8 x 16 cell still holds the poison colour.
    static bool untouched(int slot, int col, int row)
    {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x)
                if (pixel(slot, col * 8 + x, row * 16 + y) != poison)
                    return false;
        return true;
    }
    // The cell's pixels as the font and the text colours say, with cursor rows
    // first_row..last_row (none when first_row > last_row) in the foreground colour.
    static ::testing::AssertionResult cell_is(int slot, int col, int row, uint8_t character, uint8_t attribute,
                                              bool blink_phase, int first_row = 1, int last_row = 0)
    {
        uint32_t fg = text_colours[attribute & 15];
        uint32_t bg = text_colours[(attribute >> 4) & 7];
        uint32_t shown_fg = ((attribute & 0x80) != 0 && blink_phase) ? bg : fg;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 8; ++x) {
                bool on = (cp437_8x16[character * 16 + y] & (0x80 >> x)) != 0;
                uint32_t expected = (y >= first_row && y <= last_row) ? fg : on ? shown_fg : bg;
                uint32_t got = pixel(slot, col * 8 + x, row * 16 + y);
                if (got != expected)
                    return ::testing::AssertionFailure() << "cell " << col << "," << row << " pixel " << x << "," << y
                                                         << ": " << std::hex << got << " not " << expected;
            }
        return ::testing::AssertionSuccess();
    }
    int count_untouched(int slot) const
    {
        int count = 0;
        for (int row = 0; row < page.height; ++row)
            for (int col = 0; col < page.width; ++col)
                count += untouched(slot, col, row) ? 1 : 0;
        return count;
    }

    DisplaySnapshot page;
};

}   // namespace display_test
