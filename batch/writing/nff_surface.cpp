// The texts of vertex normals, polygon colours and two-sided polygons, and
// a file's facet colours kept by triangle.
#include "batch/writing/nff_surface.h"

#include <cstring>

#include "batch/writing/nff_format.h"

// Appends the optional parts of vertex and polygon lines at a caller's pointer and returns the new
// end; the caller provides the room. Facet colours are packed by triangle in take, before colour
// unpacks them for the polygon lines.
char* nff_write_normal(const NormalVector& normal, bool lossless, char* out)
{
    std::memcpy(out, " norm", 5);
    out += 5;
    for (float value : normal) {
        *out++ = ' ';
        out = nff_coordinate_text(value, lossless, out);
    }
    return out;
}

char* nff_write_polygon_end(const StlFacetColour& colour, bool two_sided, char* out)
{
    static constexpr char digits[] = "0123456789abcdef";
    if (colour.present) {
        std::memcpy(out, " 0x", 3);
        out += 3;
        // Going from the highest digit down keeps leading zeros: 0x00ff80 is written as 00ff80.
        for (int shift = 20; shift >= 0; shift -= 4)
            *out++ = digits[(colour.rgb >> shift) & 0xF];
    }
    if (two_sided) {
        std::memcpy(out, " both", 5);
        out += 5;
    }
    return out;
}

FacetColours::FacetColours(const StlColourScheme& scheme, int64_t triangles)
    : scheme_(scheme), colours_(static_cast<size_t>(triangles > 0 ? triangles : 0))
{
}

void FacetColours::take(int64_t first, const char* records, size_t count)
{
    // Blocks fill separate ranges, so the slots need no lock; only the count is shared.
    uint32_t* to = colours_.data() + first;
    uint64_t coloured = 0;
    for (size_t i = 0; i < count; ++i) {
        StlFacetColour colour = stl_facet_colour(scheme_, stl_record_attribute(records + stl_record_size * i));
        // The extra bit keeps black, stored as 0x1000000, apart from no colour, stored as 0.
        to[i] = colour.present ? present | colour.rgb : 0;
        coloured += colour.present;
    }
    coloured_.fetch_add(coloured, std::memory_order_relaxed);
}

StlFacetColour FacetColours::colour(int64_t triangle) const
{
    uint32_t kept = colours_[static_cast<size_t>(triangle)];
    if ((kept & present) == 0)
        return {};
    // present - 1 is 0xFFFFFF, which strips the marker bit.
    return {true, kept & (present - 1)};
}
