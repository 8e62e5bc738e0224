// Facet colours: the convention a header tells, the part colour from
// "COLOR=" or a material's diffuse colour, each facet's colour in either
// bit order, 5-bit channels widened by their high bits.
#include <gtest/gtest.h>

#include "batch/input/colours.h"
#include "mesh_fixtures.h"

namespace {

using namespace batch_test;

std::string zeros_header()
{
    // The length and fill character are given because a literal of NUL characters would end at its
    // first one and give an empty string.
    return std::string(80, '\0');
}

TEST(batch_colours, header_tells_the_convention_and_the_part_colour)
{
    const std::array<uint8_t, 4> colour = {0x10, 0x80, 0xF0, 0xFF};
    const std::array<uint8_t, 4> diffuse = {0x01, 0x02, 0x03, 0x00};
    // Bytes that differ from the diffuse ones, so taking the wrong group of the material's three
    // would show as a wrong colour.
    const std::array<uint8_t, 4> other = {0xAA, 0xBB, 0xCC, 0xDD};
    std::string late_colour(80, ' ');
    // Six bytes of the word and four of colour fill positions 70 to 79, the last of the 80. The
    // expected 0x112233 leaves out the fourth byte.
    late_colour.replace(70, 10, "COLOR=\x11\x22\x33\x44");   // its four bytes just fit
    std::string cut_colour(80, ' ');
    // The word starts at 72, so positions 78 and 79 hold two of its four colour bytes. The word
    // still selects the convention, but there is no part colour.
    cut_colour.replace(72, 8, "COLOR=\x11\x22");   // its bytes run past the header
    std::string cut_material = colour_header(colour, {}, std::string(53, ' '));
    // The ten characters of the word and seven bytes after it fill positions 63 to 79. With the
    // diffuse colour incomplete, the "COLOR=" value in front must stay the part colour.
    cut_material.replace(63, 17, ",MATERIAL=\x01\x02\x03\x04\x05\x06\x07");   // 7 of its 12 bytes
    std::string material_alone(80, ' ');
    // A complete material of 9 + 12 bytes, but with no "COLOR=" in the header: it must neither
    // switch the convention nor give a part colour.
    material_alone.replace(0, 21, std::string("MATERIAL=") + std::string(12, '\x40'));
    struct Case {
        const char* what;
        std::string header;
        StlColourConvention convention;
        bool has_default;
        uint32_t default_rgb;
    };
    // clang-format off
    const Case cases[] = {
        {"zeros",                  zeros_header(),                                   StlColourConvention::valid_bit,      false, 0},
        {"a text",                 "Binary STL output from a modeller" + std::string(47, ' '),
                                                                                     StlColourConvention::valid_bit,      false, 0},
        {"COLOR= first",           colour_header(colour),                            StlColourConvention::header_default, true,  0x1080F0},
        {"COLOR= after a text",    colour_header(colour, {}, "part 7 "),             StlColourConvention::header_default, true,  0x1080F0},
        {"COLOR= at the end",      late_colour,                                      StlColourConvention::header_default, true,  0x112233},
        {"COLOR= cut off",         cut_colour,                                       StlColourConvention::header_default, false, 0},
        {"MATERIAL= diffuse",      colour_header(colour, {diffuse, other, other}),   StlColourConvention::header_default, true,  0x010203},
        {"MATERIAL= cut off",      cut_material,                                     StlColourConvention::header_default, true,  0x1080F0},
        {"MATERIAL= alone",        material_alone,                                   StlColourConvention::valid_bit,      false, 0},
        {"lower case",             "color=\x10\x20\x30\x40" + std::string(70, ' '),  StlColourConvention::valid_bit,      false, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        StlColourScheme scheme = stl_colour_scheme(c.header);
        EXPECT_EQ(scheme.convention, c.convention) << c.what;
        EXPECT_EQ(scheme.has_default, c.has_default) << c.what;
        // The rows without a part colour hold 0 as a filler, so the value is compared just where
        // one is expected.
        if (c.has_default) {
            EXPECT_EQ(scheme.default_rgb, c.default_rgb) << c.what;
        }
    }
    // Only the 80 header bytes count, not the count field or records after them.
    std::string head = std::string(80, ' ') + "COLOR=\x01\x02\x03\x04";
    // The word begins at offset 80, the first byte after the header, so a search over the whole
    // string would find it and choose the other convention.
    EXPECT_EQ(stl_colour_scheme(head).convention, StlColourConvention::valid_bit);
}

// The top bit has opposite meanings. Under valid_bit a set bit marks a colour of the facet's own,
// so 0x8000 is black and 0 is no colour; under header_default a clear bit marks it, so 0 is black
// and 0xFFFF asks for the part colour.
TEST(batch_colours, facet_colour_in_either_bit_order)
{
    const StlColourScheme valid_bit = stl_colour_scheme(zeros_header());
    const StlColourScheme with_part = stl_colour_scheme(colour_header({0x12, 0x34, 0x56, 0xFF}));
    StlColourScheme without_part = with_part;
    // Keeps the header_default convention but drops the part colour, the state a cut "COLOR="
    // leaves. A facet asking for the part colour then has none, while one with its own colour
    // keeps it.
    without_part.has_default = false;
    struct Case {
        const char* what;
        // A reference, so the three schemes above must outlive the table.
        const StlColourScheme& scheme;
        uint16_t attribute;
        // The mixed rows use a different value for each channel to catch swapped channels: 1, 16
        // and 30 widen to 0x08, 0x84 and 0xF7, which gives 0x0884F7. An empty value means the
        // facet has no colour.
        StlFacetColour colour;
    };
    // clang-format off
    const Case cases[] = {
        {"valid bit: red",               valid_bit,    valid_bit_word({31, 0, 0}),        {true, 0xFF0000}},
        {"valid bit: green",             valid_bit,    valid_bit_word({0, 31, 0}),        {true, 0x00FF00}},
        {"valid bit: blue",              valid_bit,    valid_bit_word({0, 0, 31}),        {true, 0x0000FF}},
        {"valid bit: mixed",             valid_bit,    valid_bit_word({1, 16, 30}),       {true, 0x0884F7}},
        {"valid bit: black",             valid_bit,    0x8000,                            {true, 0x000000}},
        {"valid bit: white",             valid_bit,    0xFFFF,                            {true, 0xFFFFFF}},
        {"valid bit clear",              valid_bit,    0x7FFF,                            {}},
        {"no attribute",                 valid_bit,    0,                                 {}},
        {"spaces in the word",           valid_bit,    0x2020,                            {}},
        {"own colour: red",              with_part,    header_default_word({31, 0, 0}),   {true, 0xFF0000}},
        {"own colour: green",            with_part,    header_default_word({0, 31, 0}),   {true, 0x00FF00}},
        {"own colour: blue",             with_part,    header_default_word({0, 0, 31}),   {true, 0x0000FF}},
        {"own colour: mixed",            with_part,    header_default_word({1, 16, 30}),  {true, 0x0884F7}},
        {"own colour: black",            with_part,    0,                                 {true, 0x000000}},
        {"part colour",                  with_part,    part_colour_word,                  {true, 0x123456}},
        {"part colour, other bits",      with_part,    0xFFFF,                            {true, 0x123456}},
        {"part colour cut off",          without_part, part_colour_word,                  {}},
        {"own colour, part cut off",     without_part, header_default_word({0, 0, 31}),   {true, 0x0000FF}},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(stl_facet_colour(c.scheme, c.attribute), c.colour) << c.what;
}

TEST(batch_colours, five_bits_widen_by_their_high_bits)
{
    EXPECT_EQ(stl_widened_channel(0), 0);
    EXPECT_EQ(stl_widened_channel(1), 8);
    // 16 is binary 10000: shifted up by three it is 128, and its high three bits, 100, add 4. A
    // plain shift would give 128 here and 248 instead of 255 for 31.
    EXPECT_EQ(stl_widened_channel(16), 132);
    EXPECT_EQ(stl_widened_channel(31), 255);
    for (unsigned v = 0; v < 32; ++v) {
        uint8_t wide = stl_widened_channel(v);
        EXPECT_EQ(wide >> 3, v);             // the five bits kept on top
        EXPECT_EQ(wide & 7u, v >> 2) << v;   // and their high three below
        // Zero has no value before it, and v - 1 would wrap round as unsigned. The strict rise
        // shows that no two of the 32 inputs share a result.
        if (v > 0) {
            EXPECT_GT(wide, stl_widened_channel(v - 1));
        }
    }
}

TEST(batch_colours, attribute_word_of_a_record)
{
    test_support::Triangle t;
    // The second word is 0x8000 for the valid bit, 31 << 10 for red, 1 << 5 for green and 2 for
    // blue, together 0xFC22.
    std::string bytes = coloured_stl({t, t}, {0x1234, valid_bit_word({31, 1, 2})});
    // Records start after the 80 header bytes and the 4 of the count, and take 50 bytes each. The
    // function gets the start of a record and finds the word in its last two bytes itself.
    EXPECT_EQ(stl_record_attribute(bytes.data() + 84), 0x1234);
    EXPECT_EQ(stl_record_attribute(bytes.data() + 84 + 50), 0xFC22);
}

}   // namespace
