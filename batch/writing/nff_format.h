// The NFF file's texts as the batch converter writes them by the NFF rules
// (nff/): the head up to the vertex count, the vertex lines of 50-byte STL
// records, the polygon count and the polygon lines, each line ending in CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "batch/input/stl_format.h"
#include "nff/nff_rules.h"
#include "nff/number_texts.h"

// The title, version, view and blank lines, the object name and the vertex
// count, as the windowed program writes them for count triangles.
std::string nff_head(std::string_view stl_name, int32_t count);
// The same lines for an object name and a vertex count as they are.
std::string nff_head_of(std::string_view object_name, uint64_t vertices);
// The polygon count line.
std::string nff_polygon_count(int32_t count);

// Room for the polygon lines and for the vertex lines of count triangles.
constexpr size_t nff_polygon_room(size_t count)
{
    return count * (2 + 3 * (32 + 1) + 2);   // "3 ", three double texts and blanks, CR LF
}
constexpr size_t nff_vertex_room(size_t count)
{
    return count * 3 * (3 * 16 + 2 + 2);   // three lines of three single texts, two blanks, CR LF
}

// Writes the polygon lines of triangles first to first + count - 1 (from 0)
// at out, each with its own three vertices numbered from 0 or from 1;
// returns the end.
char* nff_write_polygons(int64_t first, size_t count, bool zero_based, char* out);

// A polygon line of three vertex numbers as they are at out; returns the end.
char* nff_write_polygon(uint64_t a, uint64_t b, uint64_t c, char* out);

// Vertex lines of STL records, with a cache of recent vertex lines keyed by
// the corner's twelve bytes (a closed mesh names each corner in about six
// triangles, close together). One per thread.
class NffVertexTexts {
public:
    // The cache in zeroed storage of storage_size() bytes that outlives the
    // object, or in memory of its own. With normals each line ends with its
    // facet's normal.
    explicit NffVertexTexts(void* zeroed_storage = nullptr, bool lossless = false, bool normals = false);
    static constexpr size_t storage_size() { return cache_size * sizeof(Entry); }
    // Writes the three vertex lines of each of count records at out; returns
    // the end. The byte before out is borrowed while a line is made, and
    // given back: out - 1 must be memory of the caller's.
    char* write(const char* records, size_t count, char* out);
    // The same, counting the triangles of which two corners have the same line.
    char* write_counting(const char* records, size_t count, char* out, uint64_t* degenerate);

private:
    static constexpr size_t line_room = 52;   // three texts of 16 bytes, two blanks, CR LF
    struct Entry {
        uint32_t corner[3];
        uint32_t length;   // 0: empty
        char before;       // the byte before the line, which making it borrows
        char line[line_room];
    };
    static constexpr unsigned cache_bits = 12;
    static constexpr size_t cache_size = size_t{1} << cache_bits;
    static constexpr uint32_t probe_lookups = 4096;     // lookups counted for the hit rate
    static constexpr uint32_t bypass_corners = 65536;   // corners made without the cache after few hits
    char* vertex_line(const char* corner, char* out);
    char* made_line(const char* corner, char* out) const;
    char* trimmed_line(const char* corner, char* out) const;
    char* write_record(const char* record, char* out, char* line[4]);

    std::unique_ptr<Entry[]> owned_;
    Entry* cache_;   // cache_size entries
    bool lossless_;
    bool normals_;
    uint32_t looked_up_ = 0;   // lookups since the last count of hits
    uint32_t hits_ = 0;
    uint32_t bypass_left_ = 0;   // corners still to make without the cache
};
