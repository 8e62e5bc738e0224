// Working glyph tables: the built-in code page 437 bitmaps expanded to one
// byte a pixel (0 background, 255 foreground), and the way each built-in font
// number draws from them.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int glyph_8x8_bytes = 64;
inline constexpr int glyph_8x16_bytes = 128;

struct GlyphTables {
    std::array<uint8_t, 256 * glyph_8x8_bytes> small{};    // 16,384 bytes
    std::array<uint8_t, 256 * glyph_8x16_bytes> large{};   // 32,768 bytes
};
extern GlyphTables glyph_tables;

// How a font draws: from which table, from which glyph row on, and how often
// each glyph pixel repeats across.
struct GlyphSource {
    const uint8_t* table = nullptr;   // null: the font has no built-in glyphs
    int bytes_per_glyph = 0;
    int first_row = 0;
    int rows = 0;     // glyph rows drawn, the cell height
    int repeat = 1;   // 2 for the double-width fonts
};
// Fonts 8, 14, 16 and their double-width forms 9, 15, 17.
GlyphSource glyph_source(int32_t font);
