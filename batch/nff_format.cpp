// NFF texts from the runtime's own number texts (num_chars.h) and fixed
// lines (nff_lines.h), trimmed of blanks on both sides like the windowed
// converter's value texts.
#include "batch/nff_format.h"

#include <cstring>

#include "converter/nff_lines.h"
#include "strings/num_chars.h"

namespace {

constexpr char line_end[] = "\r\n";

// The part of a text between its leading and trailing blanks.
std::string_view trimmed(const char* text, size_t length)
{
    size_t first = 0;
    while (first < length && text[first] == ' ')
        ++first;
    while (length > first && text[length - 1] == ' ')
        --length;
    return std::string_view(text + first, length - first);
}

void append_line(std::string& out, std::string_view text)
{
    out.append(text);
    out.append(line_end);
}

// A double's text with blanks trimmed, written at out; returns the end.
char* double_text(double value, char* out)
{
    char text[num_chars_room_double];
    std::string_view t = trimmed(text, num_chars_double(value, text));
    std::memcpy(out, t.data(), t.size());
    return out + t.size();
}

// An integer's text with leading blanks trimmed.
template <typename Make>
std::string integer_text(Make make)
{
    char text[num_chars_room_i64];
    size_t length = make(text);
    size_t first = 0;
    while (first < length && text[first] == ' ')
        ++first;
    return std::string(text + first, length - first);
}

static_assert(nff_vertex_room(1) == 3 * (3 * num_chars_room_single + 2 + 2));
static_assert(nff_polygon_room(1) == 2 + 3 * (num_chars_room_double + 1) + 2);

}   // namespace

std::string nff_object_name(std::string_view stl_name)
{
    std::string_view name = trimmed(stl_name.data(), stl_name.size());
    return std::string(name.substr(0, name.size() > 4 ? name.size() - 4 : 0));
}

int64_t nff_triangles(int32_t count)
{
    return count > 0 ? count : 0;
}

std::string nff_head(std::string_view stl_name, int32_t count)
{
    std::string out;
    for (std::string_view line : {std::string_view(nff_title_line()), std::string_view("version 2.0"),
                                  std::string_view("viewpos 0.000 0.000 0.000"),
                                  std::string_view("viewdir 0.000 0.000 1.000"), std::string_view(" ")})
        append_line(out, line);
    append_line(out, nff_object_name(stl_name));
    // Counts the single counters count give the windowed converter's 32-bit
    // product; larger ones, converted in full, their true vertex count.
    int64_t vertices = count > nff_single_count_limit ? 3 * int64_t{count} : vertex_count(count);
    append_line(out, integer_text([vertices](char* text) { return num_chars_i64(vertices, text); }));
    return out;
}

std::string nff_polygon_count(int32_t count)
{
    std::string out;
    append_line(out, integer_text([count](char* text) { return num_chars_i32(count, text); }));
    return out;
}

char* nff_write_polygons(int64_t first, size_t count, bool zero_based, char* p)
{
    double index = static_cast<double>(3 * first + (zero_based ? 0 : 1));
    for (size_t i = 0; i < count; ++i, index += 3) {
        *p++ = '3';
        *p++ = ' ';
        p = double_text(index, p);
        *p++ = ' ';
        p = double_text(index + 1, p);
        *p++ = ' ';
        p = double_text(index + 2, p);
        *p++ = '\r';
        *p++ = '\n';
    }
    return p;
}

// The entries are cleared here, on the thread that makes the object: pages
// first written by several threads at once fault far more slowly.
NffVertexTexts::NffVertexTexts(void* zeroed_storage)
    : owned_(zeroed_storage == nullptr ? std::make_unique<Entry[]>(cache_size) : nullptr),
      cache_(zeroed_storage == nullptr ? owned_.get() : static_cast<Entry*>(zeroed_storage))
{
}

// A coordinate's text with blanks trimmed, written at out; returns the end.
char* single_text(const char* value, char* out)
{
    float x;
    std::memcpy(&x, value, 4);
    char text[num_chars_room_single];
    std::string_view t = trimmed(text, num_chars_single(x, text));
    std::memcpy(out, t.data(), t.size());
    return out + t.size();
}

// The corner's line from the cache, made and kept there when it is not.
char* NffVertexTexts::vertex_line(const char* corner, char* out)
{
    uint32_t bits[3];
    std::memcpy(bits, corner, 12);
    uint32_t hash = bits[0] * 0x9E3779B1u ^ bits[1] * 0x85EBCA77u ^ bits[2] * 0xC2B2AE3Du;
    Entry& entry = cache_[(hash ^ (hash >> 15)) & (cache_size - 1)];
    if (entry.length == 0 || std::memcmp(entry.corner, bits, 12) != 0) {
        char* p = single_text(corner, entry.line);
        *p++ = ' ';
        p = single_text(corner + 4, p);
        *p++ = ' ';
        p = single_text(corner + 8, p);
        *p++ = '\r';
        *p++ = '\n';
        std::memcpy(entry.corner, bits, 12);
        entry.length = static_cast<uint32_t>(p - entry.line);
    }
    std::memcpy(out, entry.line, line_room);   // the whole room: one fixed-size copy
    return out + entry.length;
}

char* NffVertexTexts::write(const char* records, size_t count, char* p)
{
    for (size_t i = 0; i < count; ++i) {
        const char* corner = records + i * stl_record_size + 12;   // past the normal
        for (int k = 0; k < 3; ++k, corner += 12)
            p = vertex_line(corner, p);
    }
    return p;
}
