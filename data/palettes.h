// Built-in colour data: the VGA BIOS default 256-colour palette as 6-bit DAC values.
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
