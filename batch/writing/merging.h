// What the two merging writers share: the hashes of a corner's twelve bytes
// and of a vertex line, a corner's vertex line, the polygon lines of merged
// corners; and the writers themselves, on one thread or on several.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "batch/writing/nff_writer.h"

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

// The hash of a vertex line's bytes.
inline uint64_t text_hash(const char* text, size_t length)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < length; ++i)
        h = (h ^ static_cast<unsigned char>(text[i])) * 0x100000001B3ull;
    return mix_bits(h);
}

// A corner's vertex line at line (room: NffWriter::kept_line_room); returns its length.
size_t corner_vertex_line(const void* corner, bool lossless, char* line);

// The polygon lines of triangles first to first + count - 1 of a merged
// file, whose corners hold their vertices' numbers from 0.
char* merged_polygons(const uint32_t* corners, int64_t first, size_t count, const NffOptions& style, char* out);

// The merging writer that takes its records in order on one thread.
std::unique_ptr<NffWriter> one_thread_merging_writer(const NffOptions& style, int64_t triangles);

// The merging writer that takes its records by place and merges them on
// threads threads; for files of fewer than parallel_merge_most_corners corners.
constexpr size_t parallel_merge_most_corners = size_t{1} << 31;
std::unique_ptr<NffWriter> parallel_merging_writer(const NffOptions& style, int64_t triangles, unsigned threads,
                                                   NffTableMemory* memory);
