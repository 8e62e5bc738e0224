// Screen surfaces: text pages and images with their cells, colours, cursor,
// print region, font and palette; the surface table and its handles; the
// eight text pages over the text video area; the print region and clear.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/errors.h"

struct Surface {
    uint8_t valid;
    uint8_t is_text;
    uint16_t width;    // columns (text) or pixels
    uint16_t height;   // rows (text) or pixels
    uint8_t bytes_per_cell;
    uint8_t bits_per_cell;
    uint32_t colour_mask;
    uint16_t screen_mode;
    int32_t fg_colour;
    int32_t bg_colour;
    int32_t font;
    int16_t view_top;
    int16_t view_bottom;
    int16_t cursor_col;
    int16_t cursor_row;
    uint8_t cursor_visible;
    uint8_t cursor_first_line;
    uint8_t cursor_last_line;
    uint8_t* buffer;
    uint32_t surface_flags;
    uint32_t* palette;   // 256 colours 0xAARRGGBB; null for true colour
    uint8_t pending_wrap;
};

// surface_flags bits.
inline constexpr uint32_t surface_owns_palette = 1;
inline constexpr uint32_t surface_is_page = 2;
inline constexpr uint32_t surface_owns_buffer = 4;

// Built-in font metrics, indexed by font number 0..48.
inline constexpr int font_table_size = 49;
extern std::array<int32_t, font_table_size> font_width;
extern std::array<int32_t, font_table_size> font_height;
extern std::array<int32_t, font_table_size> font_flags;

// Default palettes (alpha forced to 0xFF by start-up).
extern std::array<uint32_t, 256> default_palette_256;
extern std::array<uint32_t, 64> default_palette_64;

// Shared with the frame composition: the cached-frame flag a screen change
// clears, and the pause handshake (0 none, 1 requested, 2 acknowledged).
inline std::atomic<uint32_t> frame_cache_valid{0};
inline std::atomic<int32_t> composition_pause{0};
inline std::atomic<int32_t> composition_pause_enabled{0};

// At start-up, before any screen operation: the font metrics, and the surface
// table with slots 0 and 1 taken and never used. Calling it again resets
// every surface (tests).
void surface_table_init();
// At start-up, before the first screen mode is set: fills both default
// palettes from the built-in data.
void palettes_load();

// A free slot of the surface table, marked valid (the table grows by 4096
// records when full). Part of the runtime's interface; this converter does not call it.
int32_t surface_slot_take();
// Zeroes a valid slot's record and puts it on the free stack: 1, or 0 for a
// slot beyond the table or not in use. Part of the runtime's interface; this converter does not call it.
int32_t surface_slot_release(int32_t slot);
int32_t surface_init(uint8_t* buffer, int32_t width, int32_t height, int32_t mode);
// A new surface of width x height in mode with a buffer of its own (text
// cleared to blanks on colour 7, pixels to 0): its slot, or 0 for a size
// outside 1 to 65535 or no memory. Part of the runtime's interface; this converter does not call it.
int32_t surface_new(int32_t width, int32_t height, int32_t mode);
void palette_default(Surface& surface);
// The record of a slot (null when beyond the table).
Surface* surface_at(int32_t slot);
// Rows of text a surface holds: its height for text, its height over the
// font height for pixels.
int32_t surface_text_rows(const Surface& surface);
// Columns of text a surface holds: its width for text, its width over the
// font width for pixels (at least 1).
int32_t surface_text_columns(const Surface& surface);

int32_t image_new(int32_t width, int32_t height, int32_t mode, bool mode_given);
int32_t image_copy(int32_t handle);
void image_free(int32_t handle);
void write_surface_set(int32_t handle);
void read_surface_set(int32_t handle);
int32_t write_surface_get();
int32_t read_surface_get();
int32_t display_surface_get();
int32_t page_surface(int32_t page);
void surface_copy(int32_t from, int32_t to);
// Start-up form: builds the text screen afresh (eight 80 x 25 pages unless
// a text size is requested).
void screen_mode_set(int32_t mode);

// ---- screen modes, text size, font, palette ------------------------------------

// which bits of screen_mode_set.
inline constexpr int32_t screen_set_mode = 1;
inline constexpr int32_t screen_set_active = 4;
inline constexpr int32_t screen_set_visible = 8;
// The highest page number screen_mode_set selects (error 5 above it).
inline constexpr int32_t page_number_limit = 4095;

// Rebuilds the screen in a mode (0 text, 1, 2, 7-13) or over an image (a
// negative handle), and/or selects the active and visible page.
void screen_mode_set(int32_t mode, int32_t active, int32_t visible, int32_t which);
void text_size_set(int32_t columns, int32_t rows);
void font_set(int32_t font);
void palette_entry_set(int32_t index, uint32_t colour, int32_t handle);

// The text size asked for by text_size_set until the next text screen is built (-1: none).
inline int32_t requested_columns = -1;
inline int32_t requested_rows = -1;
inline int32_t requested_font = -1;
// Page 0 is an image made the screen: a rebuild does not free it.
inline int32_t screen_is_image = 0;

// Whether a font number is one of the built-in fonts 8, 9, 14, 15, 16, 17.
bool font_is_builtin(int32_t font);
// Bytes of a page buffer of width x height in a mode (0 for a mode that has
// none, or for a side outside 1 to 65535).
int64_t mode_buffer_bytes(int32_t mode, int64_t width, int64_t height);

// The 176-byte image of a Surface that a chain file carries after a page's cells.
inline constexpr size_t stored_record_size = 176;
using StoredRecord = std::array<uint8_t, stored_record_size>;
// Writes a surface's fields into the stored form (pointers written as 0).
void surface_record_store(const Surface& surface, StoredRecord& out);
// Reads a stored record over the page named by handle, keeping its buffer,
// palette, ownership and mode and clamping every position into the page;
// when cells are given (exactly the page's buffer size) they become the
// page's cells first. Returns none, or illegal_function_call when the stored
// width, height or bytes per cell disagree with the page, invalid_handle when
// the handle names nothing: then nothing is changed and no error is raised.
ErrorCode surface_record_read_over(int32_t handle, const StoredRecord& stored, const uint8_t* cells = nullptr,
                                   size_t cell_bytes = 0);
// The bytes of the screen's page buffers together, counting the given page
// as created (with page 0's size) when it does not exist yet.
int64_t screen_bytes_with_page(int32_t page);
void view_print(int32_t top, int32_t bottom);
// Part of the runtime's interface; this converter does not call it.
void clear_screen();

// The current surfaces' records (never null after start-up).
Surface* write_surface();
// Part of the runtime's interface; this converter does not call it.
Surface* read_surface();
Surface* display_surface();
extern int32_t active_page;

// The lock every change of a page's cells, cursor or palette takes, and that
// the frame composition takes to copy the displayed surface. Held briefly.
std::mutex& surface_lock();

// What the frame composition needs of the display surface, copied under the lock.
struct DisplaySnapshot {
    bool is_text = true;
    int32_t width = 0;    // columns or pixels
    int32_t height = 0;   // rows or pixels
    int32_t bytes_per_cell = 2;
    int32_t font = 16;
    int32_t screen_mode = 0;
    int32_t cursor_col = 1;
    int32_t cursor_row = 1;
    uint8_t cursor_visible = 0;
    uint8_t cursor_first_line = 4;
    uint8_t cursor_last_line = 4;
    uint8_t pending_wrap = 0;
    bool has_palette = false;
    std::array<uint32_t, 256> palette{};
    std::vector<uint8_t> cells;   // width x height x bytes_per_cell
};
// False when there is no display surface.
bool display_surface_snapshot(DisplaySnapshot& out);
