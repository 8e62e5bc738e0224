// Metrics of the built-in character fonts: 8 pixels wide for 80-column text,
// 16 pixels wide for 40-column text, 8, 14 or 16 pixels high.
#pragma once

#include <array>
#include <cstdint>

// font_flags bit: the font can be used on a text surface.
inline constexpr int32_t font_usable_on_text = 16;

struct FontMetrics {
    int32_t number;
    int32_t width;
    int32_t height;
    int32_t flags;
};

// clang-format off
inline constexpr std::array<FontMetrics, 6> builtin_fonts = {{
    // number  width  height  flags
    {  8,       8,     8,     font_usable_on_text },
    {  9,      16,     8,     font_usable_on_text },
    { 14,       8,    14,     font_usable_on_text },
    { 15,      16,    14,     font_usable_on_text },
    { 16,       8,    16,     font_usable_on_text },
    { 17,      16,    16,     font_usable_on_text },
}};
// clang-format on
