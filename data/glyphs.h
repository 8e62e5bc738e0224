// Built-in code page 437 glyph bitmaps, one byte a row, bit 7 the leftmost pixel.
#pragma once

#include <array>
#include <cstdint>

extern const std::array<uint8_t, 256 * 8> cp437_8x8;     // glyph c at byte 8 * c
extern const std::array<uint8_t, 256 * 16> cp437_8x16;   // glyph c at byte 16 * c
