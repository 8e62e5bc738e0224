// A real reader: assimp reads each STL file and our NFF file of it, and
// exports both as OBJ (no post-processing); the triangles must be the same,
// one for one, within the precision of the texts: for the default, --merge,
// --lossless and both, over assimp's own STL test models and ASCII and
// binary files made here. Numbered from 1, the NFF file does not match: the
// reason the default numbering is 0.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

#include "batch_support.h"

namespace {

using namespace batch_test;

constexpr char assimp_program[] = "/usr/bin/assimp";
constexpr char assimp_models[] = "/usr/share/assimp/models/STL";

using Corners = std::array<double, 9>;

// The triangles of an OBJ file: its "v" lines and the first number of each
// corner of its "f" lines (1-based); empty when a face refers past them.
std::vector<Corners> obj_triangles(const std::string& text)
{
    std::vector<std::array<double, 3>> points;
    std::vector<Corners> triangles;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "v") {
            std::array<double, 3> p{};
            words >> p[0] >> p[1] >> p[2];
            points.push_back(p);
        } else if (key == "f") {
            std::vector<long> corners;
            for (std::string corner; words >> corner;)
                corners.push_back(std::stol(corner.substr(0, corner.find('/'))));
            if (corners.size() != 3)
                return {};
            Corners t{};
            for (size_t k = 0; k < 3; ++k) {
                if (corners[k] < 1 || static_cast<size_t>(corners[k]) > points.size())
                    return {};
                for (size_t a = 0; a < 3; ++a)
                    t[3 * k + a] = points[static_cast<size_t>(corners[k] - 1)][a];
            }
            triangles.push_back(t);
        }
    }
    return triangles;
}

// What assimp makes of a file, as OBJ triangles; empty when it fails.
std::vector<Corners> read_with_assimp(ScratchFolder& folder, const std::string& name)
{
    std::string obj = name + ".obj";
    ChildProcess assimp({assimp_program, "export", name, obj, "-fobjnomtl"}, folder.path());
    std::optional<int> status = assimp.wait_exit(120000);
    if (!status || *status != 0)
        return {};
    return obj_triangles(folder.read(obj));
}

// Triangles equal one for one within the seven significant digits of the
// default texts.
size_t matching(const std::vector<Corners>& a, const std::vector<Corners>& b)
{
    size_t same = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        bool equal = true;
        for (size_t k = 0; k < 9; ++k)
            equal = equal &&
                    std::fabs(a[i][k] - b[i][k]) <= 1e-6 * std::max({1e-30, std::fabs(a[i][k]), std::fabs(b[i][k])});
        same += equal ? 1 : 0;
    }
    return same;
}

std::string ascii_of(const std::vector<Triangle>& triangles)
{
    std::string text = "solid made\n";
    char line[128];
    for (const Triangle& t : triangles) {
        text += "  facet normal 0 0 1\n    outer loop\n";
        for (const auto& c : t.corners) {
            std::snprintf(line, sizeof line, "      vertex %.9g %.9g %.9g\n", c[0], c[1], c[2]);
            text += line;
        }
        text += "    endloop\n  endfacet\n";
    }
    return text + "endsolid made\n";
}

// Ordinary coordinates over a pool of points, corners shared as in a mesh.
std::vector<Triangle> made_mesh(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-500, 500);
    std::vector<std::array<float, 3>> points(count / 2 + 3);
    for (auto& p : points)
        p = {value(random), value(random), value(random) * 1e-3f};
    std::vector<Triangle> triangles(count);
    for (Triangle& t : triangles) {
        size_t first = random() % (points.size() - 2);
        t.corners = {points[first], points[first + 1], points[first + 2]};
    }
    return triangles;
}

TEST(batch_reader, assimp_reads_the_triangles_of_the_stl_file)
{
    struct stat status {};
    if (stat(assimp_program, &status) != 0)
        GTEST_SKIP() << "assimp is not installed (Debian package assimp-utils); the real-reader test does not run";
    ScratchFolder folder;
    std::vector<std::string> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(assimp_models)) {
        if (!entry.is_regular_file())
            continue;
        std::string name = "model_" + entry.path().filename().string();
        folder.write(name, file_text(entry.path().string()));
        inputs.push_back(name);
    }
    EXPECT_GE(inputs.size(), 5u) << "the models of assimp-testmodels";
    folder.write("made_binary.stl", stl_bytes(made_mesh(3000, 1)));
    folder.write("made_ascii.stl", ascii_of(made_mesh(500, 2)));
    inputs.insert(inputs.end(), {"made_binary.stl", "made_ascii.stl"});
    std::sort(inputs.begin(), inputs.end());

    const std::vector<std::vector<std::string>> variants = {
        {}, {"--merge"}, {"--lossless"}, {"--merge", "--lossless"}, {"--one-based"}};
    for (const std::string& input : inputs) {
        std::vector<Corners> expected = read_with_assimp(folder, input);
        ASSERT_FALSE(expected.empty()) << input << ": assimp read nothing";
        for (size_t v = 0; v < variants.size(); ++v) {
            std::string nff = input + "." + std::to_string(v) + ".nff";
            std::vector<std::string> arguments = variants[v];
            arguments.insert(arguments.end(), {input, nff});
            BatchRun run = run_batch(folder.path(), arguments);
            ASSERT_EQ(run.status, 0) << input << "\n" << run.err;
            std::vector<Corners> read = read_with_assimp(folder, nff);
            std::string shown = input + (variants[v].empty() ? "" : " " + variants[v][0]) +
                                (variants[v].size() > 1 ? " " + variants[v][1] : "");
            if (variants[v] == std::vector<std::string>{"--one-based"}) {
                // Numbered from 1, each polygon names the next triangle's vertices.
                EXPECT_LT(matching(read, expected), expected.size()) << shown;
                continue;
            }
            EXPECT_EQ(read.size(), expected.size()) << shown;
            EXPECT_EQ(matching(read, expected), expected.size()) << shown;
        }
    }
}

// Corners apart in the STL file that print the same at seven digits make
// slivers that assimp reads as lines: the default warns once per file with
// their count (corners the same in the file itself are no such case), on any
// path through the writers; --lossless keeps them apart and does not warn,
// nor does --as-window.
TEST(batch_reader, corners_that_print_the_same_are_counted_in_one_warning)
{
    const float above_one = std::nextafter(1.0f, 2.0f);   // 1.0000001: "1" at seven digits
    const Triangle sliver = triangle({0, 0, 0}, {1, 0, 0}, {above_one, 0, 0});
    const Triangle doubled = triangle({0, 0, 0}, {0, 0, 0}, {1, 0, 0});   // two corners the same bytes
    std::vector<Triangle> mesh = made_mesh(3000, 3);                      // above a block, for the threaded paths
    for (size_t i = 0; i < mesh.size(); i += 1000)
        mesh[i] = sliver;
    mesh[1] = doubled;
    struct Case {
        std::vector<Triangle> triangles;
        std::vector<std::string> options;
        const char* warning;   // nullptr: none
    };
    const Case cases[] = {
        {{sliver}, {"-j", "1"}, "1 triangle has"},
        {{doubled}, {"-j", "1"}, nullptr},
        {{sliver, doubled, sliver}, {"--merge"}, "2 triangles have"},
        {mesh, {"-j", "1"}, "3 triangles have"},
        {mesh, {"-j", "4"}, "3 triangles have"},
        {mesh, {"--merge", "-j", "4"}, "3 triangles have"},
        {mesh, {"--merge", "-j", "1"}, "3 triangles have"},
        {mesh, {"--json", "-q"}, "3 triangles have"},
        {mesh, {"--lossless"}, nullptr},
        {mesh, {"--as-window"}, nullptr},
    };
    const std::string told = " two corners that print the same at seven digits; --lossless keeps them apart";
    ScratchFolder folder;
    for (const Case& c : cases) {
        folder.write("IN.stl", stl_bytes(c.triangles));
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"IN.stl", "OUT.nff"});
        BatchRun run = run_batch(folder.path(), arguments);
        std::string shown = std::to_string(c.triangles.size()) + " " + c.options[0];
        ASSERT_EQ(run.status, 0) << shown << "\n" << run.err;
        size_t at = run.err.find(told);
        EXPECT_EQ(at != std::string::npos, c.warning != nullptr) << shown << "\n" << run.err;
        if (c.warning != nullptr && at != std::string::npos) {
            EXPECT_NE(run.err.rfind(c.warning, at), std::string::npos) << shown << "\n" << run.err;
            EXPECT_EQ(run.err.find(told, at + 1), std::string::npos) << shown << ": warned once";
        }
        if (c.options[0] == "--json") {
            EXPECT_NE(run.out.find(std::string(c.warning) + told), std::string::npos) << run.out;
        }
    }
    struct stat status {};
    if (stat(assimp_program, &status) != 0)
        return;
    // What the warning is for: assimp's summary takes the sliver for a line,
    // unless --lossless keeps its corners apart.
    folder.write("IN.stl", stl_bytes({sliver}));
    ASSERT_EQ(run_batch(folder.path(), {"IN.stl", "SEVEN.nff"}).status, 0);
    ASSERT_EQ(run_batch(folder.path(), {"--lossless", "IN.stl", "LOSSLESS.nff"}).status, 0);
    auto primitives = [&folder](const std::string& name) {
        ChildProcess assimp({assimp_program, "info", name}, folder.path(), "/dev/null", true);
        std::string out = assimp.read_output();
        assimp.wait_exit(60000);
        size_t at = out.find("Primitive Types:");
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    };
    EXPECT_NE(primitives("SEVEN.nff").find("lines"), std::string::npos) << primitives("SEVEN.nff");
    EXPECT_NE(primitives("LOSSLESS.nff").find("triangles"), std::string::npos) << primitives("LOSSLESS.nff");
}

// An object name of 128 bytes or more ends assimp's reader: the default
// writes the first 127 (at a character's start) and warns, in --json too;
// --as-window keeps the window's bytes. Long file names and --name alike.
TEST(batch_reader, long_object_names_are_cut_for_readers)
{
    const std::string long_stem = std::string(130, 'n') + "\xC3\xA9";   // 132 bytes, "é" last
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string name;   // the object-name line written
        size_t full;        // the bytes of the name the warning gives; 0: no warning
        bool json;          // the warning in the --json report rather than on standard error
    };
    const Case cases[] = {
        {"a long file name", {}, std::string(127, 'n'), 132, false},
        {"--name", {"--name", std::string("x").append(long_stem)}, std::string("x").append(126, 'n'), 133, false},
        {"--json", {"--json", "-q"}, std::string(127, 'n'), 132, true},
        {"--as-window", {"--as-window"}, std::string(130, 'n') + "\xE9", 0, false},   // the window's bytes
    };
    struct stat status {};
    bool have_assimp = stat(assimp_program, &status) == 0;
    ScratchFolder folder;
    folder.write(long_stem + ".stl", one_triangle());
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {long_stem + ".stl", "OUT.nff"});
        BatchRun run = run_batch(folder.path(), arguments);
        ASSERT_EQ(run.status, 0) << c.what << "\n" << run.err;
        EXPECT_EQ(parse_nff(folder.read("OUT.nff")).name, c.name) << c.what;
        std::string warning = "the object name has " + std::to_string(c.full) + " bytes; its first " +
                              std::to_string(c.name.size()) + " are written";
        const std::string& told = c.json ? run.out : run.err;
        EXPECT_EQ(told.find(warning) != std::string::npos, c.full != 0) << c.what << "\n" << told;
        if (have_assimp && c.full != 0) {
            EXPECT_EQ(read_with_assimp(folder, "OUT.nff").size(), 1u) << c.what << ": assimp read the triangle";
        }
    }
}

// An object name that readers take for a head line, a comment or a blank
// line leaves assimp with no vertices: the default writes it with "_"
// before it and warns, from file names and --name alike, after any cut of a
// long name; --as-window keeps the window's bytes.
TEST(batch_reader, names_readers_misread_are_marked)
{
    const std::string warning = "warning: the object name is written with '_' before it, as NFF readers take a name "
                                "that starts with version, viewpos, viewdir or //, or a blank one, for another line";
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> options;
        std::string name;   // the object-name line written
        bool warned;
    };
    const Case cases[] = {
        {"a head line's word", "viewpos.stl", {}, "_viewpos", true},
        {"a head line", "x.stl", {"--name", "version 2"}, "_version 2", true},
        {"a comment", "x.stl", {"--name", " //x"}, "_ //x", true},
        {"blanks", "   .stl", {}, "_   ", true},
        {"cut to blanks", std::string(130, ' ') + "x.stl", {}, std::string(1, '_').append(126, ' '), true},
        {"an ordinary name", "viewposed.stl", {}, "viewposed", false},
        {"--as-window", "viewdir.stl", {"--as-window"}, "viewdir", false},   // the window's bytes
    };
    struct stat status {};
    bool have_assimp = stat(assimp_program, &status) == 0;
    ScratchFolder folder;
    for (const Case& c : cases) {
        folder.write(c.file, one_triangle());
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {c.file, "OUT.nff"});
        BatchRun run = run_batch(folder.path(), arguments);
        ASSERT_EQ(run.status, 0) << c.what << "\n" << run.err;
        EXPECT_EQ(parse_nff(folder.read("OUT.nff")).name, c.name) << c.what;
        EXPECT_EQ(run.err.find(warning) != std::string::npos, c.warned) << c.what << "\n" << run.err;
        if (have_assimp && c.warned) {
            EXPECT_EQ(read_with_assimp(folder, "OUT.nff").size(), 1u) << c.what << ": assimp read the triangle";
        }
    }
}

// The sample files the build makes beside the programs: each is the closed
// mesh it claims (its distinct corners counted by --merge), the window
// converts the binary ones, and assimp reads the default output of each as
// it reads the STL file.
TEST(batch_reader, assimp_reads_the_sample_files_converted)
{
    struct Sample {
        const char* name;
        bool binary;
        size_t triangles;
        size_t corners;   // distinct: V - E + F is 2 for the cube and the pyramid, 0 for the torus
    };
    const Sample samples[] = {
        {"CUBE.STL", true, 12, 8},
        {"TORUS.STL", true, 1024, 512},
        {"ASCII.STL", false, 6, 5},
    };
    struct stat status {};
    bool have_assimp = stat(assimp_program, &status) == 0;
    ScratchFolder folder;
    for (const Sample& sample : samples) {
        std::string bytes = file_text(STL2NFF_BUILD_DIR "/" + std::string(sample.name));
        ASSERT_FALSE(bytes.empty()) << sample.name << ": not made by the build";
        folder.write(sample.name, bytes);
        if (sample.binary) {
            EXPECT_EQ(bytes.size(), 84 + 50 * sample.triangles) << sample.name;
            NffMesh window = parse_nff(runner_nff(sample.name, bytes));
            EXPECT_TRUE(window.well_formed) << sample.name;
            EXPECT_EQ(window.polygons.size(), sample.triangles) << sample.name;
        } else {
            EXPECT_EQ(bytes.rfind("solid ", 0), 0u) << sample.name;
        }
        BatchRun merged = run_batch(folder.path(), {"--merge", sample.name, "merged.nff"});
        ASSERT_EQ(merged.status, 0) << sample.name << "\n" << merged.err;
        NffMesh mesh = parse_nff(folder.read("merged.nff"));
        EXPECT_EQ(mesh.polygons.size(), sample.triangles) << sample.name;
        EXPECT_EQ(mesh.vertices.size(), sample.corners) << sample.name;
        if (!have_assimp)
            continue;
        BatchRun run = run_batch(folder.path(), {sample.name, "default.nff"});
        ASSERT_EQ(run.status, 0) << sample.name << "\n" << run.err;
        std::vector<Corners> expected = read_with_assimp(folder, sample.name);
        EXPECT_EQ(expected.size(), sample.triangles) << sample.name;
        std::vector<Corners> read = read_with_assimp(folder, "default.nff");
        EXPECT_EQ(read.size(), expected.size()) << sample.name;
        EXPECT_EQ(matching(read, expected), expected.size()) << sample.name;
    }
    if (!have_assimp)
        GTEST_SKIP() << "assimp is not installed (Debian package assimp-utils); the samples were not read back";
}

}   // namespace
