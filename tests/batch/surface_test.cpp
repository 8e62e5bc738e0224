// Colours, normals and two-sided polygons through whole conversions: every
// polygon's colour the facet's in both conventions (from files and pipes,
// none from ASCII), the facet normals of each corner, a sphere's smooth
// normals and a cube's faces kept by a crease angle, file normals against
// the winding overruled, the same bytes on any
// number of threads, merged or not, lossless or not; the counts of -v and
// --json; and assimp reading the normals and two-sided polygons back.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <set>

#include "batch/input/colours.h"
#include "batch/input/stl_input.h"
#include "batch_support.h"
#include "mesh_fixtures.h"
#include "support/child_process.h"

namespace {

using namespace batch_test;

// An NFF file's lines with what they hold beside positions.
struct SurfaceMesh {
    // One entry for each vertex line, kept in step with normals: the same index names the same
    // vertex in both, which is how the tests look up a polygon corner's normal.
    std::vector<std::array<double, 3>> points;
    // Empty where the vertex line ends after its three coordinates, so a test can tell a normal
    // left out from a normal written as 0 0 0.
    std::vector<std::optional<std::array<double, 3>>> normals;
    // Vertex numbers as they stand in the file; they count from 0 and index points and normals
    // directly. colours and two_sided run parallel to this vector.
    std::vector<std::array<int64_t, 3>> polygons;
    std::vector<std::optional<uint32_t>> colours;
    std::vector<bool> two_sided;
    // Stays false on each early return of parse_surface, which then hands back a mesh filled only
    // part way. Tests assert it before they index into the vectors.
    bool well_formed = false;
};

// Reads strictly: nff_sections splits the text, then each line is taken word by word and an
// unexpected word ends the reading with well_formed still false. Stray or misordered output
// therefore fails a test instead of being skipped over.
SurfaceMesh parse_surface(const std::string& text)
{
    SurfaceMesh mesh;
    NffSections sections = nff_sections(text);
    for (const std::string& line : sections.vertex_lines) {
        std::istringstream words(line);
        std::array<double, 3> p{};
        std::string key;
        words >> p[0] >> p[1] >> p[2];
        mesh.points.push_back(p);
        // The empty entry goes in before the key is looked for, so normals stays as long as points
        // whether or not the line has a normal.
        mesh.normals.emplace_back();
        if (words >> key) {
            std::array<double, 3> n{};
            if (key != "norm" || !(words >> n[0] >> n[1] >> n[2]))
                return mesh;
            mesh.normals.back() = n;
        }
        // A word after the normal is refused. Where there was no key, the stream has already
        // failed and this read fails as well, so a plain position line passes.
        if (words >> key)
            return mesh;
    }
    if (!sections.whole)
        return mesh;
    for (const std::string& line : sections.polygon_lines) {
        std::istringstream words(line);
        int sides = 0;
        std::array<int64_t, 3> p{};
        if (!(words >> sides >> p[0] >> p[1] >> p[2]) || sides != 3)
            return mesh;
        mesh.polygons.push_back(p);
        mesh.colours.emplace_back();
        mesh.two_sided.push_back(false);
        // After the corners come at most one colour and at most one "both", in that order:
        // "0xC08040 both" is accepted, while "both 0xC08040" or a second colour is not. A colour
        // is exactly eight characters, "0x" and six digits, and "0xC08040" is stored as the number
        // 0xC08040.
        for (std::string word; words >> word;) {
            if (word == "both" && !mesh.two_sided.back())
                mesh.two_sided.back() = true;
            else if (word.size() == 8 && word.rfind("0x", 0) == 0 && !mesh.colours.back() && !mesh.two_sided.back())
                mesh.colours.back() = static_cast<uint32_t>(std::stoul(word.substr(2), nullptr, 16));
            else
                return mesh;
        }
    }
    mesh.well_formed = true;
    return mesh;
}

// Builds settings from the defaults with just these four options chosen, so two calls that differ
// in one argument compare the effect of one option.
ConversionSettings surface(bool colours, bool normals, bool two_sided = false, bool merge = false)
{
    ConversionSettings settings;
    settings.merge = merge;
    settings.surface.colours = colours;
    settings.surface.normals = normals;
    settings.surface.two_sided = two_sided;
    return settings;
}

// Crease conversions in these tests have normals and merging on, colours and two-sided polygons
// off. degrees is the limit angle handed to the conversion.
ConversionSettings creased(double degrees)
{
    ConversionSettings settings = surface(false, true, false, true);
    settings.surface.crease = true;
    settings.surface.crease_degrees = degrees;
    return settings;
}

// count triangles of a sphere in shuffled order, each facet a colour of
// valid_bit_word or header_default_word (some none, or the part's).
struct ColouredFile {
    std::string bytes;
    std::vector<std::optional<uint32_t>> colours;   // each facet's, as a reader should see it
};

// The seed fixes both the shuffle and the words, so a failing case can be run again with the same
// file. The expected colours are recorded in the shuffled order, facet by facet, beside the words
// that should produce them.
ColouredFile coloured_sphere(bool header_default, uint32_t seed)
{
    IndexedMesh mesh = sphere(4);   // 2048 triangles: several blocks of records
    std::mt19937 random(seed);
    std::shuffle(mesh.triangles.begin(), mesh.triangles.end(), random);
    ColouredFile file;
    std::vector<uint16_t> words;
    for (size_t i = 0; i < mesh.triangles.size(); ++i) {
        // Braces evaluate the three draws from left to right, so the channels take their numbers
        // in a fixed order. The draws are made even for a facet that ends up without a colour of
        // its own.
        Colour15 c{static_cast<unsigned>(random() % 32), static_cast<unsigned>(random() % 32),
                   static_cast<unsigned>(random() % 32)};
        // Each channel has five bits, 0 to 31, and is widened to eight before packing as red,
        // green, blue from the top byte down. A pure red of 31, 0, 0 becomes 0xFF0000.
        uint32_t rgb = uint32_t{stl_widened_channel(c.red)} << 16 | uint32_t{stl_widened_channel(c.green)} << 8 |
                       stl_widened_channel(c.blue);
        // Every fifth facet, from index 4 to 2044, makes 409 of the 2048. With the header default
        // they take the part's colour and still count as coloured; in the other convention 1639
        // facets are left with one.
        if (i % 5 == 4) {   // no colour of its own
            // The mask clears bit 15, the mark of a valid colour in this convention, and leaves
            // the lower bits random. A reader that looked at those bits alone would invent a
            // colour here.
            words.push_back(header_default ? part_colour_word : static_cast<uint16_t>(random() & 0x7FFF));
            file.colours.push_back(header_default ? std::optional<uint32_t>(0xC08040) : std::nullopt);
        } else {
            words.push_back(header_default ? header_default_word(c) : valid_bit_word(c));
            file.colours.push_back(rgb);
        }
    }
    // The first three header bytes, C0 80 40, are the 0xC08040 expected above for the facets that
    // defer to the part.
    std::string header = header_default ? colour_header({0xC0, 0x80, 0x40, 0xFF}, {}, "made ") : "made";
    file.bytes = coloured_stl(mesh.stl_triangles(), words, header);
    return file;
}

TEST(batch_surface, polygons_have_their_facets_colours_in_both_conventions)
{
    for (bool header_default : {false, true}) {
        ColouredFile file = coloured_sphere(header_default, 7);
        for (bool merge : {false, true}) {
            ConversionSettings settings = surface(true, false, false, merge);
            ConversionReport report;
            // The settings hold only the address, so the report has to outlive the conversion that
            // fills it.
            settings.report = &report;
            SurfaceMesh mesh = parse_surface(convert_bytes(file.bytes, "ball.stl", settings));
            ASSERT_TRUE(mesh.well_formed) << header_default;
            // Compares position by position, so it also requires that polygons keep the order of
            // the file's facets and that merging corners drops none of them.
            EXPECT_EQ(mesh.colours, file.colours) << header_default << merge;
            size_t coloured = std::count_if(file.colours.begin(), file.colours.end(), [](auto c) { return !!c; });
            EXPECT_EQ(report.coloured, coloured);
            // Asking for colours alone must not bring normals into the vertex lines.
            for (const auto& n : mesh.normals)
                EXPECT_FALSE(n);
        }
    }
    // Without --colours the same file has none; an ASCII file has none to give.
    ColouredFile file = coloured_sphere(false, 8);
    // This file does carry colours, so equal bytes show that the default output ignores them.
    EXPECT_EQ(convert_bytes(file.bytes, "ball.stl"), convert_bytes(file.bytes, "ball.stl", surface(false, false)));
    std::string ascii = "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                        "endloop\nendfacet\nendsolid s\n";
    ConversionSettings settings = surface(true, false);
    ConversionReport report;
    settings.report = &report;
    // Asking for colours an ASCII file cannot have is no error: the output is the same as without
    // the option and the count is 0.
    EXPECT_EQ(convert_bytes(ascii, "a.stl", settings), convert_bytes(ascii, "a.stl"));
    EXPECT_EQ(report.coloured, 0u);
}

TEST(batch_surface, each_corner_has_its_facets_normal)
{
    // The file's normal where it is a unit vector within a degree of the
    // winding's, the right-hand rule's where it is zero, of another length
    // or against the winding; two-sided polygons with colours.
    test_support::Triangle kept{{0.01f, 0, 0.99995f}, {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}};
    // The edges (0,1,0) and (0,0,2) have the cross product (2,0,0), so the winding gives (1,0,0).
    test_support::Triangle zero{{0, 0, 0}, {{{0, 0, 0}, {0, 1, 0}, {0, 0, 2}}}};
    // A normal of length 3 is not a unit vector, so the winding decides: (0,0,1) cross (1,0,0) is
    // (0,1,0).
    test_support::Triangle long_one{{0, 3, 0}, {{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}}};
    // Three points on one line have no winding normal. The corners must still carry a normal,
    // written as zeros, so that every vertex line has the same form.
    test_support::Triangle flat{{0, 0, 0}, {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}}};
    // Counter-clockwise seen from above, so the winding's normal is (0,0,1), the opposite of the
    // one in the file.
    test_support::Triangle against{{0, 0, -1}, {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}};
    // Only the first facet's word marks a colour; the four zero words leave their polygons without
    // one.
    std::string bytes = coloured_stl({kept, zero, long_one, flat, against}, {valid_bit_word({31, 0, 0}), 0, 0, 0, 0});
    const std::array<double, 3> expected[] = {{0.01, 0, 0.99995}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}};
    for (bool lossless : {false, true}) {
        ConversionSettings settings = surface(true, true, true);
        settings.lossless = lossless;
        SurfaceMesh mesh = parse_surface(convert_bytes(bytes, "n.stl", settings));
        ASSERT_TRUE(mesh.well_formed);
        ASSERT_EQ(mesh.normals.size(), 15u);
        // Without merging each facet writes its own three vertices in order, so vertex v belongs
        // to facet v / 3: vertices 3 to 5 are those of the zero normal. The tolerance of 1e-7 is
        // far below the 0.01 that sets the kept file normal apart from the winding's (0,0,1).
        for (size_t v = 0; v < 15; ++v) {
            ASSERT_TRUE(mesh.normals[v]) << v;
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR((*mesh.normals[v])[a], expected[v / 3][a], 1e-7) << v;
        }
        EXPECT_EQ(mesh.colours, (std::vector<std::optional<uint32_t>>{0xFF0000, {}, {}, {}, {}}));
        EXPECT_EQ(mesh.two_sided, std::vector<bool>(5, true));
        // The polygons' vertex numbers as without the options.
        NffMesh plain = parse_nff(convert_bytes(bytes, "n.stl"));
        EXPECT_EQ(mesh.polygons, plain.polygons);
    }
}

// Measures each merged vertex's normal against the direction from the sphere's centre, which is
// the exact normal of a true sphere.
TEST(batch_surface, merged_sphere_has_smooth_outward_normals)
{
    IndexedMesh ball = sphere(4, 50, {1, 2, 3});
    SurfaceMesh mesh = parse_surface(
        convert_bytes(coloured_stl(ball.stl_triangles(false), {}), "s.stl", surface(false, true, false, true)));
    ASSERT_TRUE(mesh.well_formed);
    // One vertex for each point of the sphere: merging with normals but no crease must not split a
    // point because its facets face different ways.
    ASSERT_EQ(mesh.points.size(), ball.points.size());
    for (size_t v = 0; v < mesh.points.size(); ++v) {
        ASSERT_TRUE(mesh.normals[v]);
        const auto& p = mesh.points[v];
        const auto& n = *mesh.normals[v];
        // Subtracting the centre (1,2,3) leaves the radius vector. Off the origin, a normal
        // wrongly taken from the bare position would show.
        std::array<double, 3> out = {p[0] - 1, p[1] - 2, p[2] - 3};
        double dot = 0, length = 0, radius = 0;
        for (int a = 0; a < 3; ++a) {
            dot += n[a] * out[a];
            length += n[a] * n[a];
            radius += out[a] * out[a];
        }
        EXPECT_NEAR(std::sqrt(length), 1, 1e-6) << v;
        // length and radius are still squared here, so the root of their product is the product of
        // the two lengths. Rounding can lift the quotient just above 1, where acos gives NaN,
        // hence the min. An inward normal would measure near 180 degrees and fail too.
        EXPECT_LT(std::acos(std::min(1.0, dot / std::sqrt(length * radius))) * 180 / std::numbers::pi, 0.75) << v;
    }
}

// Neighbouring faces meet at 90 degrees, well over the crease of 30, while the two triangles of
// one face lie in a plane and share their corners.
TEST(batch_surface, crease_keeps_a_cube_a_cube)
{
    IndexedMesh cube = unit_cube();
    std::string bytes = coloured_stl(cube.stl_triangles(), {});
    std::vector<test_support::Triangle> facets = cube.stl_triangles();
    SurfaceMesh creased_mesh = parse_surface(convert_bytes(bytes, "c.stl", creased(30)));
    ASSERT_TRUE(creased_mesh.well_formed);
    // Each of the 8 corners is split into one vertex for each of its 3 faces, giving 24. Without
    // any merging the 12 triangles would have 36.
    EXPECT_EQ(creased_mesh.points.size(), 24u);
    for (size_t t = 0; t < 12; ++t) {
        for (int64_t v : creased_mesh.polygons[t]) {
            const auto& n = *creased_mesh.normals[static_cast<size_t>(v)];
            // Exact equality is possible because the face normals lie along the axes, with
            // components 0, 1 or -1.
            for (int a = 0; a < 3; ++a)
                EXPECT_EQ(n[a], facets[t].normal[a]) << "triangle " << t;
        }
    }
    // The same cube without a crease: its 8 corners stay whole and each normal blends three faces,
    // pointing along the diagonal from the centre (0.5,0.5,0.5). At corner (1,1,1) each component
    // is 0.5 * 2 / sqrt(3), about 0.577; a coordinate of 0 gives -0.577.
    SurfaceMesh smooth = parse_surface(convert_bytes(bytes, "c.stl", surface(false, true, false, true)));
    ASSERT_TRUE(smooth.well_formed);
    EXPECT_EQ(smooth.points.size(), 8u);
    for (size_t v = 0; v < 8; ++v) {
        const auto& p = smooth.points[v];
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR((*smooth.normals[v])[a], (p[a] - 0.5) * 2 / std::sqrt(3.0), 1e-7) << v;
    }
}

// The winding decides a facet's side: normals in the file that contradict
// it give way to it, so a cube whose file says every face looks down is
// written as the cube whose file says nothing.
TEST(batch_surface, file_normals_against_the_winding_give_way_to_it)
{
    std::vector<test_support::Triangle> facets = unit_cube().stl_triangles();
    std::vector<test_support::Triangle> down = facets, none = facets;
    for (size_t t = 0; t < facets.size(); ++t) {
        down[t].normal = {0, 0, -1};
        none[t].normal = {0, 0, 0};
    }
    // Covers separate corners, merged corners and corners split by a crease, since a file normal
    // left in force could change the last two through the averaging and splitting as well as
    // through the texts.
    for (const ConversionSettings& settings : {surface(false, true), surface(false, true, false, true), creased(30)}) {
        std::string expected = convert_bytes(coloured_stl(facets, {}), "c.stl", settings);
        // Comparing inside EXPECT_TRUE keeps a failure from printing both files in full.
        EXPECT_TRUE(convert_bytes(coloured_stl(down, {}), "c.stl", settings) == expected) << settings.merge;
        EXPECT_TRUE(convert_bytes(coloured_stl(none, {}), "c.stl", settings) == expected) << settings.merge;
    }
    // The comparisons above would also pass if all three inputs went wrong in the same way, so
    // this checks the result against the cube's own face normals.
    SurfaceMesh mesh = parse_surface(convert_bytes(coloured_stl(down, {}), "c.stl", creased(30)));
    ASSERT_TRUE(mesh.well_formed);
    EXPECT_EQ(mesh.points.size(), 24u);
    for (size_t t = 0; t < facets.size(); ++t)
        for (int64_t v : mesh.polygons[t])
            for (int a = 0; a < 3; ++a)
                EXPECT_EQ((*mesh.normals[static_cast<size_t>(v)])[a], facets[t].normal[a]) << "triangle " << t;
}

TEST(batch_surface, same_bytes_on_any_number_of_threads)
{
    // Large enough for the ring of blocks and the merge on several threads;
    // jittered so that lossless texts merge fewer corners.
    ColouredFile file = coloured_sphere(true, 9);
    IndexedMesh big = sphere(6, 10);
    std::mt19937 random(3);
    std::shuffle(big.triangles.begin(), big.triangles.end(), random);
    std::string big_bytes = coloured_stl(big.stl_triangles(false), {});
    for (bool lossless : {false, true}) {
        // Taken by value because the elements of a braced list are const and lossless is set on
        // each copy. The three cover unmerged, merged and creased output.
        for (ConversionSettings settings : {surface(true, true, true), surface(true, true, true, true), creased(40)}) {
            settings.lossless = lossless;
            for (const std::string* bytes : {&file.bytes, &big_bytes}) {
                // The text from one thread is the reference. It is parsed first, so that equal but
                // malformed outputs cannot pass.
                std::string one = convert_bytes(*bytes, "t.stl", settings, 1);
                ASSERT_TRUE(parse_surface(one).well_formed);
                for (unsigned threads : {2u, 8u})
                    EXPECT_TRUE(convert_bytes(*bytes, "t.stl", settings, threads) == one)
                        << threads << " threads, merge " << settings.merge << ", lossless " << lossless;
            }
        }
    }
}

TEST(batch_surface, program_reports_coloured_facets_and_converts_files_and_pipes_alike)
{
    ColouredFile file = coloured_sphere(true, 10);
    size_t coloured = std::count_if(file.colours.begin(), file.colours.end(), [](auto c) { return !!c; });
    ScratchFolder folder;
    folder.write("ball.stl", file.bytes);
    // -q silences neither report: the -v line is looked for on standard error and the JSON on
    // standard output.
    BatchRun run = run_batch(folder.path(), {"--colours", "-v", "--json", "-q", "ball.stl", "ball.nff"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(", " + stl_grouped(coloured) + " facets coloured, "), std::string::npos) << run.err;
    // The comma after the number pins its end, so a longer number that merely starts with the same
    // digits does not match. In this file all 2048 facets count, those with the part's colour
    // included.
    EXPECT_NE(run.out.find("\"coloured\": " + std::to_string(coloured) + ","), std::string::npos) << run.out;
    EXPECT_EQ(parse_surface(folder.read("ball.nff")).colours, file.colours);
    // From a pipe the header is read as it comes, merged or not.
    for (bool merge : {false, true}) {
        // Uses the other accepted spelling of --colours.
        std::vector<std::string> arguments = {"--colors", "--normals", "-j", "4", "-", "-"};
        if (merge)
            arguments.insert(arguments.begin(), "-m");
        BatchRun piped = run_batch_fed(folder.path(), arguments, file.bytes);
        ASSERT_EQ(piped.status, 0) << piped.err;
        ConversionSettings settings = surface(true, true, false, merge);
        // A piped run without --name calls its object "stdin", so the direct conversion needs the
        // same name for the bytes to agree.
        settings.object_name = "stdin";
        EXPECT_TRUE(piped.out == convert_bytes(file.bytes, "-", settings)) << merge;
    }
    // Without --colours --json says null.
    run = run_batch(folder.path(), {"--json", "-q", "ball.stl", "plain.nff"});
    // null tells "not asked for" apart from 0, which means that colours were asked for and none
    // was found.
    EXPECT_NE(run.out.find("\"coloured\": null"), std::string::npos) << run.out;
    // Stored in place into the output file by eight threads, or written by one.
    for (std::vector<std::string> options : {std::vector<std::string>{"--colours", "--normals", "--two-sided"},
                                             {"--colours", "--normals", "-m", "--crease", "20"}}) {
        std::vector<std::string> eight = options, one = options;
        eight.insert(eight.end(), {"-q", "-j", "8", "ball.stl", "eight.nff"});
        one.insert(one.end(), {"-q", "-j", "1", "ball.stl", "one.nff"});
        ASSERT_EQ(run_batch(folder.path(), eight).status, 0);
        ASSERT_EQ(run_batch(folder.path(), one).status, 0);
        EXPECT_TRUE(folder.read("eight.nff") == folder.read("one.nff")) << options.back();
        // The two files being equal does not show that either is right, so the colours are
        // compared with the expected ones as well.
        EXPECT_EQ(parse_surface(folder.read("eight.nff")).colours, file.colours);
    }
}

TEST(batch_surface, blank_attribute_bytes_are_no_colour)
{
    // Blender writes two blanks into every record's attribute bytes: bit 15
    // clear, so no colour, although the other bits are not zero.
    const std::string model = "/usr/share/assimp/models/STL/Wuson.stl";
    std::string bytes = file_text(model);
    if (bytes.empty())
        GTEST_SKIP() << model << " is not there (Debian package assimp-testmodels)";
    // The first record starts after the 80-byte header and the 4-byte count. 0x2020 has bit 15
    // clear, but its five-bit fields hold 8, 1 and 0, so ignoring that bit would give a colour.
    // The assertion makes sure that the model still exercises this.
    ASSERT_EQ(stl_record_attribute(bytes.data() + 84), 0x2020);
    ConversionSettings settings = surface(true, false);
    ConversionReport report;
    settings.report = &report;
    EXPECT_TRUE(convert_bytes(bytes, "Wuson.stl", settings) == convert_bytes(bytes, "Wuson.stl"));
    EXPECT_EQ(report.coloured, 0u);
}

// ---- assimp -------------------------------------------------------------------------

constexpr char assimp_program[] = "/usr/bin/assimp";

// The "vn" lines of assimp's OBJ export of an NFF file, by its vertices'
// order in the "f" lines: the normal of each corner of each face.
std::vector<std::array<double, 3>> assimp_corner_normals(ScratchFolder& folder, const std::string& nff)
{
    // The format without a material file is enough here, since only the "vn" and "f" lines are
    // read.
    ChildProcess assimp({assimp_program, "export", nff, nff + ".obj", "-fobjnomtl"}, folder.path());
    // An empty status means that the program did not exit within the limit. That and a failing
    // exit both return no corners, which the caller's size check turns into a failure.
    std::optional<int> status = assimp.wait_exit(120000);
    if (!status || *status != 0)
        return {};
    std::vector<std::array<double, 3>> normals, corners;
    std::istringstream in(folder.read(nff + ".obj"));
    // One pass suffices because a face can only use normals already listed; a face that refers to
    // a later one makes the function return nothing.
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "vn") {
            std::array<double, 3> n{};
            words >> n[0] >> n[1] >> n[2];
            normals.push_back(n);
        } else if (key == "f") {
            for (std::string corner; words >> corner;) {
                // The normal's number follows the last slash, whether or not there is a texture
                // number: "5//7" and "5/2/7" both give 7, which is normals[6], as OBJ counts from
                // 1. In a corner without slashes, npos + 1 wraps to 0 and the whole word is
                // parsed, then refused by the next check.
                size_t slashes = corner.rfind('/');
                size_t at = std::stoul(corner.substr(slashes + 1));
                if (slashes == std::string::npos || at < 1 || at > normals.size())
                    return {};
                corners.push_back(normals[at - 1]);
            }
        }
    }
    return corners;
}

TEST(batch_surface, assimp_reads_the_normals_and_two_sided_polygons)
{
    // The word struct is needed because the function stat hides the type of the same name.
    struct stat status;
    if (stat(assimp_program, &status) != 0)
        GTEST_SKIP() << "assimp is not installed (Debian package assimp-utils); the real-reader test does not run";
    ScratchFolder folder;
    IndexedMesh ball = sphere(3, 2);
    folder.write("ball.stl", coloured_stl(ball.stl_triangles(), {}));
    IndexedMesh cube = unit_cube();
    folder.write("cube.stl", coloured_stl(cube.stl_triangles(), {}));
    struct Case {
        const char* input;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"ball.stl", {"--normals"}},
        {"ball.stl", {"--normals", "-m"}},
        {"ball.stl", {"--normals", "-m", "--lossless"}},
        {"cube.stl", {"--normals", "-m", "--crease", "30"}},
    };
    int made = 0;
    for (const Case& c : cases) {
        // A name of its own for each case keeps the OBJ file of one case from being read for
        // another.
        std::string nff = "out" + std::to_string(made++) + ".nff";
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-q", c.input, nff});
        ASSERT_EQ(run_batch(folder.path(), arguments).status, 0);
        SurfaceMesh ours = parse_surface(folder.read(nff));
        ASSERT_TRUE(ours.well_formed);
        std::vector<std::array<double, 3>> read = assimp_corner_normals(folder, nff);
        // Three corners for each polygon; an empty result from a failed export stops the test
        // here, before the loop could pass with nothing to compare.
        ASSERT_EQ(read.size(), 3 * ours.polygons.size()) << nff << ": assimp read no normals";
        for (size_t k = 0; k < read.size(); ++k) {
            // Corner k is corner k % 3 of polygon k / 3, so k = 7 is corner 1 of polygon 2. This
            // relies on assimp exporting the faces and their corners in the order of the NFF file.
            const auto& n = *ours.normals[static_cast<size_t>(ours.polygons[k / 3][k % 3])];
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(read[k][a], n[a], 1e-6) << nff << " corner " << k;
        }
    }
    // assimp gives "both" polygons a two-sided material of their own.
    folder.write("half.stl", coloured_stl(cube.stl_triangles(), {}));
    // Run without --normals, so the polygons are marked "both" while the vertex lines hold
    // positions only.
    ASSERT_EQ(run_batch(folder.path(), {"--two-sided", "-q", "half.stl", "half.nff"}).status, 0);
    ChildProcess info({assimp_program, "info", "half.nff"}, folder.path(), "/dev/null", true);
    // The output is read to its end before waiting, since a child whose pipe fills up would block
    // and not exit.
    std::string summary = info.read_output();
    std::optional<int> done = info.wait_exit(120000);
    ASSERT_TRUE(done && *done == 0);
    // The key under which assimp lists a material's two-sided property; finding it shows that
    // "both" was understood and not just skipped.
    EXPECT_NE(summary.find("$mat.twosided"), std::string::npos) << summary;
}

}   // namespace
