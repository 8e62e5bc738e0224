// What a merging writer needs beside its tables: a corner's vertex line,
// the polygon lines of merged corners and the smooth normals of merged
// vertices.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "batch/writing/merging.h"
#include "batch/writing/nff_format.h"

size_t corner_vertex_line(const void* corner, bool lossless, char* line)
{
    const char* bytes = static_cast<const char*>(corner);
    char* p = line;
    for (int k = 0; k < 3; ++k) {
        float value;
        // The copy lets corner sit at any address, as a float inside a packed record need not be
        // aligned.
        std::memcpy(&value, bytes + 4 * k, 4);
        if (k > 0)
            *p++ = ' ';
        p = nff_coordinate_text(value, lossless, p);
    }
    *p++ = '\r';
    *p++ = '\n';
    return static_cast<size_t>(p - line);
}

char* merged_polygons(const uint32_t* corners, int64_t first, size_t count, const NffStyle& style, char* out)
{
    uint64_t base = static_cast<uint64_t>(nff_vertex_base(style.one_based));
    // corners covers the whole file, three entries a triangle, so a block with first 500 starts at
    // entry 1500.
    const uint32_t* index = corners + 3 * static_cast<size_t>(first);
    bool ends = nff_polygon_ends(style);
    for (size_t i = 0; i < count; ++i, index += 3) {
        out = nff_write_polygon(index[0] + base, index[1] + base, index[2] + base, out);
        if (ends)
            out = nff_end_polygon(style, first + static_cast<int64_t>(i), out);
    }
    return out;
}

MergedNormals::MergedNormals(const NffStyle& style, int64_t triangles) : style_(style)
{
    // Stays null without normals; a count of 0 or less still gives a table of one.
    if (style.surface.normals)
        shapes_ = std::make_unique_for_overwrite<FacetShape[]>(static_cast<size_t>(std::max<int64_t>(triangles, 1)));
}

void MergedNormals::take(int64_t first, const char* records, size_t count)
{
    if (!on())
        return;
    size_t at = static_cast<size_t>(first);
    // A facet's place is its number in the file, so blocks may come in any order: with first 1000,
    // record 2 fills shape 1002.
    for (size_t i = 0; i < count; ++i)
        shapes_[at + i] = normals_record_shape(records + i * stl_record_size);
}

bool MergedNormals::finish(uint32_t* corners, size_t triangles, uint64_t vertices, unsigned threads)
{
    if (!on())
        return true;
    // A crease can split every corner into a vertex of its own, so the limit is on corners:
    // 1431655764 triangles pass, one more is refused, with corners still untouched.
    if (style_.surface.crease && 3 * uint64_t{triangles} >= UINT32_MAX)
        return false;
    smooth_.emplace(corners, triangles, static_cast<uint32_t>(vertices), shapes_.get());
    if (style_.surface.crease)
        smooth_->set_crease(style_.surface.crease_degrees);
    smooth_->smooth(threads);
    if (style_.surface.crease) {
        // Polygon lines made from corners must wait for this loop, or they would name the merged
        // vertices instead of the split ones.
        for (size_t c = 0; c < 3 * triangles; ++c)
            corners[c] = smooth_->corner_vertex(c);
    }
    // take must not be called after this, since on() stays true while the table is gone.
    shapes_.reset();
    return true;
}

char* MergedNormals::end_line(uint64_t vertex, char* end) const
{
    if (!smooth_)
        return end;
    // Starts on the line's own CR LF, so the buffer needs room past end for the normal's text.
    char* p = nff_write_normal(smooth_->normal(static_cast<uint32_t>(vertex)), style_.lossless, end - 2);
    *p++ = '\r';
    *p++ = '\n';
    return p;
}
