// Built-in colour data: the VGA BIOS default 256-colour palette as 6-bit DAC
// values, and the EGA 64-colour palette, which follows from its index bits.
#pragma once

#include <array>
#include <cstdint>

struct DacColour {
    uint8_t red, green, blue;   // 0..63
};

extern const std::array<DacColour, 256> vga_default_dac;

// A 6-bit DAC component widened to 8 bits (nearest to v * 255 / 63).
constexpr uint8_t dac_widen(uint8_t v)
{
    return static_cast<uint8_t>((v * 255 + 31) / 63);
}

// A DAC entry as 0xFFRRGGBB.
constexpr uint32_t dac_colour_argb(DacColour c)
{
    return 0xFF000000u | (uint32_t{dac_widen(c.red)} << 16) | (uint32_t{dac_widen(c.green)} << 8) |
           uint32_t{dac_widen(c.blue)};
}

// EGA colour i (0..63) as 0xFFRRGGBB: bits 0, 1, 2 add 0xAA to blue, green and
// red; bits 3, 4, 5 add 0x55 to them.
constexpr uint32_t ega_colour_argb(int i)
{
    auto component = [i](int high_bit, int low_bit) {
        return uint32_t(((i >> high_bit) & 1) * 0xAA + ((i >> low_bit) & 1) * 0x55);
    };
    return 0xFF000000u | (component(2, 5) << 16) | (component(1, 4) << 8) | component(0, 3);
}

inline constexpr std::array<uint32_t, 64> ega_default_palette = [] {
    std::array<uint32_t, 64> table{};
    for (int i = 0; i < 64; ++i)
        table[i] = ega_colour_argb(i);
    return table;
}();
