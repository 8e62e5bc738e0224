// NFF texts from the runtime's own number texts (num_chars.h) and fixed
// lines (nff_lines.h), trimmed of blanks on both sides like the windowed
// converter's value texts.
#include "batch/nff_format.h"

#include <charconv>
#include <cmath>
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

std::string nff_clean_object_name(std::string_view name)
{
    std::string clean(name);
    for (char& c : clean) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '_';
    }
    return clean;
}

std::string nff_file_object_name(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot != 0)   // ".hidden" keeps its name
        name = name.substr(0, dot);
    return nff_clean_object_name(name);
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

std::string nff_head_of(std::string_view object_name, uint64_t vertices)
{
    std::string out;
    for (std::string_view line : {std::string_view(nff_title_line()), std::string_view("version 2.0"),
                                  std::string_view("viewpos 0.000 0.000 0.000"),
                                  std::string_view("viewdir 0.000 0.000 1.000"), std::string_view(" ")})
        append_line(out, line);
    append_line(out, object_name);
    append_line(out, std::to_string(vertices));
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

char* nff_write_polygon(uint64_t a, uint64_t b, uint64_t c, char* p)
{
    *p++ = '3';
    for (uint64_t index : {a, b, c}) {
        *p++ = ' ';
        p = std::to_chars(p, p + 20, index).ptr;
    }
    *p++ = '\r';
    *p++ = '\n';
    return p;
}

namespace {

// The significant digits and the decimal exponent of the shortest text that
// reads back as value (finite, not zero).
int shortest_digits(float value, char* digits, int* exponent)
{
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific);
    const char* p = text;
    int s = 0;
    for (; p < result.ptr && *p != 'e'; ++p) {
        if (*p != '.')
            digits[s++] = *p;
    }
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), result.ptr, *exponent);
    while (s > 1 && digits[s - 1] == '0')
        --s;
    return s;
}

// The lossless text: the default notation's rules for seven digits widened
// to the digits the value needs (fixed while the exponent is below that
// number and no more than that many digits follow the point).
char* lossless_text(float value, char* out)
{
    if (value == 0) {
        if (std::signbit(value))
            *out++ = '-';
        *out++ = '0';
        return out;
    }
    char digits[16];
    int e = 0;
    int s = shortest_digits(value, digits, &e);
    int room = s > 7 ? s : 7;
    if (std::signbit(value))
        *out++ = '-';
    if (e <= room - 1 && s - e - 1 <= room) {
        if (e >= 0) {
            for (int i = 0; i <= e; ++i)
                *out++ = i < s ? digits[i] : '0';
            if (s > e + 1)
                *out++ = '.';
            for (int i = e + 1; i < s; ++i)
                *out++ = digits[i];
        } else {
            *out++ = '.';
            for (int i = 0; i < -e - 1; ++i)
                *out++ = '0';
            for (int i = 0; i < s; ++i)
                *out++ = digits[i];
        }
        return out;
    }
    *out++ = digits[0];
    if (s > 1) {
        *out++ = '.';
        for (int i = 1; i < s; ++i)
            *out++ = digits[i];
    }
    *out++ = 'E';
    *out++ = e < 0 ? '-' : '+';
    int magnitude = e < 0 ? -e : e;
    if (magnitude >= 100)
        *out++ = static_cast<char>('0' + magnitude / 100);
    *out++ = static_cast<char>('0' + magnitude / 10 % 10);
    *out++ = static_cast<char>('0' + magnitude % 10);
    return out;
}

}   // namespace

char* nff_coordinate_text(float value, bool lossless, char* out)
{
    if (lossless && std::isfinite(value))
        return lossless_text(value, out);
    char text[num_chars_room_single];
    std::string_view t = trimmed(text, num_chars_single(value, text));
    std::memcpy(out, t.data(), t.size());
    return out + t.size();
}

// The entries are cleared here, on the thread that makes the object: pages
// first written by several threads at once fault far more slowly.
NffVertexTexts::NffVertexTexts(void* zeroed_storage, bool lossless)
    : owned_(zeroed_storage == nullptr ? std::make_unique<Entry[]>(cache_size) : nullptr),
      cache_(zeroed_storage == nullptr ? owned_.get() : static_cast<Entry*>(zeroed_storage)), lossless_(lossless)
{
}

// A coordinate's text with blanks trimmed, written at out; returns the end.
char* single_text(const char* value, bool lossless, char* out)
{
    float x;
    std::memcpy(&x, value, 4);
    return nff_coordinate_text(x, lossless, out);
}

// The corner's line, written at out; returns the end.
char* NffVertexTexts::made_line(const char* corner, char* out) const
{
    char* p = single_text(corner, lossless_, out);
    *p++ = ' ';
    p = single_text(corner + 4, lossless_, p);
    *p++ = ' ';
    p = single_text(corner + 8, lossless_, p);
    *p++ = '\r';
    *p++ = '\n';
    return p;
}

// The corner's line from the cache, made and kept there when it is not.
// Where the cache has rarely held the corner of late (triangles in no
// particular order), lines are made directly for a while: a lookup that
// misses costs more than it saves.
char* NffVertexTexts::vertex_line(const char* corner, char* out)
{
    if (bypass_left_ != 0) {
        --bypass_left_;
        return made_line(corner, out);
    }
    if (++looked_up_ == probe_lookups) {
        if (hits_ < probe_lookups / 4)
            bypass_left_ = bypass_corners;
        looked_up_ = 0;
        hits_ = 0;
    }
    uint32_t bits[3];
    std::memcpy(bits, corner, 12);
    uint32_t hash = bits[0] * 0x9E3779B1u ^ bits[1] * 0x85EBCA77u ^ bits[2] * 0xC2B2AE3Du;
    Entry& entry = cache_[(hash ^ (hash >> 15)) & (cache_size - 1)];
    if (entry.length == 0 || std::memcmp(entry.corner, bits, 12) != 0) {
        char* p = made_line(corner, entry.line);
        std::memcpy(entry.corner, bits, 12);
        entry.length = static_cast<uint32_t>(p - entry.line);
    } else {
        ++hits_;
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

char* NffVertexTexts::write_counting(const char* records, size_t count, char* p, uint64_t* degenerate)
{
    for (size_t i = 0; i < count; ++i) {
        const char* corner = records + i * stl_record_size + 12;
        char* line[4];
        line[0] = p;
        for (int k = 0; k < 3; ++k, corner += 12)
            line[k + 1] = p = vertex_line(corner, p);
        auto same = [&line](int a, int b) {
            return line[a + 1] - line[a] == line[b + 1] - line[b] &&
                   std::memcmp(line[a], line[b], static_cast<size_t>(line[a + 1] - line[a])) == 0;
        };
        if (same(0, 1) || same(1, 2) || same(0, 2))
            ++*degenerate;
    }
    return p;
}
