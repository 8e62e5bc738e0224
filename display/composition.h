// Frame composition: turns a copy of the displayed page into a frame slot,
// redrawing only the cells whose content, blink or cursor state changed.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "console/surface.h"

// What the composer remembers of the last composed frame (housekeeping thread only).
struct CompositionState {
    std::vector<uint8_t> cell_cache;   // the cells as last drawn, 2 bytes a cell
    std::array<uint32_t, 256> palette_cache{};
    bool prev_blink_phase = false;
    bool prev_cursor_phase = false;
    int32_t prev_cursor_col = -1;   // 0-based cell of the cursor last drawn
    int32_t prev_cursor_row = -1;
    int32_t cached_width = 0;   // size of the last composed frame
    int32_t cached_height = 0;
    int64_t published_order = 0;        // order of the frame the caches describe
    std::vector<uint8_t> pixel_cache;   // a pixel surface as last composed
    DisplaySnapshot snapshot;           // reused copy of the displayed page
};
extern CompositionState composition;

// Empties the caches (start-up and tests).
void composition_reset();

// A composition pass from a copy of the displayed page (null when there is no
// display surface): takes a free frame slot (an Alert box when none is free),
// gives it the next order number and draws the page's changed cells or
// pixels into it, or gives the slot back for a null page.
void compose_from_snapshot(const DisplaySnapshot* page);

// The cursor's pixel rows inside a cell of the given height, from the
// surface's first and last cursor line; empty when first > last.
struct CursorRows {
    int first = 1;
    int last = 0;
    bool empty() const { return first > last; }
};
CursorRows cursor_rows(int start_line, int end_line, int cell_height);

// The grey levels of the 18-entry colour table of the monochrome pixel mode.
extern const std::array<uint32_t, 18> mono_colour_table;
