// --merge and --lossless: a closed mesh written with its distinct corners,
// values that print the same merging only without --lossless, every
// triangle reading back with the same corner texts, the same bytes on any
// number of threads and jobs, the sharded writer agreeing with a plain
// one-thread oracle; lossless texts reading back to the STL's bits with no shorter text
// that would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "batch/writing/merging.h"
#include "batch/writing/nff_format.h"
#include "batch_support.h"
#include "merge_oracle.h"
#include "strings/num_chars.h"

namespace {

using namespace batch_test;

ConversionSettings merging(bool lossless = false)
{
    ConversionSettings settings;
    settings.merge = true;
    settings.lossless = lossless;
    return settings;
}

// The twelve triangles of a unit cube, each corner named in several.
std::vector<Triangle> cube()
{
    const std::array<float, 3> c[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                       {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::vector<Triangle> triangles;
    for (const auto& f : faces)
        triangles.push_back(triangle(c[f[0]], c[f[1]], c[f[2]]));
    return triangles;
}

// count triangles over a pool of points, so that corners repeat as in a mesh.
std::vector<Triangle> shared_corners(size_t count, size_t points, uint32_t seed)
{
    std::vector<Triangle> pool = finite_triangles(points / 3 + 1, seed);
    std::mt19937 random(seed);
    auto point = [&] {
        size_t i = random() % points;
        return pool[i / 3].corners[i % 3];
    };
    std::vector<Triangle> triangles(count);
    for (Triangle& t : triangles)
        t.corners = {point(), point(), point()};
    return triangles;
}

TEST(batch_merge, closed_mesh_has_its_distinct_corners)
{
    std::string bytes = stl_bytes(cube());
    NffMesh merged = parse_nff(convert_bytes(bytes, "cube.stl", merging()));
    ASSERT_TRUE(merged.well_formed);
    EXPECT_EQ(merged.vertices.size(), 8u);
    EXPECT_EQ(merged.polygons.size(), 12u);
    NffMesh plain = parse_nff(convert_bytes(bytes, "cube.stl"));
    EXPECT_EQ(plain.vertices.size(), 36u);
    EXPECT_EQ(triangle_texts(merged, 0), triangle_texts(plain, 0));
    // Vertices in order of first appearance, numbered from 0 or from 1.
    EXPECT_EQ(merged.polygons[0], (std::array<int64_t, 3>{0, 1, 2}));
    EXPECT_EQ(merged.polygons[1], (std::array<int64_t, 3>{0, 3, 1}));
    ConversionSettings one_based = merging();
    one_based.one_based = true;
    NffMesh from_one = parse_nff(convert_bytes(bytes, "cube.stl", one_based));
    EXPECT_EQ(from_one.polygons[1], (std::array<int64_t, 3>{1, 4, 2}));
    EXPECT_EQ(triangle_texts(from_one, 1), triangle_texts(plain, 0));
}

TEST(batch_merge, values_that_print_the_same_merge_only_without_lossless)
{
    const float one = 1.0f;
    const float next = std::nextafter(1.0f, 2.0f);   // 1.0000001: "1" in seven digits
    const float negative_zero = -0.0f;
    struct Case {
        const char* what;
        std::array<float, 3> a, b;
    };
    const Case cases[] = {
        {"a seventh digit apart", {one, 2, 3}, {next, 2, 3}},
        {"zero and negative zero", {0, 2, 3}, {negative_zero, 2, 3}},
    };
    for (const Case& c : cases) {
        std::string bytes = stl_bytes({triangle(c.a, {5, 5, 5}, {6, 6, 6}), triangle(c.b, {6, 6, 6}, {5, 5, 5})});
        NffMesh merged = parse_nff(convert_bytes(bytes, "m.stl", merging()));
        NffMesh lossless = parse_nff(convert_bytes(bytes, "m.stl", merging(true)));
        EXPECT_EQ(merged.vertices.size(), 3u) << c.what;
        EXPECT_EQ(lossless.vertices.size(), 4u) << c.what;
        EXPECT_NE(lossless.vertices[0][0], lossless.vertices[3][0]) << c.what;
        EXPECT_EQ(merged.polygons[1], (std::array<int64_t, 3>{0, 2, 1})) << c.what;
        EXPECT_EQ(lossless.polygons[1], (std::array<int64_t, 3>{3, 2, 1})) << c.what;
    }
}

TEST(batch_merge, every_triangle_reads_back_the_same)
{
    // Corners shared as in a mesh, random bit patterns among them, across
    // several blocks; merged or not, each triangle has the same corner texts.
    for (bool lossless : {false, true}) {
        std::string bytes = stl_bytes(shared_corners(20000, 9000, lossless ? 2 : 1));
        ConversionSettings plain_settings;
        plain_settings.lossless = lossless;
        NffMesh plain = parse_nff(convert_bytes(bytes, "r.stl", plain_settings));
        std::string merged_text = convert_bytes(bytes, "r.stl", merging(lossless));
        NffMesh merged = parse_nff(merged_text);
        ASSERT_TRUE(merged.well_formed && plain.well_formed) << lossless;
        EXPECT_LE(merged.vertices.size(), 9000u) << lossless;
        auto texts = triangle_texts(merged, 0);
        ASSERT_EQ(texts.size(), 20000u) << "every vertex number within the vertex count";
        EXPECT_TRUE(texts == triangle_texts(plain, 0)) << lossless;
        // No vertex line twice.
        std::set<std::array<std::string, 3>> distinct(merged.vertices.begin(), merged.vertices.end());
        EXPECT_EQ(distinct.size(), merged.vertices.size()) << lossless;
        EXPECT_TRUE(convert_bytes(bytes, "r.stl", merging(lossless), 8) == merged_text) << lossless;
    }
}

// count triangles in shuffled order over a pool of points, each named by
// several triangles, among them twins that differ in their bits but print
// the same in seven digits (a last-bit neighbour on either side, negative
// zero); every 97th triangle names a corner twice. (NaNs are no corners: the
// default refuses them, and --merge is the default's.)
std::vector<Triangle> awkward_mesh(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> ordinary(-100, 100);
    std::vector<std::array<float, 3>> pool;
    for (size_t i = 0; pool.size() < count / 2; ++i) {
        std::array<float, 3> point = {ordinary(random), ordinary(random), ordinary(random)};
        pool.push_back(point);
        switch (i % 8) {
        case 0:   // a twin a last bit away
            pool.push_back({std::nextafter(point[0], 1000.0f), point[1], point[2]});
            break;
        case 1:   // a twin at negative zero
            pool.push_back({0.0f, point[1], point[2]});
            pool.push_back({-0.0f, point[1], point[2]});
            break;
        case 2:
            pool.push_back({point[0], point[1], std::nextafter(point[2], -1000.0f)});
            break;
        default:
            break;
        }
    }
    std::vector<Triangle> triangles(count);
    for (size_t i = 0; i < count; ++i) {
        Triangle& t = triangles[i];
        t.corners = {pool[random() % pool.size()], pool[random() % pool.size()], pool[random() % pool.size()]};
        if (i % 97 == 0)
            t.corners[2] = t.corners[0];
    }
    std::shuffle(triangles.begin(), triangles.end(), random);
    return triangles;
}

TEST(batch_merge, same_bytes_on_one_two_and_eight_threads)
{
    // Many blocks of records; in-process (records read at their offsets,
    // lines written in order), into an output file, and from a pipe to a
    // pipe (records coming in order).
    ScratchFolder folder;
    std::string bytes = stl_bytes(awkward_mesh(40000, 5));
    folder.write("a.stl", bytes);
    for (bool lossless : {false, true}) {
        ConversionReport one_report;
        ConversionSettings settings = merging(lossless);
        settings.report = &one_report;
        std::string one = convert_bytes(bytes, "a.stl", settings, 1);
        EXPECT_GT(one_report.tally.degenerate, 40000u / 97) << lossless;
        NffMesh mesh = parse_nff(one);
        ASSERT_TRUE(mesh.well_formed) << lossless;
        ASSERT_EQ(mesh.polygons.size(), 40000u);
        EXPECT_LT(mesh.vertices.size(), 3 * 40000u / 2) << "corners repeat";
        std::vector<std::string> options = {"--merge"};
        if (lossless)
            options.push_back("--lossless");
        for (unsigned threads : {2u, 8u}) {
            std::string jobs = std::to_string(threads);
            ConversionReport report;
            settings.report = &report;
            EXPECT_TRUE(convert_bytes(bytes, "a.stl", settings, threads) == one) << lossless << " " << jobs;
            // The report too: vertices, degenerate triangles, the box.
            EXPECT_EQ(report.vertices, one_report.vertices) << lossless << " " << jobs;
            EXPECT_EQ(report.tally.degenerate, one_report.tally.degenerate) << lossless << " " << jobs;
            EXPECT_EQ(std::vector<float>(report.tally.low, report.tally.low + 3),
                      std::vector<float>(one_report.tally.low, one_report.tally.low + 3));
            EXPECT_EQ(std::vector<float>(report.tally.high, report.tally.high + 3),
                      std::vector<float>(one_report.tally.high, one_report.tally.high + 3));
            std::vector<std::string> arguments = options;
            arguments.insert(arguments.end(), {"-j", jobs, "a.stl", "a" + jobs + ".nff"});
            BatchRun run = run_batch(folder.path(), arguments);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(folder.read("a" + jobs + ".nff") == one) << lossless << " " << jobs;
            arguments = options;
            arguments.insert(arguments.end(), {"-j", jobs, "--name", "a", "-", "-"});
            run = run_batch_fed(folder.path(), arguments, bytes);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(run.out == one) << lossless << " " << jobs << " through pipes";
        }
    }
    // The twins merge only in seven digits.
    EXPECT_LT(parse_nff(convert_bytes(bytes, "a.stl", merging(false), 8)).vertices.size(),
              parse_nff(convert_bytes(bytes, "a.stl", merging(true), 8)).vertices.size());
}

TEST(batch_merge, a_file_of_several_rounds_from_a_file_and_a_pipe)
{
    // 300,000 triangles come in four rounds of records, by place from a
    // file and in order from a pipe: the same bytes as on one thread.
    ScratchFolder folder;
    std::string bytes = stl_bytes(shared_corners(300000, 120000, 21));
    folder.write("r.stl", bytes);
    std::string one = convert_bytes(bytes, "r.stl", merging(), 1);
    ASSERT_LT(parse_nff(one).vertices.size(), 120000u);
    BatchRun run = run_batch(folder.path(), {"--merge", "-j", "4", "r.stl", "r.nff"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(folder.read("r.nff") == one);
    run = run_batch_fed(folder.path(), {"--merge", "-j", "4", "--name", "r", "-", "-"}, bytes);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out == one) << "through pipes";
}

// The merged file's vertex and polygon lines as a merging writer of style
// makes them: the oracle's, records taken in order (threads 0), or the
// program's with the tables and rounds of round triangles asked for,
// records taken by place round by round, each round's in blocks of block
// records from its last block back, then merged on threads threads.
std::string merged_lines(const std::string& stl, const NffStyle& style, unsigned threads, size_t block,
                         uint64_t* degenerate, MergeTables tables = MergeTables::narrow,
                         uint64_t round = merge_round_triangles)
{
    auto triangles = static_cast<int64_t>((stl.size() - 84) / 50);
    std::unique_ptr<NffCollectingWriter> writer =
        threads == 0 ? merge_oracle_writer(style, triangles)
                     : merging_writer_with(style, triangles, threads, nullptr, tables, round);
    NffTally tally;
    const char* records = stl.data() + 84;
    auto in_round = static_cast<int64_t>(writer->round_triangles() == 0 ? triangles : writer->round_triangles());
    for (int64_t start = 0; start < triangles; start += in_round) {
        int64_t end = std::min(triangles, start + in_round);
        for (int64_t left = end - start; left > 0; left -= static_cast<int64_t>(block)) {
            int64_t first =
                threads == 0 ? end - left : std::max<int64_t>(start, start + left - static_cast<int64_t>(block));
            size_t count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block), left));
            writer->take_at(first, records + 50 * first, count, tally);
        }
        writer->settle();
    }
    writer->finish(tally);
    std::string error;
    EXPECT_TRUE(writer->ok(&error)) << error;
    uint64_t vertices = writer->vertex_count(triangles);
    std::string lines(nff_style_kept_room(style, static_cast<size_t>(vertices)) +
                          nff_style_polygon_room(style, static_cast<size_t>(triangles)),
                      '\0');
    char* end = writer->kept_vertices(0, static_cast<size_t>(vertices), lines.data());
    end = writer->polygons(0, static_cast<size_t>(triangles), end);
    lines.resize(static_cast<size_t>(end - lines.data()));
    *degenerate = tally.degenerate;
    return lines;
}

TEST(batch_merge, sharded_writer_agrees_with_the_oracle)
{
    // The oracle finds each vertex in order; the sharded writer takes
    // blocks in any order on any threads, with few shards or many, its
    // corners numbered in 32 bits or in the 64 of the largest files, in one
    // round or in rounds of 4,000 triangles (the last one shorter, a vertex
    // first met in one round and met again in later ones): the same lines
    // for a file of many blocks and one of less than one, also with smooth
    // normals, vertices split by a crease and two-sided polygons.
    struct Case {
        const char* name;
        bool lossless;
        NffSurfaceOptions surface;
    };
    const Case cases[] = {
        {"seven digits", false, {}},
        {"lossless", true, {}},
        {"normals", false, {.normals = true}},
        {"normals, crease 30, both", false, {.normals = true, .two_sided = true, .crease = true, .crease_degrees = 30}},
        {"lossless normals, crease 60", true, {.normals = true, .crease = true, .crease_degrees = 60}},
    };
    for (size_t triangles : {30000, 300}) {
        std::string bytes = stl_bytes(awkward_mesh(triangles, 6));
        for (const Case& c : cases) {
            NffStyle style;
            style.lossless = c.lossless;
            style.surface = c.surface;
            uint64_t wanted_degenerate = 0;
            std::string wanted = merged_lines(bytes, style, 0, 1024, &wanted_degenerate);
            for (MergeTables tables : {MergeTables::few_shards, MergeTables::narrow, MergeTables::wide}) {
                for (unsigned threads : {1u, 3u, 8u}) {
                    for (uint64_t round : {merge_round_triangles, uint64_t{4000}}) {
                        std::string shown = std::string(c.name) + ", " + std::to_string(triangles) + " triangles, " +
                                            std::to_string(threads) + " threads, rounds of " + std::to_string(round) +
                                            (tables == MergeTables::few_shards ? ", few shards"
                                             : tables == MergeTables::wide     ? ", 64-bit corners"
                                                                               : "");
                        uint64_t degenerate = 0;
                        EXPECT_TRUE(merged_lines(bytes, style, threads, 777, &degenerate, tables, round) == wanted)
                            << shown;
                        EXPECT_EQ(degenerate, wanted_degenerate) << shown;
                    }
                }
            }
        }
    }
}

TEST(batch_merge, same_files_on_any_number_of_jobs)
{
    ScratchFolder folder;
    std::vector<std::string> arguments = {"--merge"};
    for (uint32_t i = 0; i < 6; ++i) {
        std::string name = std::string("p") + char('0' + i) + ".stl";
        folder.write(name, stl_bytes(shared_corners(3000 + 2000 * i, 2000, i + 10)));
        arguments.push_back(name);
    }
    for (const char* jobs : {"1", "8"}) {
        ASSERT_EQ(mkdir(folder.file(std::string("j") + jobs).c_str(), 0755), 0);
        std::vector<std::string> run_arguments = arguments;
        run_arguments.insert(run_arguments.end(), {"-j", jobs, "-o", std::string("j") + jobs});
        BatchRun run = run_batch(folder.path(), run_arguments);
        EXPECT_EQ(run.status, 0) << run.err;
    }
    for (uint32_t i = 0; i < 6; ++i) {
        std::string name = std::string("p") + char('0' + i);
        EXPECT_EQ(folder.read("j1/" + name + ".nff"), folder.read("j8/" + name + ".nff")) << name;
        EXPECT_EQ(folder.read("j1/" + name + ".nff"), convert_bytes(folder.read(name + ".stl"), name, merging()));
    }
}

std::string lossless(float value)
{
    char text[num_chars_room_single];
    return std::string(text, nff_coordinate_text(value, true, text));
}

TEST(batch_lossless, texts_in_the_default_notation)
{
    const std::pair<float, const char*> cases[] = {
        {0.5f, ".5"},
        {-1.5e-7f, "-1.5E-07"},
        {0.1f, ".1"},
        {0.30000001f, ".3"},
        {-0.25f, "-.25"},
        {100, "100"},
        {1e7f, "1E+07"},
        {16777216.0f, "16777216"},
        {16777215.0f, "16777215"},
        {3.14159265f, "3.1415927"},
        {1.0000001f, "1.0000001"},
        {123456.7f, "123456.7"},
        {0.123456789f, ".12345679"},
        {1e-45f, "1E-45"},
        {1e20f, "1E+20"},
        {-std::numeric_limits<float>::max(), "-3.4028235E+38"},
        {0.0f, "0"},
        {-0.0f, "-0"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(lossless(value), text) << value;
    // Values whose seven-digit text already reads back keep it.
    for (float value : {1.5f, -123.456f, 0.001f, 12.75f, 1e-30f}) {
        char text[num_chars_room_single];
        EXPECT_EQ(lossless(value), std::string(text, nff_coordinate_text(value, false, text))) << value;
    }
}

// The significant digits of a text and its mantissa as an integer with its
// decimal exponent (value = mantissa * 10^exponent).
int digits_of(const std::string& text, int64_t* mantissa, int* exponent)
{
    std::string digits;
    int point = -1;
    size_t i = text[0] == '-' ? 1 : 0;
    for (; i < text.size() && text[i] != 'E'; ++i) {
        if (text[i] == '.')
            point = static_cast<int>(digits.size());
        else
            digits += text[i];
    }
    int e = i < text.size() ? std::stoi(text.substr(i + 1)) : 0;
    if (point < 0)
        point = static_cast<int>(digits.size());
    size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos)
        return 0;
    size_t last = digits.find_last_not_of('0');
    *mantissa = std::stoll(digits.substr(first, last - first + 1));
    *exponent = e + point - static_cast<int>(last) - 1;
    return static_cast<int>(last - first + 1);
}

TEST(batch_lossless, reads_back_to_the_same_bits_and_nothing_shorter_would)
{
    std::mt19937 random(17);
    for (int i = 0; i < 300000; ++i) {
        float value = float_of_bits(static_cast<uint32_t>(random()));
        if (i % 3 == 1)
            value = std::uniform_real_distribution<float>(-1000, 1000)(random);
        if (!std::isfinite(value))
            continue;
        std::string text = lossless(value);
        ASSERT_LE(text.size(), num_chars_room_single);
        float back = std::strtof(text.c_str(), nullptr);
        ASSERT_EQ(std::memcmp(&back, &value, 4), 0) << text << " for bits " << std::hex << i;
        int64_t mantissa = 0;
        int exponent = 0;
        int s = digits_of(text, &mantissa, &exponent);
        ASSERT_LE(s, 9) << text;
        if (s <= 1)
            continue;
        // The texts of one digit fewer next to the value: none reads back.
        char shorter[64];
        std::snprintf(shorter, sizeof shorter, "%.*e", s - 2, static_cast<double>(std::fabs(value)));
        std::string t(shorter);
        size_t at = t.find('e');
        std::string digits = t.substr(0, at);
        digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
        int64_t m = std::stoll(digits);
        int e = std::stoi(t.substr(at + 1)) - (s - 2);
        for (int64_t candidate : {m - 1, m, m + 1}) {
            std::string t = std::string(value < 0 ? "-" : "");
            t += std::to_string(candidate) + "e" + std::to_string(e);
            float read = std::strtof(t.c_str(), nullptr);
            ASSERT_NE(std::memcmp(&read, &value, 4), 0) << t << " is shorter than " << text;
        }
    }
}

}   // namespace
