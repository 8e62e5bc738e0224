// The batch converter's number texts against the runtime's own: polygon
// lines made from integers against the window's double texts where the
// digits carry into a new place, coordinate texts against the runtime's
// seven-digit texts trimmed, over random bit patterns, and the triangles
// counted whose lines of two corners are the same.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "batch/writing/nff_format.h"
#include "nff/nff_rules.h"
#include "strings/num_chars.h"

namespace {

// The polygon lines of triangles first to first + count - 1 as the window
// writes them: each vertex number a double text, trimmed.
std::string window_polygons(int64_t first, size_t count, bool zero_based)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += "3";
        for (int k = 0; k < nff_polygon_corners; ++k) {
            char number[nff_vertex_number_room];
            double index = static_cast<double>(nff_first_vertex(first + static_cast<int64_t>(i), !zero_based) + k);
            out += ' ';
            out.append(number, nff_vertex_number_text(index, number));
        }
        out += "\r\n";
    }
    return out;
}

}   // namespace

TEST(batch_texts, polygon_numbers_are_the_window_texts_where_digits_carry)
{
    // Blocks whose numbers cross into one more digit, at either numbering,
    // up to the largest count field.
    const int64_t firsts[] = {0, 1, 3, 30, 330, 3330, 33330, 333330, 3333330, 33333330, 333333330, 2147483640};
    for (int64_t first : firsts) {
        for (bool zero_based : {true, false}) {
            constexpr size_t count = 8;
            std::string made(nff_polygon_room(count), '\0');
            made.resize(static_cast<size_t>(nff_write_polygons(first, count, zero_based, made.data()) - made.data()));
            EXPECT_EQ(made, window_polygons(first, count, zero_based)) << first << (zero_based ? " from 0" : " from 1");
        }
    }
}

TEST(batch_texts, coordinate_texts_are_the_runtime_texts_trimmed)
{
    std::mt19937 random(27);
    for (int i = 0; i < 200000; ++i) {
        uint32_t bits = random();
        if (i < 4)   // both infinities and both signs of a NaN
            bits = uint32_t{0x7F800000} | static_cast<uint32_t>(i & 1) << 31 | static_cast<uint32_t>(i >= 2);
        float value;
        std::memcpy(&value, &bits, 4);
        char runtime[num_chars_room_single];
        std::string expected(nff_trimmed(std::string_view(runtime, num_chars_single(value, runtime))));
        char text[nff_coordinate_room];
        ASSERT_EQ(std::string(text, nff_coordinate_text(value, false, text)), expected) << std::hex << bits;
    }
}

namespace {

// A record of three corners, its normal (0, 0, 1).
std::string record(const std::array<std::array<float, 3>, 3>& corners)
{
    std::string bytes(50, '\0');
    const float normal[3] = {0, 0, 1};
    std::memcpy(bytes.data(), normal, 12);
    for (size_t k = 0; k < 3; ++k)
        std::memcpy(bytes.data() + 12 + 12 * k, corners[k].data(), 12);
    return bytes;
}

}   // namespace

TEST(batch_texts, triangles_with_two_corner_lines_the_same_are_counted)
{
    // Lines compared by their first bytes in fixed-size loads, the bytes
    // past a line (its neighbour's, or room never written) left out.
    const float one = 1.0f;
    const float next = std::nextafter(1.0f, 2.0f);   // "1" in seven digits
    const std::array<float, 3> long_a = {-1.2345678e-30f, -2.3456789e-30f, -3.4567891e-30f};
    const std::array<float, 3> long_b = {-1.2345678e-30f, -2.3456789e-30f, -3.4567881e-30f};
    struct Case {
        const char* what;
        std::array<std::array<float, 3>, 3> corners;
        uint64_t seven_digits, lossless;   // degenerate triangles in each
    };
    const Case cases[] = {
        {"three corners apart", {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}, 0, 0},
        {"the first two the same, the third apart", {{{1, 2, 3}, {1, 2, 3}, {7, 8, 9}}}, 1, 1},
        {"the last two the same", {{{7, 8, 9}, {1, 2, 3}, {1, 2, 3}}}, 1, 1},
        {"the first and the last the same", {{{1, 2, 3}, {7, 8, 9}, {1, 2, 3}}}, 1, 1},
        {"a last bit apart", {{{one, 2, 3}, {next, 2, 3}, {7, 8, 9}}}, 1, 0},
        {"zero and negative zero", {{{0, 2, 3}, {-0.0f, 2, 3}, {7, 8, 9}}}, 1, 0},
        {"one line the start of the next", {{{1, 2, 3}, {1, 2, 30}, {1, 2, 300}}}, 0, 0},
        {"the shortest lines", {{{0, 0, 0}, {0, 0, 0}, {0, 0, 1}}}, 1, 1},
        {"long lines apart in their last digit", {{long_a, long_b, {7, 8, 9}}}, 0, 0},
        {"long lines the same", {{long_a, long_a, long_b}}, 1, 1},
    };
    for (bool normals : {false, true}) {
        for (bool lossless : {false, true}) {
            // Room never written is filled with bytes that a compare of
            // the whole room would see.
            std::vector<char> storage(NffVertexTexts::storage_size(), 0);
            NffVertexTexts texts(storage.data(), lossless, normals);
            for (const Case& c : cases) {
                std::string records = record(c.corners);
                std::string out(1 + 3 * 200, 'x');
                uint64_t degenerate = 0;
                texts.write_counting(records.data(), 1, out.data() + 1, &degenerate);
                EXPECT_EQ(degenerate, lossless ? c.lossless : c.seven_digits)
                    << c.what << (lossless ? ", lossless" : "") << (normals ? ", normals" : "");
            }
        }
    }
}
