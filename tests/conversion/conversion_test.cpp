// Whole conversions through the runner: the dialogue on the page, the NFF
// bytes for meshes and odd STL files, and the error paths with their boxes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "support/conversion.h"
#include "support/process_state.h"

namespace {

using namespace test_support;

// An NFF file for count triangles whose vertex lines are given.
std::string nff_file(const std::string& object, int64_t vertex_count, const std::vector<std::string>& vertices,
                     int32_t count, const std::vector<std::string>& polygons)
{
    // Puts the expected file together in its written order: header, object name, vertex count,
    // vertex lines, polygon count, polygon lines. The counts are passed apart from the lists
    // because odd STL files give counts that match no lines, such as a vertex count of -15 with no
    // vertices.
    std::string text = nff_header() + crlf_lines({object, std::to_string(vertex_count)});
    text += crlf_lines(vertices);
    text += crlf_lines({std::to_string(count)});
    text += crlf_lines(polygons);
    return text;
}

std::string box(const std::string& caption, const std::string& text)
{
    // The form in which run.boxes holds a message box. Line breaks inside the text are written as
    // a backslash and an n, which is why the expected texts have a doubled backslash.
    return caption + "|" + text;
}

// A scratch folder that cannot be made fails the test at once, before
// anything is written where an empty path would lead ("/" or the working
// folder): under a temporary folder that takes no new folder, and under a
// name that is no folder.
TEST(scratch_folder, one_that_cannot_be_made_fails_at_once)
{
    for (const char* temporary : {"/proc", "/dev/null"}) {
        SCOPED_TRACE(temporary);
        // Lives for one pass of the loop and then puts TMPDIR back, which the check after the loop
        // relies on.
        ScopedEnvironment tmpdir("TMPDIR", temporary);
        EXPECT_THROW(ScratchFolder{}, std::exception);
    }
    EXPECT_NO_THROW(ScratchFolder{}) << "TMPDIR as it was";
}

// GoogleTest makes a new fixture object for each test, so each one starts with its own folder.
// Tests that loop over cases make a further ScratchFolder where the files of one case could affect
// the next.
class Conversion : public ::testing::Test {
protected:
    ScratchFolder folder;
};

TEST_F(Conversion, dialogue_leaves_banner_prompts_echo_and_done)
{
    folder.write("CUBE.STL", stl_bytes({triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0})}));
    RunResult run = convert(folder.path(), "CUBE.STL", "OUT.NFF");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    // Must stop the test on failure, because the rows are indexed below.
    ASSERT_EQ(run.rows.size(), 25u) << run.output;
    // Index 0 is row 1, so the typed STL name is at index 10, the echo at 15 and Done at 17. Other
    // tests use these indexes directly.
    const std::vector<std::string> expected = {
        "",
        "Software by Tobin Farrel",
        "Input files and output files must be 8 character prefix and",
        "3 character suffix (DOS standard).",
        " Beta software use at your own risk.",
        "",
        " STL to Neutral (NFF) Polygon Utility",
        "",
        "",
        " ENTER STL (.STL) file:",
        "? CUBE.STL",
        " ENTER Neutral (.NFF) file (output):",
        "? OUT.NFF",
        "",
        "",
        " CUBE.STL > OUT.NFF",
        "",
        " Done!",
    };
    for (size_t row = 0; row < expected.size(); ++row)
        EXPECT_EQ(run.rows[row], expected[row]) << "row " << row + 1;
    // The 18 expected rows are followed by rows 19 to 24, which must be blank. Row 25 holds the
    // closing prompt and is checked by itself.
    for (size_t row = expected.size(); row < 24; ++row)
        EXPECT_EQ(run.rows[row], "") << "row " << row + 1;
    EXPECT_EQ(run.rows[24], "Press any key to continue");
    EXPECT_EQ(run.cursor_row, 25);
    // The prompt has 25 characters, so the cursor stands in the column after them.
    EXPECT_EQ(run.cursor_col, 26);
    EXPECT_TRUE(run.boxes.empty()) << run.output;
}

TEST_F(Conversion, typing_mistake_removed_with_backspace)
{
    folder.write("CUBE.STL", stl_bytes({triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0})}));
    // The name is typed without Enter, so key 8 can still remove the X before key 13 ends the
    // line. The second name goes in as a whole line, and the end key answers the closing prompt.
    RunResult run = run_program(
        folder.path(), {"--type", "CUBE.STLX", "--key", "8", "--key", "13", "--line", "CUBE.NFF", "--end-key"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(folder.read("CUBE.NFF"), nff_file("CUBE", 3, {"0 0 0", "1 0 0", "0 1 0"}, 1, {"3 1 2 3"}));
    ASSERT_EQ(run.rows.size(), 25u);
    EXPECT_EQ(run.rows[10], "? CUBE.STL");
}

TEST_F(Conversion, close_request_at_the_name_prompt_ends_without_the_closing_prompt)
{
    // The name is not ended with Enter, so the program is still in the line editor when the close
    // request comes. The wait gives the typed letters time to reach the page.
    RunResult run = run_program(folder.path(), {"--type", "HALF", "--wait", "100", "--close"});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    ASSERT_EQ(run.rows.size(), 25u) << run.output;
    EXPECT_EQ(run.rows[10], "? HALF");
    // A close request counts as a normal end with exit code 0, but the bottom row stays blank.
    EXPECT_EQ(run.rows[24], "");
    EXPECT_FALSE(folder.exists("HALF")) << "nothing was opened";
}

TEST_F(Conversion, single_triangle_of_cube_stl)
{
    folder.write("CUBE.STL", stl_bytes({triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0})}));
    RunResult run = convert(folder.path(), "CUBE.STL", "CUBE.NFF");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    // Vertices are numbered from 1, and a polygon line starts with its number of corners: "3 1 2
    // 3".
    EXPECT_EQ(folder.read("CUBE.NFF"), nff_file("CUBE", 3, {"0 0 0", "1 0 0", "0 1 0"}, 1, {"3 1 2 3"}));
}

TEST_F(Conversion, cube_of_twelve_triangles)
{
    // Two triangles per face of the unit cube.
    const std::array<std::array<float, 3>, 8> p = {
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}};
    // Each entry holds three indexes into p. The first, {0, 2, 1}, is the triangle (0,0,0),
    // (1,1,0), (1,0,0).
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {3, 7, 6}, {3, 6, 2}, {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}};
    std::vector<Triangle> mesh;
    std::vector<std::string> vertices;
    std::vector<std::string> polygons;
    // Builds the STL input and the expected lines side by side from the same table, so the order
    // of the vertices is checked too.
    for (int f = 0; f < 12; ++f) {
        mesh.push_back(triangle(p[faces[f][0]], p[faces[f][1]], p[faces[f][2]]));
        for (int k = 0; k < 3; ++k) {
            const auto& c = p[faces[f][k]];
            // The coordinates are exactly 0 or 1, so the cast to int loses nothing. It is needed
            // because std::to_string of a float would give "1.000000".
            vertices.push_back(std::to_string(int(c[0])) + " " + std::to_string(int(c[1])) + " " +
                               std::to_string(int(c[2])));
        }
        // Corners shared by triangles are not merged: every triangle writes three vertices of its
        // own. Triangle f therefore uses 3f+1 to 3f+3, the last one 34 35 36, and the file has 36
        // vertices for a cube of 8 corners.
        polygons.push_back("3 " + std::to_string(3 * f + 1) + " " + std::to_string(3 * f + 2) + " " +
                           std::to_string(3 * f + 3));
    }
    folder.write("BOX.STL", stl_bytes(mesh));
    RunResult run = convert(folder.path(), "BOX.STL", "BOX.NFF");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(folder.read("BOX.NFF"), nff_file("BOX", 36, vertices, 12, polygons));
}

TEST_F(Conversion, coordinate_texts)
{
    // Negative zero must come out as plain 0, without a sign.
    const float negative_zero = -0.0f;
    folder.write(
        "VALUES.STL",
        stl_bytes({triangle({1.5f, -0.25f, 10}, {0, negative_zero, 12345678}, {0.5f, -0.5f, 1e7f}),
                   triangle({0.1f, 1e-8f, -1e38f}, {3.14159265f, 123456.7f, 0.30000001f}, {1e20f, 100, -123.456f})}));
    RunResult run = convert(folder.path(), "VALUES.STL", "VALUES.NFF");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    // Numbers are written with up to seven significant digits and no zero before the point, so
    // -0.25 is -.25 and 3.14159265 is 3.141593. Whole numbers that need more than seven digits get
    // an exponent: 12345678 becomes 1.234568E+07, while 123456.7 stays plain. Vertex numbers run
    // on into the second triangle as 4 5 6.
    EXPECT_EQ(folder.read("VALUES.NFF"), nff_file("VALUES", 6,
                                                  {"1.5 -.25 10", "0 0 1.234568E+07", ".5 -.5 1E+07", ".1 1E-08 -1E+38",
                                                   "3.141593 123456.7 .3", "1E+20 100 -123.456"},
                                                  2, {"3 1 2 3", "3 4 5 6"}));
}

TEST_F(Conversion, object_name_from_the_typed_name)
{
    struct Case {
        const char* typed;     // the STL name as typed
        const char* on_disk;   // the file it opens
        const char* object;
        const char* echo;   // row 16
    };
    // The object name is the typed name with the blanks at both ends removed and then its last
    // four characters cut, whatever they are: MODEL leaves M, CUBE.STL. leaves CUBE. with its dot,
    // and names of four characters or fewer leave nothing. Opening follows another rule: leading
    // blanks stay, and trailing blanks and dots go. The echo shows the name just as it was typed.
    const Case cases[] = {
        {"MODEL", "MODEL", "M", " MODEL > OUT.NFF"},
        {"A.ST", "A.ST", "", " A.ST > OUT.NFF"},
        {"STL", "STL", "", " STL > OUT.NFF"},
        {"  PART.STL  ", "  PART.STL", "PART", "   PART.STL   > OUT.NFF"},   // trailing blanks dropped
        {"CUBE.STL. ", "CUBE.STL", "CUBE.", " CUBE.STL.  > OUT.NFF"},
    };
    for (const Case& c : cases) {
        // With a new folder the file named in on_disk is the only STL file there, so finding its
        // triangle in the output proves that this name was opened.
        ScratchFolder scratch;
        scratch.write(c.on_disk, stl_bytes({triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0})}));
        RunResult run = convert(scratch.path(), c.typed, "OUT.NFF");
        ASSERT_EQ(run.exit_code, 0) << run.output;
        EXPECT_EQ(scratch.read("OUT.NFF"), nff_file(c.object, 3, {"0 0 0", "1 0 0", "0 1 0"}, 1, {"3 1 2 3"}))
            << c.typed;
        ASSERT_EQ(run.rows.size(), 25u);
        EXPECT_EQ(run.rows[15], c.echo);
    }
}

TEST_F(Conversion, short_and_odd_stl_files)
{
    std::string one_triangle = stl_bytes({triangle({1, 2, 3}, {4, 5, 6}, {7, 8, 9})});
    struct Case {
        const char* what;
        std::string bytes;
        std::string nff;
    };
    // The layout is 80 header bytes, a four-byte count and then the records, and bytes missing at
    // the end read as zero. Two count bytes 01 00 therefore mean one triangle, all zeros. The cut
    // record keeps the normal (12 bytes), the first corner (12) and 8 bytes of the second, which
    // gives "4 5 0". A negative count is written as it is, with three times that for the vertices
    // and no lines; for the smallest int32_t the tripled value wraps round to the same number.
    const Case cases[] = {
        {"empty file", "", nff_file("SHAPE", 0, {}, 0, {})},
        {"header and count 0 only", stl_bytes({}, 0), nff_file("SHAPE", 0, {}, 0, {})},
        {"file ending inside the count", std::string(80, 'h') + std::string("\x01\x00", 2),
         nff_file("SHAPE", 3, {"0 0 0", "0 0 0", "0 0 0"}, 1, {"3 1 2 3"})},
        {"file ending inside a record", one_triangle.substr(0, 84 + 12 + 12 + 8),
         nff_file("SHAPE", 3, {"1 2 3", "4 5 0", "0 0 0"}, 1, {"3 1 2 3"})},
        {"count larger than the data", stl_bytes({triangle({1, 2, 3}, {4, 5, 6}, {7, 8, 9})}, 2),
         nff_file("SHAPE", 6, {"1 2 3", "4 5 6", "7 8 9", "0 0 0", "0 0 0", "0 0 0"}, 2, {"3 1 2 3", "3 4 5 6"})},
        {"negative count", stl_bytes({}, -5), nff_file("SHAPE", -15, {}, -5, {})},
        {"most negative count", stl_bytes({}, std::numeric_limits<int32_t>::min()),
         nff_file("SHAPE", std::numeric_limits<int32_t>::min(), {}, std::numeric_limits<int32_t>::min(), {})},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        scratch.write("SHAPE.STL", c.bytes);
        RunResult run = convert(scratch.path(), "SHAPE.STL", "SHAPE.NFF");
        ASSERT_EQ(run.exit_code, 0) << c.what << "\n" << run.output;
        EXPECT_EQ(scratch.read("SHAPE.NFF"), c.nff) << c.what;
        // Reading past the end of the file is not an error to the program, so no box may appear.
        EXPECT_TRUE(run.boxes.empty()) << c.what << "\n" << run.output;
    }
}

// The names in a folder, sorted.
std::vector<std::string> folder_names(const ScratchFolder& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives the names in no fixed order, so they are sorted before they are
    // compared with a list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(Conversion, missing_stl_file_is_file_not_found_and_nothing_is_created)
{
    // Yes goes on as after any failed open: each read of the STL file fails.
    RunResult run = convert(folder.path(), "NOSUCH.STL", "OUT.NFF");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.boxes,
              (std::vector<std::string>{box("Unhandled Error #53", "Line:86\\nFile not found\\nContinue?"),
                                        box("Unhandled Error #52", "Line:96\\nBad file name or number\\nContinue?"),
                                        box("Unhandled Error #52", "Line:123\\nBad file name or number\\nContinue?")}));
    EXPECT_FALSE(folder.exists("NOSUCH.STL")) << "the missing STL file was created";
    EXPECT_EQ(folder.read("OUT.NFF"), nff_file("NOSUCH", 0, {}, 0, {}));

    // No ends the program there, and the folder is as it was.
    ScratchFolder untouched;
    run = convert(untouched.path(), "nosuch.stl", "OUT.NFF", {"no"});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.boxes,
              (std::vector<std::string>{box("Unhandled Error #53", "Line:86\\nFile not found\\nContinue?")}));
    EXPECT_TRUE(folder_names(untouched).empty()) << "a file was left behind";
}

TEST_F(Conversion, ascii_stl_count_overflows_without_looping)
{
    // The program reads the text as a binary STL file. Bytes 80 to 83 fall inside the second
    // vertex line and are blank, 0, blank, 0, which as a little-endian count is 0x30203020, or
    // 807415840.
    std::string ascii = "solid cube\n  facet normal 0 0 1\n    outer loop\n      vertex 0 0 0\n"
                        "      vertex 1 0 0\n      vertex 0 1 0\n    endloop\n  endfacet\nendsolid cube\n";
    folder.write("ASCII.STL", ascii);
    int32_t count;
    // Copied from the test text itself, so the expected values follow if the text is changed.
    std::memcpy(&count, ascii.data() + 80, 4);
    // Guards the test's premise: if the text is edited so that these four bytes give a small
    // count, the test stops here.
    ASSERT_GT(count, 16777216);
    RunResult run = convert(folder.path(), "ASCII.STL", "ASCII.NFF");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    // Three times the count does not fit in 32 bits. Multiplying as unsigned wraps by rule, where
    // a signed overflow would be undefined, and the cast back gives the negative number in the
    // file: 2422247520 becomes -1872719776.
    int64_t vertices = static_cast<int32_t>(3u * static_cast<uint32_t>(count));
    EXPECT_EQ(folder.read("ASCII.NFF"), nff_file("ASCII", vertices, {}, count, {}));
    EXPECT_EQ(run.boxes, (std::vector<std::string>{box("Unhandled Error #6", "Line:109\\nOverflow\\nContinue?"),
                                                   box("Unhandled Error #6", "Line:128\\nOverflow\\nContinue?")}));
}

TEST_F(Conversion, stl_name_in_a_missing_folder)
{
    RunResult run = convert(folder.path(), "NODIR/CUBE.STL", "OUT.NFF");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    // A missing folder gives error 76 at the open, where a missing file gives 53. The errors after
    // it are the same.
    EXPECT_EQ(run.boxes,
              (std::vector<std::string>{box("Unhandled Error #76", "Line:86\\nPath not found\\nContinue?"),
                                        box("Unhandled Error #52", "Line:96\\nBad file name or number\\nContinue?"),
                                        box("Unhandled Error #52", "Line:123\\nBad file name or number\\nContinue?")}));
    // The object name keeps the folder part, as only the last four characters are cut.
    EXPECT_EQ(folder.read("OUT.NFF"), nff_file("NODIR/CUBE", 0, {}, 0, {}));
}

TEST_F(Conversion, nff_name_in_a_missing_folder_answered_no)
{
    folder.write("CUBE.STL", stl_bytes({triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0})}));
    RunResult run = convert(folder.path(), "CUBE.STL", "NODIR/OUT.NFF", {"no"});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.boxes,
              (std::vector<std::string>{box("Unhandled Error #76", "Line:87\\nPath not found\\nContinue?")}));
    ASSERT_EQ(run.rows.size(), 25u) << run.output;
    EXPECT_EQ(run.rows[24], "") << "the program ended without the closing prompt";
}

TEST_F(Conversion, a_fifo_or_a_name_of_blanks_gives_its_open_error_at_once)
{
    struct Case {
        const char* stl;
        const char* nff;
        std::string shown;
    };
    // The line number tells which open failed: 86 for the STL file and 87 for the NFF file.
    // Without its trailing blanks and dots, "   " or " . " leaves no name at all, which is file
    // not found even for the file to be written.
    const Case cases[] = {
        {"PIPE", "OUT.NFF", box("Unhandled Error #70", "Line:86\\nPermission denied\\nContinue?")},
        {"CUBE.STL", "PIPE", box("Unhandled Error #70", "Line:87\\nPermission denied\\nContinue?")},
        {"   ", "OUT.NFF", box("Unhandled Error #53", "Line:86\\nFile not found\\nContinue?")},
        {"CUBE.STL", " . ", box("Unhandled Error #53", "Line:87\\nFile not found\\nContinue?")},
    };
    folder.write("CUBE.STL", stl_bytes({triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0})}));
    // A plain open of a FIFO waits until something opens its other end, which nothing does here,
    // so a program that did so would hang the test.
    ASSERT_EQ(mkfifo(folder.file("PIPE").c_str(), 0666), 0);
    // The cases can share one folder because each is answered No at its failed open, before
    // anything is written.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.stl + "\" > \"" + c.nff + "\"");
        RunResult run = convert(folder.path(), c.stl, c.nff, {"no"});
        EXPECT_EQ(run.exit_code, 0) << run.output;
        EXPECT_EQ(run.boxes, std::vector<std::string>{c.shown});
    }
    EXPECT_FALSE(folder.exists("OUT.NFF"));
}

TEST_F(Conversion, the_stl_file_as_the_nff_name_is_refused_and_kept)
{
    // Kept so that the file can be compared byte for byte after every run.
    const std::string stl = stl_bytes({triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0})});
    folder.write("SAME.STL", stl);
    // The folder has to exist for the paths through sub/.. to resolve to the STL file.
    std::filesystem::create_directory(folder.file("sub"));
    std::filesystem::create_symlink("SAME.STL", folder.file("LINK.STL"));
    std::filesystem::create_hard_link(folder.file("SAME.STL"), folder.file("HARD.STL"));
    const std::string refused = box("Unhandled Error #55", "Line:87\\nFile already open\\nContinue?");
    // After Yes every statement that writes the NFF file finds no file 13.
    std::vector<std::string> after_yes = {refused};
    // The list fits an STL file of one triangle, for which each of these lines reports once.
    // Together with the refusal that makes 13 boxes, in the order the program reaches them.
    for (int line : {99, 100, 101, 102, 103, 106, 107, 116, 117, 118, 125, 129})
        after_yes.push_back(
            box("Unhandled Error #52", "Line:" + std::to_string(line) + "\\nBad file name or number\\nContinue?"));
    struct Case {
        const char* nff;
        const char* spelling;
    };
    // The spellings differ as text but all lead to one file on disk, so comparing the typed names
    // would not be enough to refuse them. The hard link is not even a path to the other name: it
    // shares only the file itself.
    const Case cases[] = {
        {"SAME.STL", "the same name"},
        {"same.stl", "another letter case"},
        {"sub/../SAME.STL", "a path through .."},
        {"sub\\..\\SAME.STL ", "DOS separators and a trailing blank"},
        {"LINK.STL", "a symbolic link"},
        {"HARD.STL", "a hard link"},
    };
    for (const Case& c : cases) {
        // All runs use the same folder, so the STL file must survive each one to be the input of
        // the next.
        for (bool yes : {true, false}) {
            SCOPED_TRACE(std::string(c.spelling) + (yes ? ", Yes" : ", No"));
            RunResult run = convert(folder.path(), "SAME.STL", c.nff, {yes ? "yes" : "no"});
            EXPECT_EQ(run.exit_code, 0) << run.output;
            EXPECT_EQ(run.boxes, yes ? after_yes : std::vector<std::string>{refused});
            EXPECT_EQ(folder.read("SAME.STL"), stl) << "the STL file was changed";
            ASSERT_EQ(run.rows.size(), 25u) << run.output;
            // After Yes the program runs to its end without an NFF file. After No it stops at the
            // box, and row 18 stays blank.
            EXPECT_EQ(run.rows[17], yes ? " Done!" : "");
        }
    }
    // No spelling may have been created as a new file, such as a same.stl beside SAME.STL.
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"HARD.STL", "LINK.STL", "SAME.STL", "sub"}));
}

TEST_F(Conversion, typed_accents_name_the_files_in_utf8)
{
    // Typed bytes are Windows-1252; the files on disk carry UTF-8 names.
    struct Case {
        const char* stl_typed;
        const char* nff_typed;
        const char* nff_on_disk;
        const char* object;
    };
    // Byte E9 is the small accented e, which is C3 A9 in UTF-8; 80 is the euro sign, E2 82 AC, and
    // 9C becomes C5 93. The second case types the capital letter, C9, and must still find the file
    // with the small one, so letter case is ignored for accents too. The object name keeps the
    // typed bytes and is not turned into UTF-8.
    const Case cases[] = {
        {"caf\xE9.STL", "caf\xE9.NFF", "caf\xC3\xA9.NFF", "caf\xE9"},
        {"CAF\xC9.STL", "OUT.NFF", "OUT.NFF", "CAF\xC9"},
        {"caf\xE9.stl", "\x80 \x9C.NFF", "\xE2\x82\xAC \xC5\x93.NFF", "caf\xE9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stl_typed);
        ScratchFolder scratch;
        scratch.write("caf\xC3\xA9.STL", stl_bytes({triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0})}));
        RunResult run = convert(scratch.path(), c.stl_typed, c.nff_typed);
        EXPECT_EQ(run.exit_code, 0) << run.output;
        EXPECT_TRUE(run.boxes.empty()) << run.output;
        EXPECT_EQ(scratch.read(c.nff_on_disk), nff_file(c.object, 3, {"0 0 0", "1 0 0", "0 1 0"}, 1, {"3 1 2 3"}));
        std::vector<std::string> names = {c.nff_on_disk, "caf\xC3\xA9.STL"};
        // folder_names returns its list sorted, so the expected names need the same order
        // whichever of the two comes first.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(folder_names(scratch), names) << "a file with the typed bytes as its name was made";
        ASSERT_EQ(run.rows.size(), 25u) << run.output;
        EXPECT_EQ(run.rows[15], std::string(" ") + c.stl_typed + " > " + c.nff_typed)
            << "the echo shows the typed bytes";
    }
}

}   // namespace
