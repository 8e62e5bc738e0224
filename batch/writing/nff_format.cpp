// NFF texts from the NFF rules and number texts of nff/, put together into
// the lines and blocks of lines the batch converter writes.
#include "batch/writing/nff_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "batch/writing/nff_surface.h"
#include "batch/writing/normals.h"
#include "strings/num_chars.h"

namespace {

constexpr char line_end[] = "\r\n";

void append_line(std::string& out, std::string_view text)
{
    out.append(text);
    out.append(line_end);
}

// The fixed head lines, the object name and the vertex count.
std::string head(std::string_view object_name, std::string_view vertices)
{
    std::string out;
    for (NffHeadLine line : nff_head_lines)
        append_line(out, nff_head_line(line));
    append_line(out, object_name);
    append_line(out, vertices);
    return out;
}

static_assert(nff_vertex_room(1) == 3 * (3 * nff_coordinate_room + 2 + 2));
static_assert(nff_polygon_room(1) == 2 + 3 * (nff_vertex_number_room + 1) + 2);

}   // namespace

std::string nff_head(std::string_view stl_name, int32_t count)
{
    // Counts the single counters count give the windowed converter's 32-bit
    // product; larger ones, converted in full, their true vertex count.
    return head(nff_window_object_name(stl_name), nff_count_text(nff_vertex_count(count)));
}

std::string nff_head_of(std::string_view object_name, uint64_t vertices)
{
    return head(object_name, std::to_string(vertices));
}

std::string nff_polygon_count(int32_t count)
{
    std::string out;
    append_line(out, nff_count_text(count));
    return out;
}

namespace {

// The decimal digits of a number that goes up by one at a time, kept as text:
// a step changes the last digit, and a carry the few before it, instead of
// making every digit again. The digits end at the end of the buffer, with
// room after them for a fixed-size copy.
class DecimalCounter {
public:
    explicit DecimalCounter(uint64_t value)
    {
        char text[20];
        char* end = std::to_chars(text, text + sizeof text, value).ptr;
        start_ = digits_end - static_cast<size_t>(end - text);
        std::memcpy(digits_ + start_, text, static_cast<size_t>(end - text));
    }
    void step()
    {
        size_t i = digits_end - 1;
        while (i >= start_ && digits_[i] == '9')
            digits_[i--] = '0';
        if (i < start_) {
            digits_[i] = '1';   // one digit more
            start_ = i;
        } else {
            ++digits_[i];
        }
    }
    // Writes the digits at out, which has room for copy_room bytes; returns their end.
    char* write(char* out) const
    {
        std::memcpy(out, digits_ + start_, copy_room);
        return out + (digits_end - start_);
    }
    static constexpr size_t copy_room = 20;   // the digits of any 64-bit number

private:
    static constexpr size_t digits_end = 24;
    char digits_[digits_end + copy_room] = {};
    size_t start_ = digits_end;
};

}   // namespace

char* nff_write_polygons(int64_t first, size_t count, bool zero_based, char* p)
{
    // The vertex numbers are whole, and far below the sixteen digits where
    // the window's double texts turn to an exponent: their texts are the
    // plain decimal digits, made here from integers.
    DecimalCounter number(static_cast<uint64_t>(nff_first_vertex(first, !zero_based)));
    static_assert(DecimalCounter::copy_room <= nff_vertex_number_room);
    for (size_t i = 0; i < count; ++i) {
        *p++ = '3';
        for (int k = 0; k < nff_polygon_corners; ++k) {
            *p++ = ' ';
            p = number.write(p);
            number.step();
        }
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

// The entries are cleared here, on the thread that makes the object: pages
// first written by several threads at once fault far more slowly.
NffVertexTexts::NffVertexTexts(void* zeroed_storage, bool lossless, bool normals)
    : owned_(zeroed_storage == nullptr ? std::make_unique<Entry[]>(cache_size) : nullptr),
      cache_(zeroed_storage == nullptr ? owned_.get() : static_cast<Entry*>(zeroed_storage)), lossless_(lossless),
      normals_(normals)
{
}

namespace {

// A coordinate's text with blanks trimmed, written at out; returns the end.
char* single_text(const char* value, bool lossless, char* out)
{
    float x;
    std::memcpy(&x, value, 4);
    return nff_coordinate_text(x, lossless, out);
}

// Whether the first count bytes (at most 52) of a and b are the same, in
// loads of eight and four bytes that read all 52 of each and mask the
// bytes past count: no call, and no branch on the length.
constexpr size_t compared_room = 52;
constexpr auto kept_bytes = [] {
    std::array<unsigned char, 2 * compared_room> keep{};
    for (size_t i = 0; i < compared_room; ++i)
        keep[i] = 0xFF;
    return keep;
}();

bool same_start(const char* a, const char* b, size_t count)
{
    const unsigned char* keep = kept_bytes.data() + compared_room - count;
    auto differ = [&](size_t at, auto word) {
        decltype(word) x, y, mask;
        std::memcpy(&x, a + at, sizeof x);
        std::memcpy(&y, b + at, sizeof y);
        std::memcpy(&mask, keep + at, sizeof mask);
        return static_cast<uint64_t>((x ^ y) & mask);
    };
    if (differ(0, uint64_t{}) != 0)   // most lines that differ do so in their first value
        return false;
    uint64_t difference = differ(48, uint32_t{});
    for (size_t at = 8; at < 48; at += 8)
        difference |= differ(at, uint64_t{});
    return difference == 0;
}

}   // namespace

// The corner's line, written at out; returns the end. Seven-digit texts
// are written where they stay: each starts with a sign position, a blank
// before a value of 0 or more, which is the blank between two texts, and
// which for the first text of the line falls on the byte before out (given
// back after). Other texts are trimmed as they are copied.
char* NffVertexTexts::made_line(const char* corner, char* out) const
{
    float v[3];
    std::memcpy(v, corner, sizeof v);
    if (lossless_ || !std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
        return trimmed_line(corner, out);
    char before = out[-1];
    char* p = out - 1 + (v[0] < 0 ? 1 : 0);   // a minus sign stays, a blank goes before out
    p += num_chars_single(v[0], p);
    out[-1] = before;
    for (int k = 1; k < 3; ++k) {
        *p = ' ';
        p += v[k] < 0 ? 1 : 0;   // a minus sign follows the blank, a blank is the blank
        p += num_chars_single(v[k], p);
    }
    *p++ = '\r';
    *p++ = '\n';
    return p;
}

char* NffVertexTexts::trimmed_line(const char* corner, char* out) const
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

// The three vertex lines of a record at out, where each starts in line
// (and the end in line[3]); returns the end. With normals, each line's CR LF
// is written over by the facet normal's text and a CR LF.
char* NffVertexTexts::write_record(const char* record, char* p, char* line[4])
{
    const char* corner = record + 12;   // past the normal
    if (!normals_) {
        line[0] = p;
        for (int k = 0; k < 3; ++k, corner += 12)
            line[k + 1] = p = vertex_line(corner, p);
        return p;
    }
    char normal[nff_normal_room + 2];
    char* normal_end = nff_write_normal(normals_record_normal(record), lossless_, normal);
    *normal_end++ = '\r';
    *normal_end++ = '\n';
    size_t normal_length = static_cast<size_t>(normal_end - normal);
    line[0] = p;
    for (int k = 0; k < 3; ++k, corner += 12) {
        p = vertex_line(corner, p) - 2;
        std::memcpy(p, normal, normal_length);
        line[k + 1] = p += normal_length;
    }
    return p;
}

char* NffVertexTexts::write(const char* records, size_t count, char* p)
{
    char* line[4];
    for (size_t i = 0; i < count; ++i)
        p = write_record(records + i * stl_record_size, p, line);
    return p;
}

char* NffVertexTexts::write_counting(const char* records, size_t count, char* p, uint64_t* degenerate)
{
    static_assert(line_room == compared_room);
    for (size_t i = 0; i < count; ++i) {
        char* line[4];
        p = write_record(records + i * stl_record_size, p, line);
        // Every line has line_room bytes of the block's room from its start.
        // With normals the lines of a record end in the same normal, and
        // their corners' texts take at most the first line_room - 2 bytes:
        // lines of one length are the same where their first bytes are.
        auto same = [&line](int a, int b) {
            auto length = static_cast<size_t>(line[a + 1] - line[a]);
            return length == static_cast<size_t>(line[b + 1] - line[b]) &&
                   same_start(line[a], line[b], std::min(length, line_room));
        };
        if (same(0, 1) || same(1, 2) || same(0, 2))
            ++*degenerate;
    }
    return p;
}
