// Screen surfaces: text pages and images with their cells, colours, cursor,
// print region, font and palette; the surface table and its handles; the
// eight text pages over the text video area; the print region and clear.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

struct Surface {
    uint8_t valid;
    uint8_t is_text;
    uint16_t width;              // columns (text) or pixels
    uint16_t height;             // rows (text) or pixels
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
    uint32_t* palette;           // 256 colours 0xAARRGGBB; null for true colour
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

// Start-up step 5: the font metrics, and the surface table with slots 0 and 1
// taken and never used. Calling it again resets every surface (tests).
void surface_table_init();
// Start-up step 10 (the palette part): fills both default palettes from the built-in data.
void palettes_load();

int32_t surface_slot_take();
int32_t surface_slot_release(int32_t slot);
int32_t surface_init(uint8_t* buffer, int32_t width, int32_t height, int32_t mode);
int32_t surface_new(int32_t width, int32_t height, int32_t mode);
void palette_default(Surface& surface);
// The record of a slot (null when beyond the table).
Surface* surface_at(int32_t slot);
// Rows of text a surface holds: its height for text, its height over the
// font height for pixels.
int32_t surface_text_rows(const Surface& surface);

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
// Start-up form: mode 0 creates the eight 80 x 25 text pages.
void screen_mode_set(int32_t mode);
void view_print(int32_t top, int32_t bottom);
void clear_screen();

// The current surfaces' records (never null after start-up).
Surface* write_surface();
Surface* read_surface();
Surface* display_surface();
extern int32_t active_page;

// The lock every change of a page's cells, cursor or palette takes, and that
// the frame composition takes to copy the displayed surface. Held briefly.
std::mutex& surface_lock();

// What the frame composition needs of the display surface, copied under the lock.
struct DisplaySnapshot {
    bool is_text = true;
    int32_t width = 0;               // columns or pixels
    int32_t height = 0;              // rows or pixels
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
    std::vector<uint8_t> cells;      // width x height x bytes_per_cell
};
// False when there is no display surface.
bool display_surface_snapshot(DisplaySnapshot& out);
