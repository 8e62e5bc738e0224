// ASCII STL files: the same NFF bytes as their binary twins, the notations
// and layouts the parser takes, malformed files named by line, and binary
// files whose header starts with "solid".
#include <gtest/gtest.h>

#include <cmath>

#include "batch_support.h"

namespace {

using namespace batch_test;

// The first facet is plain; the second mixes notations: exponents in either case, signs, a value
// below the normal single-precision range (1e-40), hexadecimal -0x1.8p1 (-1.5 times 2, so -3),
// infinities and a NaN. cube_twin repeats these values by hand and the layouts test searches for
// the last vertex by its text, so a change here must be carried to both.
const char* const cube_facets = "solid cube\n"
                                "  facet normal 0 0 1\n"
                                "    outer loop\n"
                                "      vertex 0 0 0\n"
                                "      vertex 1 0 0\n"
                                "      vertex 0 1 0\n"
                                "    endloop\n"
                                "  endfacet\n"
                                "  facet normal 0 0 -1\n"
                                "    outer loop\n"
                                "      vertex 1.5e+00 -2.5E-1 +3\n"
                                "      vertex 0.1 1e-40 -0x1.8p1\n"
                                "      vertex inf -nan INFINITY\n"
                                "    endloop\n"
                                "  endfacet\n"
                                "endsolid cube\n";

// Sets the corners alone. The normals written in the text are not copied into the twin, so
// comparing the two relies on output that does not depend on them.
Triangle corners(std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c)
{
    Triangle t;
    t.corners = {a, b, c};
    return t;
}

// The binary twin of cube_facets, values parsed as single precision.
std::string cube_twin()
{
    // The suffix f matters for 0.1 and 1e-40: the text must be rounded to the same
    // single-precision values. NaN keeps its minus sign, as in the text's -nan.
    return stl_bytes({corners({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                      corners({1.5f, -0.25f, 3}, {0.1f, 1e-40f, -3}, {INFINITY, -NAN, INFINITY})});
}

TEST(batch_ascii, same_bytes_as_the_binary_twin)
{
    // The twin's bytes are the reference for both paths: first the conversion called directly,
    // then the program itself run with --as-window on a file of the same name.
    std::string twin_nff = runner_nff("CUBE.STL", cube_twin());
    EXPECT_EQ(window_bytes(cube_facets, "CUBE.STL"), twin_nff);
    ScratchFolder folder;
    folder.write("CUBE.STL", cube_facets);
    BatchRun run = run_batch(folder.path(), {"--as-window", "CUBE.STL", "CUBE.NFF"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(folder.read("CUBE.NFF"), twin_nff);
}

TEST(batch_ascii, layouts_of_the_same_facets)
{
    // Finite values in place of the infinities and the NaN, which the
    // default refuses.
    std::string facets = cube_facets;
    // 17 is the length of "inf -nan INFINITY", so the whole vertex is replaced and its line feed
    // stays. The zero is negative, and the variants that spell this vertex anew keep its sign.
    facets.replace(facets.find("inf -nan INFINITY"), 17, "1e3 -0 1E+3");
    std::string expected = convert_bytes(facets, "CUBE.STL");
    // convert_bytes hands back text on failure too, so without this check a variant failing with
    // the same message would count as equal.
    ASSERT_EQ(expected.substr(0, 3), "nff") << expected;
    std::string crlf;
    for (char c : facets)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Each variant holds the same two facets.
    const std::pair<const char*, std::string> variants[] = {
        {"CR LF", crlf},
        {"a UTF-8 byte-order mark", "\xEF\xBB\xBF" + facets},
        {"blank lines and tabs", "\n\n" + std::string(facets).insert(11, "\n \t\n")},
        {"upper-case keywords and no final line feed",
         "SOLID cube\nFACET NORMAL 0 0 1\nOUTER LOOP\nVERTEX 1e-50 0x1p-160 0e5\nVERTEX 1 0 0\nVERTEX 0 1 0\nENDLOOP\n"
         "ENDFACET\nfacet normal 0 0 -1\nouter loop\nvertex 1.5 -.25 3\nvertex 1e-1 .1e-39 -3\n"
         "vertex 1000 -0.0 1E3\nendloop\nendfacet\nendsolid"},
        {"two solids", "solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                       "endloop\nendfacet\nendsolid a\nsolid b\nfacet normal 0 0 -1\nouter loop\n"
                       "vertex 1.5 -.25 3\nvertex .1 1e-40 -3\nvertex 1e+3 -0 +1000\nendloop\nendfacet\n"
                       "endsolid b\n"},
    };
    // The variants differ in spelling, not in value: 1e-50 and 0x1p-160 are under half the
    // smallest subnormal, 2^-149, and round to 0, while .1e-39 is 1e-40. The blank lines go in at
    // offset 11, the length of "solid cube" and its line feed, and so fall between the solid line
    // and the first facet.
    for (const auto& [what, text] : variants)
        EXPECT_EQ(convert_bytes(text, "CUBE.STL"), expected) << what;
    // A large file in several blocks, on several threads.
    std::string many = "solid many\n";
    // The coordinates follow i, so a facet lost, repeated or out of order where blocks meet would
    // change the values. For i = 1500 the last vertex reads "0 1 -1500e-3", which is -1.5.
    for (int i = 0; i < 20000; ++i)
        many += "facet normal 0 0 1\nouter loop\nvertex " + std::to_string(i) + " 0.1 0.2\nvertex 1 " +
                std::to_string(i * 0.37) + " 0\nvertex 0 1 " + std::to_string(-i) + "e-3\nendloop\nendfacet\n";
    many += "endsolid many\n";
    // The single-threaded result is the reference; the run on four threads must give the same
    // bytes.
    std::string one = convert_bytes(many, "MANY.STL", 1);
    ASSERT_EQ(one.substr(0, 1), "n") << one.substr(0, 200);
    EXPECT_EQ(convert_bytes(many, "MANY.STL", 4), one);
}

TEST(batch_ascii, malformed_files_name_the_line)
{
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string head = "solid x\nfacet normal 0 0 1\nouter loop\n";
    const std::string tail = "endloop\nendfacet\nendsolid x\n";
    const Case cases[] = {
        {"solid x\nfacet 0 0 1\n", "line 2: expected 'facet normal' and three numbers"},
        {head + "vertex 0 0\n", "line 4: expected 'vertex' and three numbers"},
        {head + "vertex 0 0 zero\n", "line 4: not a number: 'zero'"},
        {head + "vertex 0 0 1.5.5\n", "line 4: not a number: '1.5.5'"},
        {head + "vertex 0 1e400 0\n", "line 4: a number beyond single precision's range: '1e400'"},
        {head + "vertex 0 0 -3.5e38\n", "line 4: a number beyond single precision's range: '-3.5e38'"},
        {head + "vertex 0 0 0\nvertex 0 0 0\n" + tail, "line 6: a facet needs three vertices, this one has 2"},
        {head + "vertex 0 0 0\nvertex 0 0 0\nvertex 0 0 0\nvertex 0 0 0\n",
         "line 7: a facet has more than three vertices"},
        {head + "vertex 0 0 0\nvertex 0 0 0\nvertex 0 0 0\nendloop\nendsolid x\n",
         "line 8: expected 'endfacet', found 'endsolid'"},
        {"solid x\n", "line 1: the file ends inside a solid"},
        {"solid a\nendsolid a\nsolid b\n\n", "line 4: the file ends inside a solid"},
        {"solid x\nouter loop\n", "line 2: expected 'facet' or 'endsolid', found 'outer'"},
        {"solid x\n\n\nfacet normal 0 0 1\nvertex 1 2 3\n", "line 5: expected 'outer loop', found 'vertex'"},
        {head + "vertex 0 0 0\n", "line 4: the file ends inside a facet"},
        {head + "vertex 0 0 0\nvertex 0 0 0\nvertex 0 0 0\nendloop\n", "line 7: the file ends inside a facet"},
        {"solid x\nendsolid x\ngarbage\n", "line 3: expected 'solid', found 'garbage'"},
    };
    // window_bytes marks a failure with a leading "!", which the table leaves out.
    for (const Case& c : cases)
        EXPECT_EQ(window_bytes(c.text, "BAD.STL"), "!" + c.error) << c.text;

    ScratchFolder folder;
    folder.write("BAD.STL", head + "vertex 0 0 zero\n");
    BatchRun run = run_batch(folder.path(), {"BAD.STL", "BAD.NFF"});
    EXPECT_EQ(run.status, 1);
    // The program gives both reasons, why the file is not binary and why it is not ASCII. The 54
    // bytes are head's 38 and the vertex line's 16, so a change to head changes this message.
    EXPECT_EQ(run.err, "stl2nff-batch: BAD.STL: not an STL file (54 bytes); not ASCII: line 4: not a number: 'zero'\n");
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"BAD.STL"}) << "no output, no temporary file";
}

TEST(batch_ascii, a_solid_without_endsolid_after_a_whole_facet_is_taken_with_a_warning)
{
    const std::string facet = "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                              "endloop\nendfacet\n";
    const std::string warning =
        "warning: the file ends without 'endsolid' after its last facet; converted as if it followed";
    // Each text is compared with its closed form, so the missing endsolid may cost a warning but
    // no difference in the output.
    struct Case {
        const char* what;
        std::string text;
        std::string closed;   // the same facets with every solid closed
    };
    // A whole facet must come before the end; the malformed cases above show a solid without one
    // still refused. The third case cuts the line feed after endfacet, and its closed form has an
    // endsolid without a name.
    const Case cases[] = {
        {"one facet, then the end", "solid x\n" + facet, "solid x\n" + facet + "endsolid x\n"},
        {"blank lines after it", "solid x\n" + facet + "\n  \n", "solid x\n" + facet + "endsolid x\n"},
        {"no final line feed", "solid x\n" + facet.substr(0, facet.size() - 1), "solid x\n" + facet + "endsolid\n"},
        {"the second of two solids", "solid a\n" + facet + "endsolid a\nsolid b\n" + facet,
         "solid a\n" + facet + "endsolid a\nsolid b\n" + facet + "endsolid b\n"},
    };
    for (const Case& c : cases) {
        std::string expected = convert_bytes(c.closed, "X.STL");
        ASSERT_EQ(expected.substr(0, 1), "n") << c.what << ": " << expected;
        // A fresh report for each case, so that exactly one warning can be expected.
        ConversionReport report;
        ConversionSettings settings;
        settings.report = &report;
        EXPECT_EQ(convert_bytes(c.text, "X.STL", settings), expected) << c.what;
        // Checked before the run on four threads, which is given the same report.
        EXPECT_EQ(report.warnings, std::vector<std::string>{warning}) << c.what;
        EXPECT_EQ(convert_bytes(c.text, "X.STL", settings, 4), expected) << c.what << ", on four threads";
        EXPECT_EQ(window_bytes(c.text, "X.STL"), window_bytes(c.closed, "X.STL")) << c.what << ", --as-window";
    }
    // The program says so, for a file and for a pipe, and converts it.
    ScratchFolder folder;
    folder.write("open.stl", cases[0].text);
    BatchRun run = run_batch(folder.path(), {"open.stl", "file.nff"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The whole of standard error is compared: one warning under the input's name, and status 0 in
    // spite of it.
    EXPECT_EQ(run.err, "stl2nff-batch: open.stl: " + warning + "\n");
    EXPECT_EQ(folder.read("file.nff"), convert_bytes(cases[0].closed, "open.stl"));
    run = run_batch_fed(folder.path(), {"-", "piped.nff"}, cases[0].text);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "stl2nff-batch: standard input: " + warning + "\n");
    // A pipe is called "standard input" in messages, but the expected bytes are converted under
    // the name "stdin".
    EXPECT_EQ(folder.read("piped.nff"), convert_bytes(cases[0].closed, "stdin"));
    // A file of many facets read on several threads: the cut chunks still end between facets.
    std::string many = "solid many\n";
    // 30,000 facets of 86 bytes make about 2.6 MB. They are all alike, so this shows that none is
    // lost or added, not that their order is kept.
    for (int i = 0; i < 30000; ++i)
        many += facet;
    EXPECT_EQ(convert_bytes(many, "M.STL", 4), convert_bytes(many + "endsolid many\n", "M.STL", 4));
}

TEST(batch_ascii, binary_file_with_a_solid_header_stays_binary)
{
    Triangle t = corners({1, 2, 3}, {4, 5, 6}, {7, 8, 9});
    // The size fits the count: binary, though the header reads "solid".
    std::string fitting = stl_bytes({t, t}, 2, "solid exported by a tool");
    // A binary STL file is 84 bytes and 50 for each triangle, so two triangles make 184 and the
    // size agrees with the count.
    EXPECT_EQ(window_bytes(fitting, "S.STL"), runner_nff("S.STL", fitting));
    // Leading blanks and any case do not make it ASCII either.
    std::string blanks = stl_bytes({t}, 1, "   SOLID part");
    EXPECT_EQ(window_bytes(blanks, "S.STL"), runner_nff("S.STL", blanks));
    // The same header with a size that does not fit is taken for ASCII text.
    std::string cut = fitting.substr(0, fitting.size() - 1);
    // One byte short, 183 no longer fits a count of two. Only the start of the message is
    // compared: an error that names a line shows that the text parser had the file.
    EXPECT_EQ(window_bytes(cut, "S.STL").substr(0, 8), "!line 1:");
}

}   // namespace
