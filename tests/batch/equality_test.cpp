// stl2nff-batch --as-window against the windowed program's runner, byte for
// byte: the conversion cases of the window's own tests, random values, short
// files, odd and negative counts, and the same bytes on any number of
// threads; and the defaults, which differ from it only in the numbering and
// the object name.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "batch_support.h"

namespace {

using namespace batch_test;

// A binary STL file under a name, and what the runner makes of it.
struct Case {
    std::string what;
    std::string name;
    std::string bytes;
};

std::vector<Case> cases()
{
    const float negative_zero = -0.0f;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::string one = stl_bytes({triangle({1, 2, 3}, {4, 5, 6}, {7, 8, 9})});
    std::vector<Case> list = {
        {"single triangle", "CUBE.STL", stl_bytes({triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0})})},
        {"coordinate texts", "VALUES.STL",
         stl_bytes({triangle({1.5f, -0.25f, 10}, {0, negative_zero, 12345678}, {0.5f, -0.5f, 1e7f}),
                    triangle({0.1f, 1e-8f, -1e38f}, {3.14159265f, 123456.7f, 0.30000001f}, {1e20f, 100, -123.456f})})},
        {"non-finite and subnormal", "ODD.STL",
         stl_bytes({triangle({inf, -inf, nan}, {-nan, 1e-45f, -1.17549421e-38f}, {3.4028235e38f, 1e-40f, 0})})},
        {"empty file", "SHAPE.STL", ""},
        {"header and count 0", "SHAPE.STL", stl_bytes({}, 0)},
        {"file ending inside the count", "SHAPE.STL", std::string(80, 'h') + std::string("\x01\x00", 2)},
        {"file ending inside a record", "SHAPE.STL", one.substr(0, 84 + 12 + 12 + 8)},
        {"count larger than the data", "SHAPE.STL", stl_bytes({triangle({1, 2, 3}, {4, 5, 6}, {7, 8, 9})}, 3)},
        {"count smaller than the data", "SHAPE.STL", stl_bytes(finite_triangles(5, 3), 2)},
        {"negative count", "SHAPE.STL", stl_bytes({}, -5)},
        {"most negative count", "SHAPE.STL", stl_bytes({}, std::numeric_limits<int32_t>::min())},
        {"random values, odd count", "RANDOM.STL", stl_bytes(finite_triangles(1237, 1))},
        {"name without an extension", "MODEL", one},
        {"short name", "STL", one},
        {"name with leading blanks", "  PART.STL", one},
        {"header starting with solid, size that fits", "SOLID.STL",
         stl_bytes({triangle({1, 2, 3}, {4, 5, 6}, {7, 8, 9})}, 1, "solid but binary")},
    };
    return list;
}

TEST(batch_equality, same_bytes_as_the_windowed_program)
{
    for (const Case& c : cases()) {
        std::string expected = runner_nff(c.name, c.bytes);
        ScratchFolder folder;
        folder.write(c.name, c.bytes);
        BatchRun run = run_batch(folder.path(), {"--as-window", c.name, "OUT.NFF"});
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
        // No message but the warning a file shorter than its count gets.
        EXPECT_TRUE(run.err.empty() || run.err.rfind("stl2nff-batch: " + c.name + ": warning: ", 0) == 0)
            << c.what << "\n"
            << run.err;
        EXPECT_EQ(folder.read("OUT.NFF"), expected) << c.what;
        EXPECT_EQ(window_bytes(c.bytes, c.name), expected) << c.what << " (in-process)";
    }
}

TEST(batch_equality, object_name_trimmed_of_blanks_on_both_sides)
{
    // The windowed program drops a name's trailing blanks when it opens the
    // file; the batch program opens the path as given. The object name is
    // trimmed on both sides by both.
    std::string one = stl_bytes({triangle({1, 2, 3}, {4, 5, 6}, {7, 8, 9})});
    EXPECT_EQ(window_bytes(one, "  PART.STL  "), runner_nff("  PART.STL", one));
}

TEST(batch_equality, random_files_of_many_sizes)
{
    // Sizes around the block sizes, and files cut at random points.
    std::mt19937 random(5);
    for (size_t count : {0u, 1u, 2u, 4095u, 4096u, 4097u, 8193u}) {
        std::string bytes = stl_bytes(random_triangles(count, static_cast<uint32_t>(count)));
        if (count > 0 && random() % 2 == 0)
            bytes.resize(bytes.size() - random() % 60);
        std::string expected = runner_nff("R.STL", bytes);
        EXPECT_EQ(window_bytes(bytes, "R.STL", 1), expected) << count;
        EXPECT_EQ(window_bytes(bytes, "R.STL", 4), expected) << count << " on four threads";
    }
}

TEST(batch_equality, threads_do_not_change_the_bytes)
{
    std::string bytes = stl_bytes(finite_triangles(50000, 9));
    for (const ConversionSettings& settings : {ConversionSettings{}, window_settings()}) {
        std::string one = convert_bytes(bytes, "BIG.STL", settings, 1);
        for (unsigned threads : {2u, 3u, 8u})
            EXPECT_TRUE(convert_bytes(bytes, "BIG.STL", settings, threads) == one) << threads << " threads";
    }
}

// The window's bytes with the object name line replaced and every polygon
// vertex number lowered by one: what the defaults must write.
std::string window_made_standard(const std::string& window, const std::string& name)
{
    std::istringstream in(window);
    std::string out;
    int64_t vertices = 0;
    int64_t line_number = 0;
    for (std::string line; std::getline(in, line);) {
        ++line_number;
        if (line_number == 6)
            line = name + "\r";
        if (line_number == 7)
            vertices = std::stoll(line);
        if (line_number > 8 + vertices && line.rfind("3 ", 0) == 0) {
            std::istringstream numbers(line.substr(2));
            int64_t a = 0, b = 0, c = 0;
            numbers >> a >> b >> c;
            line = "3 " + std::to_string(a - 1) + " " + std::to_string(b - 1) + " " + std::to_string(c - 1) + "\r";
        }
        out += line + "\n";
    }
    return out;
}

TEST(batch_equality, defaults_differ_only_in_numbering_and_name)
{
    // Every whole file of the cases above (the short ones are errors by default).
    for (const Case& c : cases()) {
        std::string standard = convert_bytes(c.bytes, "parts/" + c.name);
        if (standard.rfind("!", 0) == 0)
            continue;
        std::string name = c.name.find('.') != std::string::npos ? c.name.substr(0, c.name.rfind('.')) : c.name;
        EXPECT_EQ(standard, window_made_standard(window_bytes(c.bytes, c.name), name)) << c.what;
    }
    std::string bytes = stl_bytes(finite_triangles(9000, 2));
    EXPECT_EQ(convert_bytes(bytes, "R.STL", 4), window_made_standard(window_bytes(bytes, "R.STL", 4), "R"));
    // --one-based keeps the window's numbers.
    ConversionSettings one_based;
    one_based.one_based = true;
    std::string two = stl_bytes({triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0})});
    EXPECT_NE(convert_bytes(two, "TWO.STL", one_based).find("2\r\n3 1 2 3\r\n3 4 5 6\r\n"), std::string::npos);
    EXPECT_NE(convert_bytes(two, "TWO.STL").find("2\r\n3 0 1 2\r\n3 3 4 5\r\n"), std::string::npos);
}

TEST(batch_equality, object_name_from_the_file_name)
{
    struct Case {
        std::string path;
        std::string name;
    };
    const Case cases[] = {
        {"parts/Gear.stl", "Gear"},         {"Gear.STL", "Gear"},
        {"a/b.c/model", "model"},           {"/x/y/part.v2.stl", "part.v2"},
        {"two\nlines\t.stl", "two_lines_"}, {".hidden", ".hidden"},
    };
    std::string one = stl_bytes({triangle({1, 2, 3}, {4, 5, 6}, {7, 8, 9})});
    for (const Case& c : cases) {
        std::string nff = convert_bytes(one, c.path);
        EXPECT_EQ(nff.substr(0, nff.find("\r\n3\r\n")), nff_header() + c.name) << c.path;
    }
    ConversionSettings named;
    named.object_name = "My\rPart";
    std::string nff = convert_bytes(one, "x.stl", named);
    EXPECT_EQ(nff.substr(0, nff.find("\r\n3\r\n")), nff_header() + "My_Part");
}

}   // namespace
