// The NFF rules on their own: both object-name rules over a table of names,
// the names readers take for another line, the trimming of number texts, the vertex counts either side of the single
// counters' limit, and the numbering of each triangle's vertices.
#include "nff/nff_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "nff/number_texts.h"

TEST(nff_object_name, both_rules_by_table)
{
    struct Case {
        std::string stl_name;
        std::string window;      // the name as typed, trimmed, last four dropped
        std::string file_name;   // without folders and last extension, controls as "_"
    };
    const Case cases[] = {
        {"CUBE.STL", "CUBE", "CUBE"},
        {"  CUBE.STL  ", "CUBE", "  CUBE"},   // the file rule keeps blanks: they belong to the file's name
        {"MODEL", "M", "MODEL"},
        {"A.ST", "", "A"},
        {".STL", "", ".STL"},   // a leading dot is a hidden file's name, not an extension
        {"   ", "", "   "},
        {"", "", ""},
        {"parts/Gear.stl", "parts/Gear", "Gear"},
        {"parts/v1.2/Gear.tar.stl", "parts/v1.2/Gear.tar", "Gear.tar"},
        {"/models/", "/mod", "models"},
        {"a\tb\x7f.stl", "a\tb\x7f", "a_b_"},
        {"caf\xE9.STL", "caf\xE9", "caf\xE9"},   // bytes above 0x7F stay as they are
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nff_object_name(NffObjectNameRule::window, c.stl_name), c.window) << '"' << c.stl_name << '"';
        EXPECT_EQ(nff_object_name(NffObjectNameRule::file_name, c.stl_name), c.file_name) << '"' << c.stl_name << '"';
    }
    EXPECT_EQ(nff_clean_object_name("two\r\nlines"), "two__lines");
}

TEST(nff_object_name, cut_for_readers_at_a_character_start)
{
    const std::string a126(126, 'a');
    struct Case {
        std::string name;
        size_t kept;
    };
    const Case cases[] = {
        {std::string(127, 'a'), 127},
        {std::string(128, 'a'), 127},
        {std::string(300, 'a'), 127},
        {a126 + "\xC3\xA9", 126},                 // "é" would end at byte 128: left out whole
        {a126.substr(1) + "\xE2\x82\xAC", 125},   // "€" from byte 126 to 128
        {a126.substr(2) + "\xE2\x82\xAC", 127},   // "€" ends at byte 127: kept
        {a126 + "\xE9xyz", 127},                  // not UTF-8: cut at the byte limit
    };
    for (const Case& c : cases)
        EXPECT_EQ(nff_reader_object_name(c.name), c.name.substr(0, c.kept)) << c.name.size() << " bytes";
}

TEST(nff_object_name, names_readers_take_for_another_line)
{
    struct Case {
        const char* name;
        bool misread;
    };
    // clang-format off
    const Case cases[] = {
        {"viewpos", true}, {"version", true}, {"viewdir", true},         // head lines
        {"version 2", true}, {"viewpos 0 0 0", true}, {"viewpos x", true},
        {"  viewdir", true}, {"viewpos ", true},
        {"//", true}, {"//x", true}, {"  // note", true},                // comments
        {"", true}, {" ", true}, {"    ", true},                          // blank lines
        {"VIEWPOS", false}, {"Version", false}, {"viewposx", false},       // other words
        {"version_2", false}, {"version.", false}, {"versio", false}, {"x viewpos", false},
        {"/", false}, {"/ /", false}, {"x //", false}, {"#", false}, {"# x", false},
        {"1", false}, {"36", false}, {"-1 2", false}, {"nff", false}, {"_viewpos", false},
        {"\xA0viewpos", false}, {"viewpos\xA0", false},                  // no blank but the space
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(nff_reader_misreads_name(c.name), c.misread) << '"' << c.name << '"';
}

TEST(nff_number_texts, trimmed_on_both_sides)
{
    EXPECT_EQ(nff_trimmed("  1.5  "), "1.5");
    EXPECT_EQ(nff_trimmed(" -.25"), "-.25");
    EXPECT_EQ(nff_trimmed("    "), "");
    struct Case {
        float value;
        const char* seven_digits;
        const char* lossless;
    };
    const Case cases[] = {
        {1.5f, "1.5", "1.5"},
        {-0.25f, "-.25", "-.25"},
        {10.0f, "10", "10"},
        {-0.0f, "0", "-0"},
        {0.1f, ".1", ".1"},
        {12345678.0f, "1.234568E+07", "12345678"},
        {16777217.0f, "1.677722E+07", "16777216"},
        {1.5e-8f, "1.5E-08", "1.5E-08"},
    };
    for (const Case& c : cases) {
        char text[nff_coordinate_room];
        EXPECT_EQ(std::string(text, nff_coordinate_text(c.value, false, text)), c.seven_digits) << c.value;
        EXPECT_EQ(std::string(text, nff_coordinate_text(c.value, true, text)), c.lossless) << c.value;
    }
    char number[nff_vertex_number_room];
    EXPECT_EQ(std::string(number, nff_vertex_number_text(30000, number)), "30000");
    EXPECT_EQ(nff_count_text(int32_t{-5}), "-5");
    EXPECT_EQ(nff_count_text(int64_t{50331651}), "50331651");
}

TEST(nff_vertex_count, window_product_up_to_the_limit_true_count_above)
{
    struct Case {
        int32_t count;
        int64_t window;   // three times the count in 32-bit arithmetic
        int64_t full;     // what a converter that converts every triangle states
    };
    const Case cases[] = {
        {0, 0, 0},
        {-1, -3, -3},
        {INT32_MIN, INT32_MIN, INT32_MIN},   // 3 * -2^31 wraps back to -2^31
        {nff_single_count_limit, 50331648, 50331648},
        {nff_single_count_limit + 1, 50331651, 50331651},
        {0x55555556, 2, 3 * int64_t{0x55555556}},
        {INT32_MAX, 2147483645, 3 * int64_t{INT32_MAX}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nff_window_vertex_count(c.count), c.window) << c.count;
        EXPECT_EQ(nff_vertex_count(c.count), c.full) << c.count;
    }
    EXPECT_EQ(nff_triangles(-7), 0);
    EXPECT_EQ(nff_triangles(7), 7);
}

TEST(nff_polygon_numbering, own_three_vertices_from_zero_or_one)
{
    EXPECT_EQ(nff_first_vertex(0, true), 1);   // "3 1 2 3"
    EXPECT_EQ(nff_first_vertex(1, true), 4);   // "3 4 5 6"
    EXPECT_EQ(nff_first_vertex(0, false), 0);
    EXPECT_EQ(nff_first_vertex(1, false), 3);
    EXPECT_EQ(nff_first_vertex(int64_t{1} << 31, false), 3 * (int64_t{1} << 31));   // past 32 bits
}
