// The merging writer the tests hold the program's against: records taken in
// order on one thread, each distinct vertex found by its bytes, then by its
// text, in plain growing tables.
#include "merge_oracle.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "batch/writing/merging.h"
#include "batch/writing/nff_format.h"

namespace {

// Distinct vertex lines in order of first appearance. A corner's twelve
// bytes find its vertex at once when the same bytes came before; new bytes
// are written as text and looked up by that text, so that values which
// differ but print the same (-0 and 0, digits past the seventh) are one
// vertex.
class MergingWriter : public NffCollectingWriter {
public:
    // Room for the vertices of a closed mesh of triangles triangles (about
    // one for two triangles) from the start: no table grows on the way there.
    MergingWriter(const NffStyle& style, int64_t triangles) : style_(style), normals_(style_, triangles)
    {
        size_t slots = 1024;
        while (slots < static_cast<uint64_t>(triangles) && slots < (size_t{1} << 24))
            slots *= 2;
        corner_slots_.assign(slots, CornerSlot{});
        text_slots_.assign(slots, empty);
        starts_.reserve(slots / 2 + 1);
        corners_.reserve(3 * std::min<size_t>(static_cast<size_t>(triangles), size_t{1} << 24));
        starts_.push_back(0);
    }

    const NffStyle& style() const override { return style_; }

    // Every record in one round, in order: nothing waits to be settled.
    uint64_t round_triangles() const override { return 0; }
    void settle() override {}

    // In order: first is where the last block ended.
    void take_at(int64_t first, const char* records, size_t count, NffTally& tally) override
    {
        tally.add_corners(first, records, count);
        normals_.take(first, records, count);
        for (size_t i = 0; i < count && !full_; ++i) {
            const char* corner = records + i * stl_record_size + 12;
            uint32_t index[3];
            for (int k = 0; k < 3; ++k, corner += 12)
                index[k] = vertex_of(corner);
            if (index[0] == index[1] || index[1] == index[2] || index[0] == index[2])
                ++tally.degenerate;
            corners_.insert(corners_.end(), index, index + 3);
        }
    }

    void finish(NffTally&) override
    {
        if (!full_)
            full_ = !normals_.finish(corners_.data(), corners_.size() / 3, starts_.size() - 1, 1);
    }

    bool ok(std::string* error) const override
    {
        if (full_)
            *error = "more distinct vertices than --merge numbers (4,294,967,294)";
        return !full_;
    }

    uint64_t vertex_count(int64_t) const override { return normals_.vertex_count(starts_.size() - 1); }

    char* kept_vertices(uint64_t first, size_t count, char* out) const override
    {
        if (!normals_.on()) {
            size_t from = starts_[first];
            size_t to = starts_[first + count];
            std::memcpy(out, lines_.data() + from, to - from);
            return out + (to - from);
        }
        for (uint64_t vertex = first; vertex < first + count; ++vertex) {
            uint64_t source = normals_.source(vertex);
            size_t from = starts_[source];
            size_t length = starts_[source + 1] - from;
            std::memcpy(out, lines_.data() + from, length);
            out = normals_.end_line(vertex, out + length);
        }
        return out;
    }

    char* polygons(int64_t first, size_t count, char* out) const override
    {
        return merged_polygons(corners_.data(), first, count, style_, out);
    }

private:
    static constexpr uint32_t empty = UINT32_MAX;
    static constexpr uint32_t most_vertices = UINT32_MAX - 1;
    struct CornerSlot {
        uint32_t bits[3] = {0, 0, 0};
        uint32_t vertex = empty;
    };

    // A corner's vertex: from a small cache of recent corners (a closed mesh
    // names each corner in about six triangles close together), else from
    // the table of every corner seen.
    uint32_t vertex_of(const char* corner)
    {
        uint32_t bits[3];
        std::memcpy(bits, corner, 12);
        uint64_t hash = corner_hash(bits);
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
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            CornerSlot& slot = corner_slots_[at];
            if (slot.vertex == empty) {
                uint32_t vertex = vertex_of_text(corner);
                slot = CornerSlot{{bits[0], bits[1], bits[2]}, vertex};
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
        size_t length = corner_vertex_line(corner, style_.lossless, line);
        size_t mask = text_slots_.size() - 1;
        for (size_t at = text_hash(line, length) & mask;; at = (at + 1) & mask) {
            uint32_t vertex = text_slots_[at];
            if (vertex == empty) {
                if (starts_.size() - 1 >= most_vertices) {
                    full_ = true;
                    return 0;
                }
                vertex = static_cast<uint32_t>(starts_.size() - 1);
                lines_.append(line, length);
                starts_.push_back(lines_.size());
                text_slots_[at] = vertex;
                if (starts_.size() * 2 > text_slots_.size())
                    grow_texts();
                return vertex;
            }
            size_t start = starts_[vertex];
            if (starts_[vertex + 1] - start == length && std::memcmp(lines_.data() + start, line, length) == 0)
                return vertex;
        }
    }

    void grow_corners()
    {
        std::vector<CornerSlot> old(corner_slots_.size() * 2, CornerSlot{});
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
    size_t corners_used_ = 0;
    std::vector<uint32_t> text_slots_;
    std::string lines_;               // the distinct vertex lines, one after the other
    std::vector<size_t> starts_;      // where each line starts in lines_, and the end
    std::vector<uint32_t> corners_;   // three vertex numbers a triangle
    MergedNormals normals_;
    bool full_ = false;
};

}   // namespace

std::unique_ptr<NffCollectingWriter> merge_oracle_writer(const NffStyle& style, int64_t triangles)
{
    return std::make_unique<MergingWriter>(style, triangles);
}
