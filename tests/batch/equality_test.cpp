// stl2nff-batch against the windowed program's runner, byte for byte: the
// conversion cases of the window's own tests, random values, short files,
// odd and negative counts, and the same bytes on any number of threads.
#include <gtest/gtest.h>

#include <limits>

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
        {"count smaller than the data", "SHAPE.STL", stl_bytes(random_triangles(5, 3), 2)},
        {"negative count", "SHAPE.STL", stl_bytes({}, -5)},
        {"most negative count", "SHAPE.STL", stl_bytes({}, std::numeric_limits<int32_t>::min())},
        {"random values, odd count", "RANDOM.STL", stl_bytes(random_triangles(1237, 1))},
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
        BatchRun run = run_batch(folder.path(), {c.name, "OUT.NFF"});
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
        // No message but the warning a file shorter than its count gets.
        EXPECT_TRUE(run.err.empty() || run.err.rfind("stl2nff-batch: " + c.name + ": warning: ", 0) == 0)
            << c.what << "\n"
            << run.err;
        EXPECT_EQ(folder.read("OUT.NFF"), expected) << c.what;
        EXPECT_EQ(convert_bytes(c.bytes, c.name), expected) << c.what << " (in-process)";
    }
}

TEST(batch_equality, object_name_trimmed_of_blanks_on_both_sides)
{
    // The windowed program drops a name's trailing blanks when it opens the
    // file; the batch program opens the path as given. The object name is
    // trimmed on both sides by both.
    std::string one = stl_bytes({triangle({1, 2, 3}, {4, 5, 6}, {7, 8, 9})});
    EXPECT_EQ(convert_bytes(one, "  PART.STL  "), runner_nff("  PART.STL", one));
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
        EXPECT_EQ(convert_bytes(bytes, "R.STL", 1), expected) << count;
        EXPECT_EQ(convert_bytes(bytes, "R.STL", 4), expected) << count << " on four threads";
    }
}

TEST(batch_equality, threads_do_not_change_the_bytes)
{
    std::string bytes = stl_bytes(random_triangles(50000, 9));
    std::string one = convert_bytes(bytes, "BIG.STL", 1);
    for (unsigned threads : {2u, 3u, 8u})
        EXPECT_TRUE(convert_bytes(bytes, "BIG.STL", threads) == one) << threads << " threads";
}

TEST(batch_equality, zero_based_numbers_from_zero)
{
    std::string bytes =
        stl_bytes({triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0})});
    std::string one_based = convert_bytes(bytes, "TWO.STL");
    std::string zero_based = convert_bytes(bytes, "TWO.STL", 1, true);
    ASSERT_NE(one_based.find("2\r\n3 1 2 3\r\n3 4 5 6\r\n"), std::string::npos);
    std::string expected = one_based.substr(0, one_based.find("2\r\n3 1 2 3")) + "2\r\n3 0 1 2\r\n3 3 4 5\r\n";
    EXPECT_EQ(zero_based, expected);
    ScratchFolder folder;
    folder.write("TWO.STL", bytes);
    BatchRun run = run_batch(folder.path(), {"--zero-based", "TWO.STL", "TWO.NFF"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(folder.read("TWO.NFF"), expected);
}

}   // namespace
