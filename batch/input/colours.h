// Facet colours of binary STL files, from the two conventions in use for the
// 80-byte header and the two attribute bytes of every record: told apart by
// the header, decoded into 24-bit colours 0xRRGGBB. Pure functions: no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The two ways writers store a colour in a record's attribute word.
enum class StlColourConvention {
    // Bit 15 set when the facet has a colour; blue in bits 0-4, green in
    // 5-9, red in 10-14. No colour for the whole part.
    valid_bit,
    // The header holds "COLOR=" and four bytes R, G, B, A: the part's colour.
    // Bit 15 clear when the facet has a colour of its own; red in bits 0-4,
    // green in 5-9, blue in 10-14. A header "MATERIAL=" with three RGBA
    // colours (diffuse, specular, ambient) gives the part's colour by its
    // diffuse one instead.
    header_default,
};

// How a file's facets are coloured, as its header tells.
struct StlColourScheme {
    StlColourConvention convention = StlColourConvention::valid_bit;
    bool has_default = false;   // a part colour for facets without their own
    uint32_t default_rgb = 0;   // 0xRRGGBB
};

// A facet's colour: none, or 0xRRGGBB.
struct StlFacetColour {
    bool present = false;
    uint32_t rgb = 0;
    friend bool operator==(const StlFacetColour&, const StlFacetColour&) = default;
};

constexpr size_t stl_colour_header_size = 80;

// The scheme of a file whose header is header (its first 80 bytes; fewer
// are taken as the bytes there are).
StlColourScheme stl_colour_scheme(std::string_view header);

// A 5-bit channel widened to 8 bits by repeating its high bits below it:
// 0 gives 0, 16 gives 132, 31 gives 255.
constexpr uint8_t stl_widened_channel(unsigned five_bits)
{
    five_bits &= 31;
    return static_cast<uint8_t>((five_bits << 3) | (five_bits >> 2));
}

// The colour of a facet whose attribute word is attribute under scheme:
// its own, else the part's, else none.
StlFacetColour stl_facet_colour(const StlColourScheme& scheme, uint16_t attribute);

// The attribute word of a 50-byte record (its last two bytes, little-endian).
constexpr uint16_t stl_record_attribute(const char* record)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(record[48]) |
                                 (static_cast<unsigned char>(record[49]) << 8));
}
