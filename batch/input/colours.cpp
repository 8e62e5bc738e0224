// Facet colours of binary STL files: the header's part colour and the
// attribute word's facet colour in either bit order.
#include "batch/input/colours.h"

namespace {

constexpr std::string_view colour_mark = "COLOR=";
constexpr std::string_view material_mark = "MATERIAL=";
constexpr size_t rgba_size = 4;
constexpr uint16_t bit_15 = 0x8000;

// The RGB of the four RGBA bytes at text[at], if they are all in text.
bool rgb_at(std::string_view text, size_t at, uint32_t* rgb)
{
    if (at == std::string_view::npos || at + rgba_size > text.size())
        return false;
    auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(text[at + i])); };
    *rgb = byte(0) << 16 | byte(1) << 8 | byte(2);   // the alpha byte has no place in an RGB colour
    return true;
}

// The three 5-bit channels of word as 0xRRGGBB: red from bit red_shift on,
// green from bit 5, blue from bit blue_shift.
uint32_t widened_rgb(uint16_t word, unsigned red_shift, unsigned blue_shift)
{
    uint32_t red = stl_widened_channel(word >> red_shift);
    uint32_t green = stl_widened_channel(word >> 5);
    uint32_t blue = stl_widened_channel(word >> blue_shift);
    return red << 16 | green << 8 | blue;
}

}   // namespace

StlColourScheme stl_colour_scheme(std::string_view header)
{
    header = header.substr(0, stl_colour_header_size);
    StlColourScheme scheme;
    size_t colour = header.find(colour_mark);
    if (colour == std::string_view::npos)
        return scheme;
    scheme.convention = StlColourConvention::header_default;
    size_t material = header.find(material_mark);
    // The material's diffuse colour is the part's colour where there is one.
    if (material != std::string_view::npos && material + material_mark.size() + 3 * rgba_size <= header.size())
        scheme.has_default = rgb_at(header, material + material_mark.size(), &scheme.default_rgb);
    else
        scheme.has_default = rgb_at(header, colour + colour_mark.size(), &scheme.default_rgb);
    return scheme;
}

StlFacetColour stl_facet_colour(const StlColourScheme& scheme, uint16_t attribute)
{
    if (scheme.convention == StlColourConvention::valid_bit) {
        if ((attribute & bit_15) == 0)
            return {};
        return {true, widened_rgb(attribute, 10, 0)};
    }
    if ((attribute & bit_15) == 0)   // a colour of the facet's own
        return {true, widened_rgb(attribute, 0, 10)};
    if (!scheme.has_default)
        return {};
    return {true, scheme.default_rgb};
}
