// Input that is not a whole STL file, by default: each case an error naming
// the file and the reason, status 1, nothing created for it, and the other
// inputs of the same call still converted; from a file and from a pipe; a
// coordinate that is NaN or infinite, by its first facet. And the inputs
// that are accepted: a byte-order mark, any number of blanks before
// "solid", values that round to zero or a subnormal, bytes after the last
// triangle (with a warning); and every whole record converted by
// --count-from-size.
#include <gtest/gtest.h>

#include <cmath>

#include "batch/input/stl_input.h"
#include "batch/writing/nff_format.h"
#include "batch_support.h"

namespace {

using namespace batch_test;

// A facet of seven lines whose first vertex is given.
std::string facet_of(const std::string& first_vertex)
{
    return "facet normal 0 0 1\nouter loop\nvertex " + first_vertex +
           "\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n";
}

const std::string facet = facet_of("0 0 0");

// The count field of bytes, as the messages show it.
std::string count_text(const std::string& bytes)
{
    uint32_t count = 0;
    std::memcpy(&count, bytes.data() + 80, 4);
    return stl_grouped(count);
}

std::string three_triangles()
{
    return stl_bytes({triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), triangle({1, 2, 3}, {4, 5, 6}, {7, 8, 9}),
                      triangle({0, 0, 1}, {1, 0, 1}, {0, 1, 1})});
}

// bytes with coordinate k (0 to 8) of triangle given the bit pattern bits.
std::string with_bits(std::string bytes, size_t triangle, size_t k, uint32_t bits)
{
    std::memcpy(&bytes[stl_head_size + triangle * stl_record_size + 12 + 4 * k], &bits, 4);
    return bytes;
}

// A binary file with its count field set to count.
std::string with_count(std::string bytes, uint32_t count)
{
    std::memcpy(bytes.data() + 80, &count, 4);
    return bytes;
}

TEST(batch_strict, input_that_is_not_a_whole_stl_file_fails)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::string reason;         // after "stl2nff-batch: BAD.stl: " from a file
        std::string piped_reason;   // the same from a pipe, when it differs
    };
    std::string text = "solid x\n" + facet + "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 1\n";
    // What each reading found in text that is neither.
    auto neither = [](const std::string& bytes, const std::string& ascii) {
        return "not binary: " + std::to_string(bytes.size()) + " bytes, the count field says " + count_text(bytes) +
               " triangles; not ASCII: " + ascii;
    };
    std::string too_large = "solid x\n" + facet + facet_of("0 0 1e400") + "endsolid\n";
    std::string too_small = "solid x\n" + facet_of("-3.5e38 0 0") + facet + "endsolid\n";
    const std::string hint = "; --as-window converts it with zeros past its end, as the window does";
    const std::string unreadable = ", which NFF readers cannot read";
    const Case cases[] = {
        {"empty", "", "not an STL file (0 bytes)", ""},
        {"shorter than a head", std::string(83, 'x'), "not an STL file (83 bytes)", ""},
        {"blanks only, more than 64", std::string(65, ' '), "not an STL file (65 bytes)", ""},
        {"blanks only, 83 of them", std::string(83, ' '), "not an STL file (83 bytes)", ""},
        {"a short empty solid that does not end", "solid x\n",
         "not an STL file (8 bytes); not ASCII: line 1: the file ends inside a solid", ""},
        {"one record missing", three_triangles().substr(0, 184),
         "the count field says 3 triangles (234 bytes) but the file has 184 bytes" + hint,
         "the count field says 3 triangles (234 bytes) but the input ended after 184 bytes" + hint},
        {"the last record cut", three_triangles().substr(0, 233),
         "the count field says 3 triangles (234 bytes) but the file has 233 bytes" + hint,
         "the count field says 3 triangles (234 bytes) but the input ended after 233 bytes" + hint},
        {"a count of 0 before whole records", with_count(three_triangles(), 0),
         "the count field says 0 triangles but 3 whole records follow (150 bytes); --count-from-size converts them",
         ""},
        {"a count of 0 before one whole record and a part", with_count(three_triangles(), 0).substr(0, 170),
         "the count field says 0 triangles but 1 whole record follows (86 bytes); --count-from-size converts it", ""},
        {"only the head", three_triangles().substr(0, 84),
         "the count field says 3 triangles (234 bytes) but the file has 84 bytes" + hint,
         "the count field says 3 triangles (234 bytes) but the input ended after 84 bytes" + hint},
        {"neither ASCII nor binary", text,
         "not binary: " + std::to_string(text.size()) + " bytes, the count field says " + count_text(text) +
             " triangles; "
             "not ASCII: line 12: expected 'vertex' and three numbers",
         ""},
        {"a number beyond single precision", too_large,
         neither(too_large, "line 11: a number beyond single precision's range: '1e400'"), ""},
        {"a negative number beyond it", too_small,
         neither(too_small, "line 4: a number beyond single precision's range: '-3.5e38'"), ""},
        {"an ASCII NaN", "solid x\n" + facet + facet_of("0 nan 0") + "endsolid\n",
         "facet 2 has a coordinate that is NaN" + unreadable, ""},
        {"an ASCII minus infinity", "solid x\n" + facet_of("-inf 0 0") + facet + "endsolid\n",
         "facet 1 has a coordinate that is minus infinite" + unreadable, ""},
        {"a binary infinity", with_bits(three_triangles(), 2, 1, 0x7F800000),
         "facet 3 has a coordinate that is infinite" + unreadable, ""},
        {"a binary NaN of another payload and sign", with_bits(three_triangles(), 1, 8, 0xFFC12345),
         "facet 2 has a coordinate that is NaN" + unreadable, ""},
    };
    for (const Case& c : cases) {
        for (bool piped : {false, true}) {
            ScratchFolder folder;
            folder.write("BAD.stl", c.bytes);
            folder.write("good.stl", three_triangles());
            ASSERT_EQ(mkdir(folder.file("out").c_str(), 0755), 0);
            BatchRun run = piped ? run_batch_fed(folder.path(), {"-", "good.stl", "-o", "out"}, c.bytes)
                                 : run_batch(folder.path(), {"BAD.stl", "good.stl", "-o", "out"});
            std::string name = piped ? "standard input" : "BAD.stl";
            std::string reason = piped && !c.piped_reason.empty() ? c.piped_reason : c.reason;
            EXPECT_EQ(run.status, 1) << c.what << (piped ? " (piped)" : "");
            EXPECT_EQ(run.err,
                      "stl2nff-batch: " + name + ": " + reason + "\nstl2nff-batch: 1 converted, 1 failed, 0 skipped\n")
                << c.what << (piped ? " (piped)" : "");
            EXPECT_EQ(folder_names(folder.file("out")), std::vector<std::string>{"good.nff"}) << c.what;
        }
    }
}

// A NaN or an infinity fails the file at its first facet however the
// records are read (blocks on several threads, taken by place for --merge,
// as they come from a pipe), the old output kept; --as-window writes the
// window's texts for them, and -v's box holds the infinities.
TEST(batch_strict, coordinates_that_are_not_finite_fail_at_the_first_facet)
{
    std::vector<Triangle> mesh;
    for (int i = 0; i < 30000; ++i)
        mesh.push_back(triangle({float(i), 0, 0}, {1, float(i % 7), 0}, {0, 1, 2}));
    std::string bytes = with_bits(with_bits(stl_bytes(mesh), 25000, 4, 0x7FC00000), 9000, 6, 0xFF800000);
    const std::string message = "stl2nff-batch: IN.stl: facet 9001 has a coordinate that is minus infinite, which NFF "
                                "readers cannot read\n";
    const std::vector<std::string> runs[] = {{"-j", "1"}, {"-j", "4"}, {"--merge", "-j", "1"}, {"--merge", "-j", "4"}};
    ScratchFolder folder;
    folder.write("IN.stl", bytes);
    for (const std::vector<std::string>& options : runs) {
        folder.write("OUT.nff", "old");
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"IN.stl", "OUT.nff"});
        BatchRun run = run_batch(folder.path(), arguments);
        std::string shown = options[0] + " " + options.back();
        EXPECT_EQ(run.status, 1) << shown;
        EXPECT_EQ(run.err.substr(0, message.size()), message) << shown << "\n" << run.err;
        EXPECT_EQ(folder.read("OUT.nff"), "old") << shown;
        EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"IN.stl", "OUT.nff"})) << shown;
        arguments = options;
        arguments.insert(arguments.end(), {"--name", "IN", "-", "OUT.nff"});
        run = run_batch_fed(folder.path(), arguments, bytes);
        EXPECT_EQ(run.status, 1) << shown << ", piped";
        EXPECT_NE(run.err.find(": facet 9001 has a coordinate that is minus infinite"), std::string::npos)
            << shown << ", piped\n"
            << run.err;
        EXPECT_EQ(folder.read("OUT.nff"), "old") << shown << ", piped";
    }
    BatchRun window = run_batch(folder.path(), {"--as-window", "-v", "IN.stl", "OUT.nff"});
    EXPECT_EQ(window.status, 0) << window.err;
    NffMesh written = parse_nff(folder.read("OUT.nff"));
    ASSERT_EQ(written.vertices.size(), 90000u);
    EXPECT_EQ(written.vertices[3 * 9000 + 2][0], "-INF");
    EXPECT_EQ(written.vertices[3 * 25000 + 1][1], "NAN");
    EXPECT_NE(window.err.find("box (-INF 0 0) to (29999 6 2)"), std::string::npos) << window.err;
}

TEST(batch_strict, accepted_inputs)
{
    std::string plain = "solid x\n" + facet + "endsolid x\n";
    std::string expected = convert_bytes(plain, "X.stl");
    ASSERT_EQ(expected.find("!"), std::string::npos) << expected;
    // A UTF-8 byte-order mark before "solid": the same file.
    EXPECT_EQ(convert_bytes("\xEF\xBB\xBF" + plain, "X.stl"), expected);
    EXPECT_EQ(convert_bytes("\xEF\xBB\xBF  \n" + plain, "X.stl"), expected);
    // An empty solid of fewer than 84 bytes is a file with no triangles.
    EXPECT_EQ(convert_bytes("solid x\nendsolid x\n", "X.stl"), nff_header() + "X\r\n0\r\n0\r\n");
    // Values that round to zero or to a subnormal are taken as rounded.
    std::string tiny = "solid x\n" + facet_of("1e-50 0 1e-40") + "endsolid\n";
    std::string tiny_twin = stl_bytes({triangle({0, 0, 1e-40f}, {1, 0, 0}, {0, 1, 0})});
    std::string converted = convert_bytes(tiny, "X.stl");
    EXPECT_EQ(converted, convert_bytes(tiny_twin, "X.stl"));
    EXPECT_NE(converted.find("\r\n0 0 9.999946E-41\r\n"), std::string::npos) << converted;
    // Blanks before "solid" in any number, whatever the file's size: the
    // sizes around 64 and 84 bytes (a short read's buffer, a binary head)
    // and a run longer than a read of the start.
    struct Lead {
        size_t blanks;
        bool piped;   // also through a pipe
    };
    const Lead leads[] = {{10, true},  {59, false}, {60, false}, {64, true},   {65, false},
                          {66, false}, {79, false}, {84, true},  {100, false}, {5000, true}};
    for (const Lead& lead : leads) {
        SCOPED_TRACE(std::to_string(lead.blanks) + " blanks");
        std::string blanks;
        for (size_t i = 0; i < lead.blanks; ++i)
            blanks += " \n\t\r\f\v"[i % 6];
        EXPECT_EQ(convert_bytes(blanks + "solid x\nendsolid x\n", "X.stl"), nff_header() + "X\r\n0\r\n0\r\n");
        EXPECT_EQ(convert_bytes(blanks + plain, "X.stl"), expected);
        EXPECT_EQ(convert_bytes("\xEF\xBB\xBF" + blanks + plain, "X.stl"), expected);
        if (lead.piped) {
            ScratchFolder folder;
            BatchRun run = run_batch_fed(folder.path(), {"--name", "X", "-", "-"}, blanks + plain);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, expected);
        }
    }
    // Bytes after the last triangle: converted, with a warning giving their number.
    ScratchFolder folder;
    folder.write("LONG.STL", three_triangles() + std::string(17, 'x'));
    BatchRun run = run_batch(folder.path(), {"LONG.STL", "LONG.NFF"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "stl2nff-batch: LONG.STL: warning: 17 bytes after the count field's 3 triangles were not converted\n");
    EXPECT_EQ(folder.read("LONG.NFF"), convert_bytes(three_triangles(), "LONG.STL"));
    BatchRun piped = run_batch_fed(folder.path(), {"--name", "LONG", "-", "-"}, three_triangles() + "xyz");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "stl2nff-batch: standard input: warning: 3 bytes after the count field's 3 triangles were "
                         "not converted\n");
    EXPECT_EQ(piped.out, folder.read("LONG.NFF"));
    // Whole records after the count's triangles are counted, with the option
    // that converts them; so are those after a count of 0 that ends in less
    // than a record.
    folder.write("MORE.STL", with_count(three_triangles(), 1) + "xyz");
    run = run_batch(folder.path(), {"MORE.STL", "MORE.NFF"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "stl2nff-batch: MORE.STL: warning: 103 bytes after the count field's 1 triangles were not "
                       "converted: 2 whole records; --count-from-size converts them\n");
    folder.write("PART.STL", with_count(three_triangles(), 0).substr(0, 120));
    run = run_batch(folder.path(), {"PART.STL", "PART.NFF"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "stl2nff-batch: PART.STL: warning: 36 bytes after the count field's 0 triangles were not converted\n");
}

// --count-from-size converts the whole records a binary file holds, from a
// file and from a pipe, whatever its count field says, saying where that
// differs and what is left of a cut record; ASCII files are read as always.
TEST(batch_strict, count_from_size_converts_every_whole_record)
{
    struct Case {
        const char* what;
        std::string bytes;
        size_t records;         // converted: the first records of three_triangles()
        std::string warnings;   // after "stl2nff-batch: NAME: " on each line
    };
    const std::string file = three_triangles();
    const Case cases[] = {
        {"a count of 0", with_count(file, 0), 3,
         "warning: the count field says 0 triangles; the 3 whole records the file holds were converted "
         "(--count-from-size)"},
        {"a count short of the records", with_count(file, 1), 3,
         "warning: the count field says 1 triangles; the 3 whole records the file holds were converted "
         "(--count-from-size)"},
        {"a count past the end, the last record cut", file.substr(0, 160), 1,
         "warning: the count field says 3 triangles; the 1 whole record the file holds were converted "
         "(--count-from-size)\nwarning: the last 26 bytes, less than a record, were not converted"},
        {"a count that fits", file, 3, ""},
        {"only the head", with_count(file, 0).substr(0, 84), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string records = with_count(file, static_cast<uint32_t>(c.records)).substr(0, 84 + 50 * c.records);
        for (bool piped : {false, true}) {
            ScratchFolder folder;
            folder.write("IN.STL", c.bytes);
            BatchRun run = piped
                               ? run_batch_fed(folder.path(), {"--count-from-size", "--name", "IN", "-", "-"}, c.bytes)
                               : run_batch(folder.path(), {"--count-from-size", "IN.STL", "-"});
            std::string expected;
            std::istringstream lines(c.warnings);
            for (std::string line; std::getline(lines, line);)
                expected += "stl2nff-batch: " + std::string(piped ? "standard input" : "IN.STL") + ": " + line + "\n";
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, expected);
            EXPECT_EQ(run.out, convert_bytes(records, "IN.STL"));
        }
    }
    std::string ascii = "solid x\n" + facet + "endsolid x\n";
    ScratchFolder folder;
    folder.write("A.STL", ascii);
    BatchRun run = run_batch(folder.path(), {"--count-from-size", "A.STL", "-"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, convert_bytes(ascii, "A.STL"));
}

}   // namespace
