// The streaming and the merging shapes of an NFF file's vertex and polygon
// lines.
#include "batch/nff_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "batch/nff_format.h"

// Two writers turn STL records into the vertex and polygon lines of an NFF file. The streaming one
// writes vertex lines to out as it takes records and derives polygon lines from the record number
// alone. The merging one writes nothing while taking: it keeps the distinct lines and three vertex
// numbers per triangle, so its count, vertices and polygons are complete only after the last take,
// and hold only if ok returns true. Both add bounds and degenerate triangles to a tally, and
// tallies of separate parts can be joined.
void NffTally::add_corners(const char* records, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        float values[9];
        // The 12 bytes skipped are the normal. The floats are copied out because a record need not
        // be aligned for them.
        std::memcpy(values, records + i * stl_record_size + 12, sizeof values);
        for (int k = 0; k < 9; ++k) {
            float v = values[k];
            int axis = k % 3;
            // Skipped before any is set, so corners that are all NaN leave the tally without
            // bounds.
            if (std::isnan(v))
                continue;
            // The first number opens an empty range on all three axes, which any value then
            // narrows: x values 2 and -1 give low 2, then -1, and high 2. An axis with nothing but
            // NaN keeps the infinities.
            if (!any) {
                for (int a = 0; a < 3; ++a) {
                    low[a] = INFINITY;
                    high[a] = -INFINITY;
                }
                any = true;
            }
            low[axis] = std::fmin(low[axis], v);
            high[axis] = std::fmax(high[axis], v);
        }
    }
}

void NffTally::add(const NffTally& other)
{
    // Summed before the early return, since a part without bounds can still hold degenerate
    // triangles.
    degenerate += other.degenerate;
    if (!other.any)
        return;
    // Without bounds of its own, low and high may hold nothing usable, so the other's are copied
    // rather than compared. degenerate already contains the sum.
    if (!any) {
        *this = NffTally{degenerate,
                         true,
                         {other.low[0], other.low[1], other.low[2]},
                         {other.high[0], other.high[1], other.high[2]}};
        return;
    }
    for (int a = 0; a < 3; ++a) {
        low[a] = std::fmin(low[a], other.low[a]);
        high[a] = std::fmax(high[a], other.high[a]);
    }
}

namespace {

// Each triangle's own three vertex lines, numbered in record order.
class StreamingWriter : public NffWriter {
public:
    // Storage that is passed in must be zeroed, because a length of 0 marks an unused cache entry,
    // and must outlive the writer. With null the texts allocate their own.
    StreamingWriter(const NffStyle& style, void* storage) : style_(style), texts_(storage, style.lossless) {}

    bool streams() const override { return true; }
    char* take(const char* records, size_t count, char* out, NffTally& tally) override
    {
        tally.add_corners(records, count);
        // Degenerate is judged by the printed lines, as in the merging writer, not by the bytes.
        return texts_.write_counting(records, count, out, &tally.degenerate);
    }
    bool ok(std::string*) const override { return true; }
    uint64_t vertex_count(int64_t triangles) const override { return 3 * static_cast<uint64_t>(triangles); }
    char* kept_vertices(uint64_t, size_t, char* out) const override { return out; }
    char* polygons(int64_t first, size_t count, char* out) const override
    {
        // One-based, triangle 2 starts at 3 * 2 + 1 and gets the vertices 7, 8 and 9; zero-based,
        // 6, 7 and 8.
        return nff_write_polygons(first, count, !style_.one_based, out);
    }

private:
    NffStyle style_;
    NffVertexTexts texts_;
};

// Spreads the input over the whole word: the recent cache indexes with the top bits of a hash, the
// tables with the low ones.
uint64_t mix(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

// Distinct vertex lines in order of first appearance. A corner's twelve
// bytes find its vertex at once when the same bytes came before; new bytes
// are written as text and looked up by that text, so that values which
// differ but print the same (-0 and 0, digits past the seventh) are one
// vertex.
class MergingWriter : public NffWriter {
public:
    // Room for the vertices of a closed mesh of triangles triangles (about
    // one for two triangles) from the start: no table grows on the way there.
    MergingWriter(const NffStyle& style, int64_t triangles) : style_(style)
    {
        // The slot count stays a power of two, so that a mask can wrap the probing. 100,000
        // triangles give 131,072 slots; the start size is capped at 2^24, and the tables grow from
        // there.
        size_t slots = 1024;
        while (slots < static_cast<uint64_t>(triangles) && slots < (size_t{1} << 24))
            slots *= 2;
        corner_slots_.assign(slots, CornerSlot{});
        text_slots_.assign(slots, empty);
        starts_.reserve(slots / 2 + 1);
        corners_.reserve(3 * std::min<size_t>(static_cast<size_t>(triangles), size_t{1} << 24));
        // With this leading 0, vertex v spans starts_[v] to starts_[v + 1], and the vertex count
        // is the size less one.
        starts_.push_back(0);
    }

    bool streams() const override { return false; }

    // Calls must come one at a time and in record order: corners_ is only appended to, and
    // polygons looks for triangle n at 3 * n. out comes back unchanged.
    char* take(const char* records, size_t count, char* out, NffTally& tally) override
    {
        tally.add_corners(records, count);
        for (size_t i = 0; i < count && !full_; ++i) {
            const char* corner = records + i * stl_record_size + 12;
            uint32_t index[3];
            for (int k = 0; k < 3; ++k, corner += 12)
                index[k] = vertex_of(corner);
            if (index[0] == index[1] || index[1] == index[2] || index[0] == index[2])
                ++tally.degenerate;
            corners_.insert(corners_.end(), index, index + 3);
        }
        return out;
    }

    bool ok(std::string* error) const override
    {
        if (full_)
            *error = "more distinct vertices than --merge numbers (4,294,967,294)";
        return !full_;
    }

    uint64_t vertex_count(int64_t) const override { return starts_.size() - 1; }

    char* kept_vertices(uint64_t first, size_t count, char* out) const override
    {
        // The lines lie end to end, so one copy serves a whole range. With lines of 7 and 9 bytes
        // starts_ is 0, 7, 16, and vertex 1 alone is bytes 7 to 16.
        size_t from = starts_[first];
        size_t to = starts_[first + count];
        std::memcpy(out, lines_.data() + from, to - from);
        return out + (to - from);
    }

    char* polygons(int64_t first, size_t count, char* out) const override
    {
        // Stored numbers count from 0 and get the base only here, in 64 bits, so the sum cannot
        // wrap.
        uint64_t base = static_cast<uint64_t>(nff_vertex_base(style_.one_based));
        const uint32_t* index = corners_.data() + 3 * static_cast<size_t>(first);
        for (size_t i = 0; i < count; ++i, index += 3)
            out = nff_write_polygon(index[0] + base, index[1] + base, index[2] + base, out);
        return out;
    }

private:
    static constexpr uint32_t empty = UINT32_MAX;
    // The highest number given is one less than this, so no vertex can be mistaken for the empty
    // mark.
    static constexpr uint32_t most_vertices = UINT32_MAX - 1;
    struct CornerSlot {
        uint32_t bits[3] = {0, 0, 0};
        uint32_t vertex = empty;
    };

    static uint64_t corner_hash(const uint32_t* bits)
    {
        return mix((uint64_t{bits[0]} << 32 | bits[1]) ^ mix(bits[2] + 0x9E3779B97F4A7C15ull));
    }

    static uint64_t text_hash(const char* text, size_t length)
    {
        uint64_t h = 0xCBF29CE484222325ull;
        for (size_t i = 0; i < length; ++i)
            h = (h ^ static_cast<unsigned char>(text[i])) * 0x100000001B3ull;
        return mix(h);
    }

    // A corner's vertex: from a small cache of recent corners (a closed mesh
    // names each corner in about six triangles close together), else from
    // the table of every corner seen.
    uint32_t vertex_of(const char* corner)
    {
        uint32_t bits[3];
        std::memcpy(bits, corner, 12);
        uint64_t hash = corner_hash(bits);
        // The top 14 bits pick one of 16,384 entries. A miss overwrites the entry, which loses
        // nothing, as the table keeps every corner.
        CornerSlot& recent = recent_[hash >> (64 - recent_bits)];
        if (recent.vertex != empty && std::memcmp(recent.bits, bits, 12) == 0)
            return recent.vertex;
        uint32_t vertex = table_vertex_of(bits, hash, corner);
        recent = CornerSlot{{bits[0], bits[1], bits[2]}, vertex};
        return vertex;
    }

    uint32_t table_vertex_of(const uint32_t* bits, uint64_t hash, const char* corner)
    {
        size_t mask = corner_slots_.size() - 1;
        // Linear probing; it ends because growth keeps at least half of the slots free.
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            CornerSlot& slot = corner_slots_[at];
            if (slot.vertex == empty) {
                uint32_t vertex = vertex_of_text(corner);
                slot = CornerSlot{{bits[0], bits[1], bits[2]}, vertex};
                // Growth comes last because it replaces the array slot refers to. With 1024 slots
                // the 513th corner triggers it.
                if (++corners_used_ * 2 > corner_slots_.size())
                    grow_corners();
                return vertex;
            }
            if (std::memcmp(slot.bits, bits, 12) == 0)
                return slot.vertex;
        }
    }

    uint32_t vertex_of_text(const char* corner)
    {
        char line[kept_line_room];
        char* p = line;
        for (int k = 0; k < 3; ++k) {
            float value;
            std::memcpy(&value, corner + 4 * k, 4);
            if (k > 0)
                *p++ = ' ';
            p = nff_coordinate_text(value, style_.lossless, p);
        }
        *p++ = '\r';
        *p++ = '\n';
        size_t length = static_cast<size_t>(p - line);
        size_t mask = text_slots_.size() - 1;
        for (size_t at = text_hash(line, length) & mask;; at = (at + 1) & mask) {
            uint32_t vertex = text_slots_[at];
            if (vertex == empty) {
                if (starts_.size() - 1 >= most_vertices) {
                    // The 0 is only a filler: take stops after this triangle and ok returns false
                    // from then on.
                    full_ = true;
                    return 0;
                }
                vertex = static_cast<uint32_t>(starts_.size() - 1);
                lines_.append(line, length);
                // Has to follow the append, as it records the end of the new line.
                starts_.push_back(lines_.size());
                text_slots_[at] = vertex;
                // Checked after the slot is filled, so that the new vertex is moved along with the
                // rest.
                if (starts_.size() * 2 > text_slots_.size())
                    grow_texts();
                return vertex;
            }
            size_t start = starts_[vertex];
            // Equal lengths are required first, so the comparison stays within the stored line.
            if (starts_[vertex + 1] - start == length && std::memcmp(lines_.data() + start, line, length) == 0)
                return vertex;
        }
    }

    void grow_corners()
    {
        std::vector<CornerSlot> old(corner_slots_.size() * 2, CornerSlot{});
        // After the swap old holds the filled slots and the member the doubled, empty array. The
        // mask has changed, so each entry is placed anew; all are distinct, so no comparison is
        // needed.
        old.swap(corner_slots_);
        size_t mask = corner_slots_.size() - 1;
        for (const CornerSlot& slot : old) {
            if (slot.vertex == empty)
                continue;
            size_t at = corner_hash(slot.bits) & mask;
            while (corner_slots_[at].vertex != empty)
                at = (at + 1) & mask;
            corner_slots_[at] = slot;
        }
    }

    void grow_texts()
    {
        std::vector<uint32_t> old(text_slots_.size() * 2, empty);
        old.swap(text_slots_);
        size_t mask = text_slots_.size() - 1;
        for (uint32_t vertex : old) {
            if (vertex == empty)
                continue;
            size_t start = starts_[vertex];
            // The slots hold only vertex numbers, so the hash is made again from the kept line.
            size_t at = text_hash(lines_.data() + start, starts_[vertex + 1] - start) & mask;
            while (text_slots_[at] != empty)
                at = (at + 1) & mask;
            text_slots_[at] = vertex;
        }
    }

    static constexpr unsigned recent_bits = 14;
    NffStyle style_;
    std::vector<CornerSlot> recent_ = std::vector<CornerSlot>(size_t{1} << recent_bits);
    std::vector<CornerSlot> corner_slots_;
    // Counts distinct byte patterns, which can exceed the vertices: corners that differ only in -0
    // and 0 take two slots here and one in text_slots_.
    size_t corners_used_ = 0;
    std::vector<uint32_t> text_slots_;
    std::string lines_;               // the distinct vertex lines, one after the other
    std::vector<size_t> starts_;      // where each line starts in lines_, and the end
    std::vector<uint32_t> corners_;   // three vertex numbers a triangle
    bool full_ = false;
};

}   // namespace

std::unique_ptr<NffWriter> nff_streaming_writer(const NffStyle& style, void* zeroed_storage)
{
    return std::make_unique<StreamingWriter>(style, zeroed_storage);
}

size_t nff_streaming_storage()
{
    return NffVertexTexts::storage_size();
}

// triangles only sizes the tables at the start; they grow if more distinct corners arrive.
std::unique_ptr<NffWriter> nff_merging_writer(const NffStyle& style, int64_t triangles)
{
    return std::make_unique<MergingWriter>(style, triangles);
}
