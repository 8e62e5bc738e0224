// The rules of the NFF file both converters write, as plain texts, numbers
// and functions with no runtime behind them: the fixed head lines, the
// object name, the trimming of number texts, the vertex count, the polygon
// numbering and the largest count the single-precision counters count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// ---- head ------------------------------------------------------------------

// The five fixed lines that open every NFF file, in this order.
enum class NffHeadLine { title, version, viewpos, viewdir, blank };
constexpr std::array<NffHeadLine, 5> nff_head_lines = {NffHeadLine::title, NffHeadLine::version, NffHeadLine::viewpos,
                                                       NffHeadLine::viewdir, NffHeadLine::blank};

// The text of a head line without its line end. The title is
// "nff  // Tobin Farrel software ", the author's contact address, then
// "     :  STL to Neutral (NFF) Polygon Utility"; the blank line is one blank.
const char* nff_head_line(NffHeadLine line);
// The banner's author line, which shares the contact address with the title:
// "Software by Tobin Farrel", a blank and the address.
const char* banner_author_line();

// ---- options ---------------------------------------------------------------

// How the object name is made from the name of the STL file.
enum class NffObjectNameRule {
    window,      // the name as typed, blanks trimmed, its last four characters dropped
    file_name,   // the file name without folders and last extension, control characters as "_"
};

// The choices a writer of NFF files makes; the windowed program's are
// one_based, the window's name rule and seven-digit coordinates.
struct NffOptions {
    bool one_based = false;   // vertex numbers from 1 instead of 0
    bool lossless = false;    // coordinates in the fewest digits that read back exactly
    NffObjectNameRule object_name = NffObjectNameRule::file_name;
};

// ---- trimming and object names ---------------------------------------------

// The part of a text between its leading and trailing blanks. Every number
// text written to the file is trimmed so, as is the typed STL name before
// the window's object-name rule takes its characters.
constexpr std::string_view nff_trimmed(std::string_view text)
{
    size_t first = 0;
    size_t end = text.size();
    while (first < end && text[first] == ' ')
        ++first;
    while (end > first && text[end - 1] == ' ')
        --end;
    return text.substr(first, end - first);
}

// The characters the window's rule keeps of a trimmed name of length
// characters: all but the last four, none for four or fewer.
constexpr size_t nff_window_name_kept(size_t length)
{
    return length > 4 ? length - 4 : 0;
}

// The object name by the window's rule ("  CUBE.STL " gives "CUBE", "MODEL"
// gives "M"): the typed bytes kept as they are.
std::string_view nff_window_object_name(std::string_view stl_name);
// The object name by the file-name rule ("parts/Gear.stl" gives "Gear",
// ".hidden" stays ".hidden", "a\tb.stl" gives "a_b").
std::string nff_file_object_name(std::string_view path);
// A given object name with its control characters (below 0x20, and 0x7F)
// replaced by "_", so that the object-name line stays one line.
std::string nff_clean_object_name(std::string_view name);
// The object name of stl_name by rule.
std::string nff_object_name(NffObjectNameRule rule, std::string_view stl_name);

// The longest object name standard readers take: assimp's NFF reader ends
// the program ("buffer overflow detected") at a name of 128 bytes or more.
constexpr size_t nff_reader_name_limit = 127;
// The name cut to at most nff_reader_name_limit bytes, at the start of a
// UTF-8 character rather than inside one.
std::string_view nff_reader_object_name(std::string_view name);
// Whether standard readers take an object-name line for another line and
// then find no vertices (assimp: "There are zero vertices"): one whose first
// word, after blanks, is "version", "viewpos" or "viewdir" (in that case; a
// head line), one that starts with "//" after blanks (a comment), and an
// empty or all-blank one (skipped, so that the vertex count is read as the
// name). The batch converter writes such a name with "_" before it.
bool nff_reader_misreads_name(std::string_view name);

// ---- counts and numbering --------------------------------------------------

// The largest count the single-precision counters of the windowed program
// count exactly (2^24); past it a counter can no longer advance by one.
constexpr int32_t nff_single_count_limit = 16777216;
// Corners of every polygon, and vertex lines of every triangle.
constexpr int32_t nff_polygon_corners = 3;

// Triangles converted for a count field: none for zero or a negative count.
constexpr int64_t nff_triangles(int32_t count)
{
    return count > 0 ? count : 0;
}

// The vertex count the windowed program states: three times the count in
// 32-bit two's-complement arithmetic, widened (a negative or a huge count
// wraps as the program's multiply does).
constexpr int64_t nff_window_vertex_count(int32_t count)
{
    return static_cast<int32_t>(static_cast<uint32_t>(nff_polygon_corners) * static_cast<uint32_t>(count));
}

// The vertex count of a file that converts count triangles in full: the
// window's product up to the single counters' limit, the true 3N above it
// (where the window's product would wrap).
constexpr int64_t nff_vertex_count(int32_t count)
{
    return count > nff_single_count_limit ? nff_polygon_corners * int64_t{count} : nff_window_vertex_count(count);
}

// The number of the first vertex line of the file: 0, or 1 when vertices are
// numbered from 1 (the windowed program's numbering).
constexpr int64_t nff_vertex_base(bool one_based)
{
    return one_based ? 1 : 0;
}

// The number of the first vertex of the triangle with 0-based record number
// triangle, each triangle having its own three vertices: 3i, or 3i + 1 when
// vertices are numbered from 1.
constexpr int64_t nff_first_vertex(int64_t triangle, bool one_based)
{
    return nff_polygon_corners * triangle + nff_vertex_base(one_based);
}
