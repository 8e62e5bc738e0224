// Test support: chain files as a predecessor program writes them (the
// folder, the screen block with pages and their stored records, the shared
// variable records) and the tagged command line that names one.
// Header-only; include as "support/chain_file.h".
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "console/surface.h"

namespace test_support {

inline const std::string chain_tag = "(unique-tag:=/@*$+-)";
inline const std::string chain_file_name = "chain001.tmp";

// What a page record says besides its geometry.
struct PageRecord {
    int32_t mode = 0;
    int32_t width = 80;
    int32_t height = 25;
    int32_t font = 16;
    int32_t cursor_col = 1;
    int32_t cursor_row = 1;
    int32_t fg = 7;
    int32_t bg = 0;
};

inline StoredRecord stored_record(const PageRecord& page)
{
    Surface s{};
    s.valid = 1;
    s.is_text = page.mode == 0 ? 1 : 0;
    s.width = static_cast<uint16_t>(page.width);
    s.height = static_cast<uint16_t>(page.height);
    s.bytes_per_cell = page.mode == 0 ? 2 : 1;
    s.bits_per_cell = page.mode == 0 ? 16 : 8;
    s.colour_mask = page.mode == 0 ? 0xFFFF : 0xFF;
    s.screen_mode = static_cast<uint16_t>(page.mode);
    s.fg_colour = page.fg;
    s.bg_colour = page.bg;
    s.font = page.font;
    s.view_top = 1;
    s.view_bottom = static_cast<int16_t>((page.mode == 0 ? page.height : page.height / 8) - 1);
    s.cursor_col = static_cast<int16_t>(page.cursor_col);
    s.cursor_row = static_cast<int16_t>(page.cursor_row);
    s.cursor_first_line = 4;
    s.cursor_last_line = 4;
    s.surface_flags = surface_is_page | surface_owns_palette;
    StoredRecord out{};
    surface_record_store(s, out);
    return out;
}

class ChainFile {
public:
    // Starts with the ignored first word and the folder to change to.
    explicit ChainFile(const std::string& folder)
    {
        word(0x12345678);
        word(static_cast<int32_t>(folder.size()));
        raw(folder.data(), folder.size());
    }
    ChainFile& word(int32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes_.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
        return *this;
    }
    ChainFile& raw(const void* data, size_t size)
    {
        const auto* from = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), from, from + size);
        return *this;
    }
    ChainFile& mode(int32_t mode) { return word(256).word(mode); }
    // A page part: the page number, its cells or pixels, its record.
    ChainFile& page(int32_t number, const std::vector<uint8_t>& cells, const PageRecord& record)
    {
        StoredRecord stored = stored_record(record);
        word(260).word(number).raw(cells.data(), cells.size());
        return raw(stored.data(), stored.size());
    }
    ChainFile& shown(int32_t active, int32_t visible) { return word(261).word(active).word(visible); }
    // The palette part ends the screen block with the value after it.
    ChainFile& palette(const std::array<uint32_t, 256>& colours)
    {
        word(262);
        for (uint32_t colour : colours)
            word(static_cast<int32_t>(colour));
        return word(0);
    }
    // Any tag not expected where it stands ends the screen block.
    ChainFile& screen_end() { return word(0); }
    ChainFile& variable(const void* value, size_t size)
    {
        word(1).word(0).word(0);
        return raw(value, size);
    }
    ChainFile& variables_end() { return word(0); }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    void write(const std::string& path) const
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
    }

private:
    std::vector<uint8_t> bytes_;
};

// An 80 x 25 page of blanks (attribute 7) with texts on some rows (0-based).
inline std::vector<uint8_t> text_cells(const std::vector<std::pair<int, std::string>>& rows)
{
    std::vector<uint8_t> cells(80 * 25 * 2);
    for (size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = ' ';
        cells[i + 1] = 7;
    }
    for (const auto& [row, text] : rows)
        for (size_t col = 0; col < text.size() && col < 80; ++col)
            cells[(row * 80 + col) * 2] = static_cast<uint8_t>(text[col]);
    return cells;
}

}   // namespace test_support
