// Inside the console: the surface table's state, cell addressing, and the
// surface operations that run with surface_lock() already held (the public
// operations of surface.h take the lock and call these).
#pragma once

#include <cstdint>
#include <vector>

#include "console/surface.h"

struct SurfaceTable {
    Surface* records = nullptr;      // the surface table; moves when it grows
    int32_t capacity = 0;            // records allocated
    int32_t count = 0;               // slots ever handed out (surface_count)
    int32_t* free_stack = nullptr;   // released slots, last released on top
    int32_t free_capacity = 0;
    int32_t free_top = -1;             // index of the top entry, -1 when empty
    std::vector<int32_t> page_table;   // slot of each page, 0 = not created
    int32_t write_slot = 0;
    int32_t read_slot = 0;
    int32_t display_slot = 0;
};
extern SurfaceTable surfaces;

// Growth steps of the table and the free stack.
inline constexpr int32_t surface_table_step = 4096;

// Text cells: the blank cell and the attribute byte of a surface's colours.
inline constexpr uint8_t blank_character = 32;
inline constexpr uint8_t blank_attribute = 7;
uint8_t text_attribute(const Surface& surface);

// Rows of text a surface holds: its height for text, height over the font
// height for pixels.
int32_t surface_rows(const Surface& surface);
// The default print region of a surface: rows 1 to rows - 1, at least 1.
void surface_region_default(Surface& surface);
// The default colours of a surface's mode (7 on 0 for text).
void surface_colours_default(Surface& surface);
// The cell at the 1-based row and column of a text surface, or null when
// that cell is not on the surface (the one place positions are bounded).
uint8_t* cell_address(Surface& surface, int32_t row, int32_t col);
// The record of a slot that is in use, or null.
Surface* surface_valid_at(int32_t slot);

// Handle resolution: the slot named, or 0 after raising error_code (258 for
// most operations) for a negative handle that names no surface in use.
int32_t surface_resolve_locked(int32_t handle, ErrorCode error_code);

int32_t surface_slot_take_locked();
int32_t surface_slot_release_locked(int32_t slot);
int32_t surface_init_locked(uint8_t* buffer, int32_t width, int32_t height, int32_t mode);
int32_t surface_new_locked(int32_t width, int32_t height, int32_t mode);
int32_t page_surface_locked(int32_t page);
// Frees a surface's buffer and palette as it owns them, and its slot.
void surface_free_locked(int32_t slot);

void clear_screen_locked(Surface& surface);
// Text on a pixel surface: the glyph of a character at the print cursor in
// the surface's colours; the print region moved up one text row with the
// freed row in the background colour; the exclusive-or of the foreground
// colour into a cell (the whole cell, or a one-pixel bar on 256-colour and
// true-colour surfaces). Pixels off the surface are never touched.
void pixel_glyph_put(Surface& surface, uint8_t code);
void pixel_region_scroll(Surface& surface);
void pixel_cursor_xor(Surface& surface, int32_t col, int32_t row);
void print_newline_locked(Surface& surface);
