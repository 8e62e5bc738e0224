// The texts of normals, polygon colours and two-sided polygons, and facet
// colours kept by triangle from blocks taken in any order.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "batch/writing/nff_surface.h"
#include "mesh_fixtures.h"

namespace {

using namespace batch_test;

// The string is built from the count the writer returns, so the text in room needs no terminating
// zero.
std::string normal_text(const NormalVector& n, bool lossless)
{
    char room[nff_normal_room];
    return std::string(room, nff_write_normal(n, lossless, room));
}

// A default StlFacetColour stands for a facet without colour, so this one helper shows the colour,
// the two-sided word, both or neither.
std::string polygon_end(const StlFacetColour& colour, bool two_sided)
{
    char room[nff_polygon_end_room];
    return std::string(room, nff_write_polygon_end(colour, two_sided, room));
}

TEST(batch_nff_surface, texts)
{
    // As a float this needs eight digits to read back exactly (.57735026); the text that is not
    // lossless rounds it to seven (.5773503).
    const float third = 1 / std::sqrt(3.0f);
    // The smallest float above zero, about 1.4E-45: a single digit is enough to tell it from its
    // neighbours, hence 1E-45 below.
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float low = std::numeric_limits<float>::min();
    struct Case {
        NormalVector normal;
        bool lossless;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {{0, 0, 1},                 false, " norm 0 0 1"},
        {{-0.0f, 0.6f, -0.8f},      false, " norm 0 .6 -.8"},
        {{-0.0f, 0.6f, -0.8f},      true,  " norm -0 .6 -.8"},
        {{third, third, -third},    false, " norm .5773503 .5773503 -.5773503"},
        {{third, third, -third},    true,  " norm .57735026 .57735026 -.57735026"},
        {{-tiny, -tiny, -1},        true,  " norm -1E-45 -1E-45 -1"},
        {{-low, -low, -low},        true,  " norm -1.1754944E-38 -1.1754944E-38 -1.1754944E-38"},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(normal_text(c.normal, c.lossless), c.text);
        EXPECT_LE(normal_text(c.normal, c.lossless).size(), nff_normal_room);
    }
    EXPECT_EQ(polygon_end({true, 0xFF8000}, false), " 0xff8000");
    EXPECT_EQ(polygon_end({true, 0x00000A}, false), " 0x00000a");
    // Black with its flag set is still written: the flag decides, not the value.
    EXPECT_EQ(polygon_end({true, 0}, true), " 0x000000 both");
    EXPECT_EQ(polygon_end({}, true), " both");
    EXPECT_EQ(polygon_end({}, false), "");
}

TEST(batch_nff_surface, facet_colours_by_triangle)
{
    test_support::Triangle t;
    // A word counts as a colour by its valid bit alone: 0x7FFF has every bit but the top one and
    // still gives none.
    std::vector<uint16_t> words = {valid_bit_word({31, 0, 0}), 0, valid_bit_word({0, 0, 31}), 0x7FFF,
                                   valid_bit_word({0, 31, 0})};
    std::string bytes = coloured_stl(std::vector<test_support::Triangle>(words.size(), t), words);
    FacetColours colours(stl_colour_scheme(bytes.substr(0, 80)), static_cast<int64_t>(words.size()));
    // The blocks out of order, as threads take them.
    colours.take(3, bytes.data() + 84 + 3 * 50, 2);
    colours.take(0, bytes.data() + 84, 3);
    EXPECT_EQ(colours.coloured(), 3u);
    // A full five-bit channel, 31, widens to 0xFF.
    const StlFacetColour expected[] = {{true, 0xFF0000}, {}, {true, 0x0000FF}, {}, {true, 0x00FF00}};
    for (size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(colours.colour(static_cast<int64_t>(i)), expected[i]) << i;
}

}   // namespace
