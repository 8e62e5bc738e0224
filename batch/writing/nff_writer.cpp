// The NFF writers' common parts: the tally of what the lines hold, the
// room of the lines and their ends, and the streaming shape.
#include "batch/writing/nff_writer.h"

#include <cmath>
#include <cstring>

#include "batch/writing/nff_format.h"

namespace {

// The smaller and the larger of a box's bound and a value that is no NaN,
// as fmin and fmax give them (an equal value, such as -0 against 0, wins),
// in two comparisons the compiler keeps inline.
float lower(float bound, float value)
{
    // A NaN value fails the comparison and would be returned as the new bound, so callers keep
    // NaNs out.
    return bound < value ? bound : value;
}

float higher(float bound, float value)
{
    return bound > value ? bound : value;
}

}   // namespace

void NffTally::add_corners(int64_t first, const char* records, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        // The 12 bytes skipped are the facet's normal; the three corners follow, 12 bytes each.
        const char* corners = records + i * stl_record_size + 12;
        // Bytes are compared, not numbers: 0 and -0 count as different, two NaNs of the same bits
        // as equal.
        if (std::memcmp(corners, corners + 12, 12) == 0 || std::memcmp(corners + 12, corners + 24, 12) == 0 ||
            std::memcmp(corners, corners + 24, 12) == 0)
            ++identical;
        float values[9];
        // Records are 50 bytes apart, so their floats may be unaligned and are copied out before
        // use.
        std::memcpy(values, corners, sizeof values);
        for (int k = 0; k < 9; ++k) {
            float v = values[k];
            int axis = k % 3;
            // Tested before NaNs are skipped, so that they are noted too. The first one seen
            // stays, so blocks must reach one tally in rising order for it to be the lowest.
            if (non_finite < 0 && !std::isfinite(v)) {
                non_finite = first + static_cast<int64_t>(i);
                non_finite_value = v;
            }
            if (v != v)   // a NaN has no place in the box
                continue;
            // The box starts as zeros; without this reset it would always include the origin. An
            // infinite coordinate does widen it.
            if (!any) {
                for (int a = 0; a < 3; ++a) {
                    low[a] = INFINITY;
                    high[a] = -INFINITY;
                }
                any = true;
            }
            low[axis] = lower(low[axis], v);
            high[axis] = higher(high[axis], v);
        }
    }
}

void NffTally::add(const NffTally& other)
{
    degenerate += other.degenerate;
    identical += other.identical;
    // The lower triangle wins whatever the order of merging: 7 and 3 give 3, while -1 gives way to
    // either.
    if (other.non_finite >= 0 && (non_finite < 0 || other.non_finite < non_finite)) {
        non_finite = other.non_finite;
        non_finite_value = other.non_finite_value;
    }
    // An empty tally's box is all zeros and would pull the bounds towards the origin.
    if (!other.any)
        return;
    for (int a = 0; a < 3; ++a) {
        low[a] = any ? lower(low[a], other.low[a]) : other.low[a];
        high[a] = any ? higher(high[a], other.high[a]) : other.high[a];
    }
    any = true;
}

std::string nff_non_finite_message(const NffTally& tally)
{
    // Needs a tally with non_finite at least 0; only a NaN differs from itself.
    float v = tally.non_finite_value;
    const char* what = v != v ? "NaN" : v > 0 ? "infinite" : "minus infinite";
    return "facet " + std::to_string(tally.non_finite + 1) + " has a coordinate that is " + what +
           ", which NFF readers cannot read";
}

size_t nff_style_vertex_room(const NffStyle& style, size_t count)
{
    // One normal for each of a triangle's three vertex lines.
    return nff_vertex_room(count) + (style.surface.normals ? 3 * count * nff_normal_room : 0);
}

size_t nff_style_kept_room(const NffStyle& style, size_t count)
{
    // Here count is lines, not triangles, so nothing is multiplied by three.
    return count * (NffCollectingWriter::kept_line_room + (style.surface.normals ? nff_normal_room : 0));
}

size_t nff_style_polygon_room(const NffStyle& style, size_t count)
{
    // Asks only for the options, not for a colour table, so the room may exceed what is written:
    // 103 bytes a triangle, or 117 with ends.
    bool ends = style.surface.colours || style.surface.two_sided;
    return nff_polygon_room(count) + (ends ? count * nff_polygon_end_room : 0);
}

bool nff_polygon_ends(const NffStyle& style)
{
    // Without a table there are no colours to read, and the option alone adds nothing.
    return (style.surface.colours && style.colours != nullptr) || style.surface.two_sided;
}

char* nff_end_polygon(const NffStyle& style, int64_t triangle, char* end)
{
    StlFacetColour colour;
    if (style.surface.colours && style.colours != nullptr)
        colour = style.colours->colour(triangle);
    // Stepping back two bytes drops the CR LF, so "3 0 1 2" gains " both" before a new one. The
    // line must be the last written, as the longer end would overwrite a following line.
    char* p = nff_write_polygon_end(colour, style.surface.two_sided, end - 2);
    *p++ = '\r';
    *p++ = '\n';
    return p;
}

namespace {

// The polygon lines of a streaming file's triangles, each with its own vertices.
char* own_polygons(int64_t first, size_t count, const NffStyle& style, char* out)
{
    // Plain lines are written as one block; lines with ends go one by one, since each must be
    // lengthened before the next starts.
    if (!nff_polygon_ends(style))
        return nff_write_polygons(first, count, !style.one_based, out);
    for (size_t i = 0; i < count; ++i) {
        int64_t triangle = first + static_cast<int64_t>(i);
        out = nff_end_polygon(style, triangle, nff_write_polygons(triangle, 1, !style.one_based, out));
    }
    return out;
}

// Each triangle's own three vertex lines, numbered in record order.
class StreamingWriter : public NffStreamingWriter {
public:
    StreamingWriter(const NffStyle& style, void* storage)
        : style_(style), texts_(storage, style.lossless, style.surface.normals)
    {
    }

    const NffStyle& style() const override { return style_; }
    char* take(int64_t first, const char* records, size_t count, char* out, NffTally& tally) override
    {
        // Counts corners identical in their bytes; the call after it counts those whose written
        // lines are the same, which rounding can make more.
        tally.add_corners(first, records, count);
        return texts_.write_counting(records, count, out, &tally.degenerate);
    }
    // Nothing is shared, so 4 triangles give 12 vertices, even where corners coincide.
    uint64_t vertex_count(int64_t triangles) const override { return 3 * static_cast<uint64_t>(triangles); }
    char* polygons(int64_t first, size_t count, char* out) const override
    {
        return own_polygons(first, count, style_, out);
    }

private:
    NffStyle style_;
    NffVertexTexts texts_;
};

}   // namespace

std::unique_ptr<NffStreamingWriter> nff_streaming_writer(const NffStyle& style, void* zeroed_storage)
{
    // Each writer changes its cache as it writes, so writers working at the same time need
    // separate storage.
    return std::make_unique<StreamingWriter>(style, zeroed_storage);
}

size_t nff_streaming_storage()
{
    return NffVertexTexts::storage_size();
}
