// The batch converter's number texts against the runtime's own: polygon
// lines made from integers against the window's double texts where the
// digits carry into a new place, and coordinate texts against the runtime's
// seven-digit texts trimmed, over random bit patterns.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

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
