// The merging writer's parts: the hashes of a corner's twelve bytes and of
// a vertex line, a corner's vertex line, the polygon lines of merged
// corners, the smooth normals of merged vertices; and the writer with the
// tables of a small file, of a large one, or of one of 2^31 corners or more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "batch/writing/nff_surface.h"
#include "batch/writing/nff_writer.h"
#include "batch/writing/normals.h"

// Spreads the bits of h over all 64.
inline uint64_t mix_bits(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

// The hash of a corner's three values' bits.
inline uint64_t corner_hash(const uint32_t* bits)
{
    return mix_bits((uint64_t{bits[0]} << 32 | bits[1]) ^ mix_bits(bits[2] + 0x9E3779B97F4A7C15ull));
}

// The hash of a vertex line's bytes, taken eight at a time.
inline uint64_t text_hash(const char* text, size_t length)
{
    uint64_t h = 0xCBF29CE484222325ull ^ length;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, text + i, 8);
        h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, text + i, length - i);
    return mix_bits(h ^ tail);
}

// A corner's vertex line at line (room: NffCollectingWriter::kept_line_room); returns its length.
size_t corner_vertex_line(const void* corner, bool lossless, char* line);

// The polygon lines of triangles first to first + count - 1 of a merged
// file, whose corners hold their vertices' numbers from 0.
char* merged_polygons(const uint32_t* corners, int64_t first, size_t count, const NffStyle& style, char* out);

// The smooth normals of a merged file: each
// facet's shape kept by place as the records come, then, once every corner
// has its vertex number, the normals, and with a crease angle the corners'
// numbers of the split vertices written over theirs.
class MergedNormals {
public:
    // The table of shapes is not cleared: the threads that take the records
    // fill it, each its own part.
    MergedNormals(const NffStyle& style, int64_t triangles);
    bool on() const { return style_.surface.normals; }

    // From any thread, for records at disjoint places.
    void take(int64_t first, const char* records, size_t count);
    // The normals of triangles triangles whose corners name vertices merged
    // ones, on threads threads; false when the split vertices are more than
    // 32 bits number.
    bool finish(uint32_t* corners, size_t triangles, uint64_t vertices, unsigned threads);

    uint64_t vertex_count(uint64_t merged) const { return smooth_ ? smooth_->vertex_count() : merged; }
    // The merged vertex whose line vertex's line is.
    uint64_t source(uint64_t vertex) const
    {
        return smooth_ ? smooth_->source_vertex(static_cast<uint32_t>(vertex)) : vertex;
    }
    // vertex's normal and a CR LF over the CR LF that ends its line at end.
    char* end_line(uint64_t vertex, char* end) const;

private:
    const NffStyle& style_;
    std::unique_ptr<FacetShape[]> shapes_;
    std::optional<SmoothNormals> smooth_;
};

// The merging writer's tables: few shards, for a small file merged on one
// thread (up to few_shards_up_to triangles); many shards with corners
// numbered in 32 bits (files of fewer than narrow_corners_below corners);
// many shards with corners numbered in 64.
enum class MergeTables : int32_t { few_shards = 0, narrow = 1, wide = 2 };
constexpr int64_t few_shards_up_to = 1024;
constexpr uint64_t narrow_corners_below = uint64_t{1} << 31;
// The triangles of a round of records, whose corners wait to be placed in
// the tables: at most 48 MiB of them, and for a small file a quarter of
// it, down to 3 MiB.
constexpr uint64_t merge_round_triangles = uint64_t{1} << 20;
constexpr uint64_t merge_round_least = uint64_t{1} << 16;

// The merging writer with the tables and the rounds of round triangles
// asked for; the bytes it writes do not depend on them (nff_merging_writer
// chooses by the file's size and the threads).
std::unique_ptr<NffCollectingWriter> merging_writer_with(const NffStyle& style, int64_t triangles, unsigned threads,
                                                         NffTableMemory* memory, MergeTables tables, uint64_t round);
