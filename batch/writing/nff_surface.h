// What an NFF file's lines may hold beside positions: a vertex normal
// ("norm X Y Z" after a vertex's coordinates), a polygon colour ("0xRRGGBB"
// after a polygon's vertex numbers) and a two-sided polygon ("both" after
// that). The texts, and the facet colours of a file kept by triangle for
// its polygon lines.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "batch/input/colours.h"
#include "batch/writing/normals.h"
#include "nff/number_texts.h"

// Which of them a conversion writes.
struct NffSurfaceOptions {
    bool colours = false;     // each polygon its facet's colour, where it has one
    bool normals = false;     // each vertex line its normal
    bool two_sided = false;   // "both" on every polygon
    bool crease = false;      // merged vertices split where facets meet at more than crease_degrees
    double crease_degrees = 0;

    bool any() const { return colours || normals || two_sided; }
};

// Room for the texts: a normal (" norm" and three texts, each after a
// blank), and a polygon's end (" 0xRRGGBB" and " both").
constexpr size_t nff_normal_room = 5 + 3 * (1 + nff_coordinate_room);
constexpr size_t nff_polygon_end_room = 9 + 5;

// " norm X Y Z" at out, each value's text as a coordinate's; returns the end.
char* nff_write_normal(const NormalVector& normal, bool lossless, char* out);
// A polygon line's end before its CR LF at out: " 0xrrggbb" for a colour,
// then " both" when two-sided; returns the end.
char* nff_write_polygon_end(const StlFacetColour& colour, bool two_sided, char* out);

// The colours of a file's facets by triangle number, taken by blocks of
// records that may come on several threads at once (each triangle once).
class FacetColours {
public:
    FacetColours(const StlColourScheme& scheme, int64_t triangles);
    // The colours of count records, triangles first to first + count - 1.
    void take(int64_t first, const char* records, size_t count);
    StlFacetColour colour(int64_t triangle) const;
    // The facets taken that have a colour.
    uint64_t coloured() const { return coloured_.load(std::memory_order_relaxed); }

private:
    static constexpr uint32_t present = uint32_t{1} << 24;   // above the 24 bits of a colour
    StlColourScheme scheme_;
    std::vector<uint32_t> colours_;   // 0, or present and the colour
    std::atomic<uint64_t> coloured_{0};
};
