// stl2nff-batch running out of memory at each allocation in turn: small
// fixed files converted in each of its shapes with the Nth allocation and
// every later one refused. Each run must end as exhausted memory ends one:
// its message, status 1, no temporary file, each output untouched or whole.
// A merge on threads whose threads alone are refused must be done whole on
// the calling thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch_support.h"
#include "batch/mesh_fixtures.h"

namespace {

using namespace batch_test;

const std::string old_contents = "old contents";

// An ASCII STL file of triangles, their coordinates at nine digits.
std::string ascii_stl(const std::vector<Triangle>& triangles)
{
    std::string text = "solid sweep\n";
    char line[160];
    for (const Triangle& t : triangles) {
        std::snprintf(line, sizeof line, " facet normal %.9g %.9g %.9g\n  outer loop\n", t.normal[0], t.normal[1],
                      t.normal[2]);
        text += line;
        for (const auto& c : t.corners) {
            std::snprintf(line, sizeof line, "   vertex %.9g %.9g %.9g\n", c[0], c[1], c[2]);
            text += line;
        }
        text += "  endloop\n endfacet\n";
    }
    return text + "endsolid sweep\n";
}

// A sphere whose facets carry colours of their own, one in three left
// without, so that both kinds of polygon line are written.
std::string coloured_sphere(int levels)
{
    std::vector<Triangle> triangles = sphere(levels).stl_triangles();
    std::vector<uint16_t> attributes(triangles.size());
    for (size_t i = 0; i < attributes.size(); ++i)
        attributes[i] = i % 3 == 0 ? 0 : valid_bit_word({static_cast<unsigned>(i % 32), 7, 19});
    return coloured_stl(triangles, attributes);
}

std::string small_binary()
{
    return stl_bytes(finite_triangles(40, 3));
}
std::string small_ascii()
{
    return ascii_stl(sphere(1).stl_triangles());
}
std::string small_sphere()
{
    return stl_bytes(sphere(2).stl_triangles());   // 128 triangles, their corners shared
}
std::string small_coloured_sphere()
{
    return coloured_sphere(2);
}
// Above the 1,024 triangles from which a merge is shared among threads.
std::string large_sphere()
{
    return stl_bytes(sphere(5).stl_triangles());   // 8,192 triangles
}
std::string large_coloured_sphere()
{
    return coloured_sphere(5);
}
// Enough blocks of 1,024 triangles to go round a ring of four (64 slots) twice.
std::string ring_file()
{
    return stl_bytes(finite_triangles(70000, 5));
}
// Several of the parser's chunks of 512 KiB.
std::string large_ascii()
{
    return ascii_stl(sphere(5).stl_triangles());   // about 2 MB
}

struct Shape {
    const char* name;
    std::string (*input)();   // the bytes of each input
    std::vector<std::string> arguments;
    bool threaded;   // a sample of N, as the threads make the count vary
    std::vector<std::string> inputs = {"IN.STL"};
    std::vector<std::string> outputs = {"OUT.NFF"};   // each there before the run, with old contents
};

const std::vector<std::string> surface = {"--merge", "--colours", "--normals", "--crease", "30"};

std::vector<std::string> with(std::vector<std::string> options, const std::vector<std::string>& more)
{
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

const Shape shapes[] = {
    {"binary_on_one_thread", small_binary, {"-j", "1", "IN.STL", "OUT.NFF"}, false},
    {"ascii_on_one_thread", small_ascii, {"-j", "1", "IN.STL", "OUT.NFF"}, false},
    {"merge_on_one_thread", small_sphere, {"-j", "1", "--merge", "IN.STL", "OUT.NFF"}, false},
    {"surface_on_one_thread", small_coloured_sphere, with({"-j", "1"}, with(surface, {"IN.STL", "OUT.NFF"})), false},
    {"merge_on_four_threads", large_sphere, {"-j", "4", "--merge", "IN.STL", "OUT.NFF"}, true},
    {"format_ring", ring_file, {"-j", "4", "IN.STL", "OUT.NFF"}, true},
    {"ascii_parse_on_threads", large_ascii, {"-j", "4", "IN.STL", "OUT.NFF"}, true},
    {"surface_on_four_threads", large_coloured_sphere, with({"-j", "4"}, with(surface, {"IN.STL", "OUT.NFF"})), true},
    // Two files at once, each reported as it ends (-v on standard error,
    // --json on standard output).
    {"files_on_two_threads_with_reports",
     small_binary,
     {"-j", "2", "-v", "--json", "A.STL", "B.STL", "-o", "out"},
     true,
     {"A.STL", "B.STL"},
     {"out/A.NFF", "out/B.NFF"}},
};

// What the test allocator counted in a run: allocations asked for from
// main on, those refused, and the number of each started thread's first
// one; not known when the run ended without exit().
struct Allocations {
    bool known = false;
    uint64_t made = 0;
    uint64_t refused = 0;
    std::vector<uint64_t> thread_firsts;
};

Allocations read_allocations(const std::string& path)
{
    Allocations counted;
    std::ifstream in(path);
    std::string made, refused, firsts;
    counted.known = static_cast<bool>(in >> made >> counted.made >> refused >> counted.refused >> firsts);
    for (uint64_t first = 0; in >> first;)
        counted.thread_firsts.push_back(first);
    std::remove(path.c_str());
    return counted;
}

// The names under a folder, folders' among them, as paths from it; the
// collected outputs of the runs left out.
std::set<std::string> names_under(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.insert(std::filesystem::relative(entry.path(), folder).string());
    names.erase(".stdout");
    names.erase(".stderr");
    return names;
}

bool starts_with(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

class AllocationSweep : public testing::TestWithParam<Shape> {
protected:
    void SetUp() override
    {
        const Shape& shape = GetParam();
        std::string input = shape.input();
        for (const std::string& name : shape.inputs) {
            folder_.write(name, input);
            expected_names_.insert(name);
        }
        for (const std::string& name : shape.outputs) {
            std::filesystem::path parent = std::filesystem::path(name).parent_path();
            if (!parent.empty()) {
                std::filesystem::create_directories(folder_.file(parent.string()));
                expected_names_.insert(parent.string());
            }
            folder_.write(name, old_contents);
            expected_names_.insert(name);
        }
    }

    // A run with allocations failing_from on refused (0: none refused), on
    // threads other than main's alone where threads_only.
    BatchRun run(uint64_t failing_from, Allocations* counted, bool threads_only = false)
    {
        std::string report = reports_.file("allocations");
        std::string failing = std::to_string(failing_from);
        BatchRun done = run_with(folder_.path(), GetParam().arguments, [&] {
            setenv("STL2NFF_TEST_FAIL_ALLOCATION", failing.c_str(), 1);
            setenv("STL2NFF_TEST_ALLOCATION_REPORT", report.c_str(), 1);
            if (threads_only)
                setenv("STL2NFF_TEST_FAIL_ON_THREADS", "1", 1);
        });
        *counted = read_allocations(report);
        return done;
    }

    // Whether a message is one a run may give: memory exhausted (the
    // program's or an input's), an input converted (-v) into its whole
    // output, the count of files.
    bool expected_message(const std::string& line, bool* exhausted) const
    {
        const std::string program = "stl2nff-batch: ";
        *exhausted = line == program + "memory exhausted";
        const Shape& shape = GetParam();
        for (size_t i = 0; i < shape.inputs.size(); ++i) {
            std::string named = program + shape.inputs[i] + ": ";
            *exhausted = *exhausted || line == named + "memory exhausted";
            if (starts_with(line, named + "converted to " + shape.outputs[i] + ": ") &&
                folder_.read(shape.outputs[i]) == nff_[i])
                return true;
        }
        unsigned converted = 0, failed = 0, skipped = 0;
        char end = 0;
        bool summary = std::sscanf(line.c_str(), "stl2nff-batch: %u converted, %u failed, %u skipped%c", &converted,
                                   &failed, &skipped, &end) == 3;
        return *exhausted || summary;
    }

    // What is wrong with a run refused allocations from failing_from on:
    // empty when it ended as running out of memory must (status 1, a
    // message of exhausted memory and no other but those of files
    // converted, the inputs and outputs alone in the folder, each output
    // untouched or whole, each --json line whole), or converted every file
    // whole with status 0 (a refusal it got over, such as a thread not
    // started, and no allocation after it).
    std::string fault(uint64_t failing_from)
    {
        const Shape& shape = GetParam();
        Allocations counted;
        BatchRun done = run(failing_from, &counted);
        std::ostringstream problem;
        if (done.status != 1 && done.status != 0)
            problem << "status " << done.status << "; ";
        std::istringstream messages(done.err);
        int exhausted = 0;
        for (std::string line; std::getline(messages, line);) {
            bool of_memory = false;
            if (!expected_message(line, &of_memory))
                problem << "the message \"" << line << "\"; ";
            exhausted += of_memory;
        }
        if (done.status != 0 && exhausted == 0)
            problem << "no memory exhausted message; ";
        if (done.status == 0 && exhausted != 0)
            problem << "memory exhausted, yet status 0; ";
        std::istringstream lines(done.out);
        for (std::string line; std::getline(lines, line);)
            if (!starts_with(line, "{\"input\": ") || line.back() != '}')
                problem << "the JSON line \"" << line << "\"; ";
        std::set<std::string> names = names_under(folder_.path());
        if (names != expected_names_) {
            problem << "the folder holds";
            for (const std::string& name : names)
                problem << " " << name;
            problem << "; ";
        }
        for (size_t i = 0; i < shape.outputs.size(); ++i) {
            std::string output = folder_.read(shape.outputs[i]);
            if (output != old_contents && output != nff_[i])
                problem << shape.outputs[i] << " of " << output.size() << " bytes, neither the old one nor whole; ";
            if (done.status == 0 && output != nff_[i])
                problem << "converted, but " << shape.outputs[i] << " is not whole; ";
            if (output != old_contents)
                folder_.write(shape.outputs[i], old_contents);
        }
        for (const std::string& name : names)
            if (expected_names_.count(name) == 0)
                std::filesystem::remove_all(folder_.file(name));
        return problem.str();
    }

    // The clean run's outputs and allocations.
    Allocations count_clean_run()
    {
        Allocations counted;
        BatchRun done = run(0, &counted);
        EXPECT_EQ(done.status, 0) << done.err;
        EXPECT_TRUE(counted.known) << "the test allocator told no counts";
        EXPECT_EQ(counted.refused, 0u);
        for (const std::string& output : GetParam().outputs) {
            nff_.push_back(folder_.read(output));
            EXPECT_NE(nff_.back(), old_contents);
            folder_.write(output, old_contents);
        }
        return counted;
    }

    ScratchFolder folder_;
    ScratchFolder reports_;
    std::set<std::string> expected_names_;
    std::vector<std::string> nff_;   // each output's bytes after a clean run
};

// The number of N tried on threads: STL2NFF_SWEEP_SAMPLE when set (0 for
// every N), for a longer sweep by hand.
uint64_t sample_size()
{
    if (const char* given = std::getenv("STL2NFF_SWEEP_SAMPLE"))
        return std::strtoull(given, nullptr, 10);
    return 250;
}

// The seed of the sample: STL2NFF_SWEEP_SEED when set, to run a sample again.
uint32_t sample_seed()
{
    if (const char* given = std::getenv("STL2NFF_SWEEP_SEED"))
        return static_cast<uint32_t>(std::strtoul(given, nullptr, 10));
    return std::random_device()();
}

// The N to refuse from, for a clean run that counted clean: every N where
// sample is 0, else every N about the start of each thread and a sample of
// the others; about tells how they were chosen.
std::vector<uint64_t> refusals_to_try(const Allocations& clean, uint64_t sample, std::string* about)
{
    uint64_t made = clean.made;
    std::vector<uint64_t> failing;
    *about = std::to_string(made) + " allocations in a clean run";
    if (sample == 0 || sample >= made) {
        for (uint64_t n = 1; n <= made; ++n)
            failing.push_back(n);
    } else {
        // Every N about the start of each thread, where the threads'
        // buffers are made and a failure must stop its neighbours, and a
        // sample of the others.
        constexpr uint64_t around_start = 16;
        std::set<uint64_t> chosen = {1};
        for (uint64_t first : clean.thread_firsts)
            for (uint64_t n = first > around_start ? first - around_start : 1;
                 n <= std::min(first + around_start, made); ++n)
                chosen.insert(n);
        uint32_t seed = sample_seed();
        *about += ", " + std::to_string(clean.thread_firsts.size()) + " threads, seed " + std::to_string(seed) +
                  " (STL2NFF_SWEEP_SEED)";
        std::mt19937_64 random(seed);
        std::uniform_int_distribution<uint64_t> any(1, made);
        for (size_t sampled = chosen.size() + sample; chosen.size() < std::min(sampled, made);)
            chosen.insert(any(random));
        failing.assign(chosen.begin(), chosen.end());
    }
    return failing;
}

TEST_P(AllocationSweep, every_refused_allocation_ends_the_run_as_exhausted_memory)
{
    const Shape& shape = GetParam();
    Allocations clean = count_clean_run();
    ASSERT_FALSE(HasFailure());
    ASSERT_GT(clean.made, 0u);
    Allocations first;
    run(1, &first);
    ASSERT_GT(first.refused, 0u) << "the test allocator refused nothing";
    std::string about;
    std::vector<uint64_t> failing = refusals_to_try(clean, shape.threaded ? sample_size() : 0, &about);
    std::printf("%s: %s, %zu runs\n", shape.name, about.c_str(), failing.size());
    std::vector<std::string> faults;
    for (uint64_t n : failing) {
        std::string problem = fault(n);
        if (!problem.empty())
            faults.push_back("from allocation " + std::to_string(n) + ": " + problem);
    }
    std::string shown;
    for (size_t i = 0; i < faults.size() && i < 10; ++i)
        shown += "\n  " + faults[i];
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << failing.size() << " runs went wrong (" << about << ")"
                                << shown;
}

// A merge on threads whose threads get no memory from some allocation on,
// while the calling thread gets all it asks for: whatever the threads took
// is given back and the merge is done again on the calling thread, whole.
class ThreadsRefused : public AllocationSweep {};

TEST_P(ThreadsRefused, a_merge_whose_threads_run_out_is_done_on_one_thread)
{
    const Shape& shape = GetParam();
    // On a loaded machine the calling thread may take all of every step's
    // work before a helper wakes: the sweep needs a clean run whose helpers
    // did some, so that refusing their allocations means something.
    Allocations clean = count_clean_run();
    for (int again = 0; again < 5 && clean.thread_firsts.empty() && !HasFailure(); ++again)
        clean = count_clean_run();
    ASSERT_FALSE(HasFailure());
    if (clean.thread_firsts.empty())
        GTEST_SKIP() << "in six clean runs no helper thread allocated (the calling thread did all the work)";
    std::string about;
    std::vector<uint64_t> failing = refusals_to_try(clean, sample_size(), &about);
    std::printf("%s, threads refused: %s, %zu runs\n", shape.name, about.c_str(), failing.size());
    std::vector<std::string> faults;
    for (uint64_t n : failing) {
        Allocations counted;
        BatchRun done = run(n, &counted, true);
        std::string output = folder_.read(shape.outputs[0]);
        if (done.status != 0 || output != nff_[0])
            faults.push_back("from allocation " + std::to_string(n) + ": status " + std::to_string(done.status) + ", " +
                             (output == nff_[0] ? "whole" : "not whole") + ": " + done.err);
        folder_.write(shape.outputs[0], old_contents);
    }
    std::string shown;
    for (size_t i = 0; i < faults.size() && i < 10; ++i)
        shown += "\n  " + faults[i];
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << failing.size() << " runs went wrong (" << about << ")"
                                << shown;
}

void PrintTo(const Shape& shape, std::ostream* out)
{
    *out << shape.name;
}

INSTANTIATE_TEST_SUITE_P(shapes, AllocationSweep, testing::ValuesIn(shapes),
                         [](const testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

const Shape& shape_named(const std::string& name)
{
    return *std::find_if(std::begin(shapes), std::end(shapes), [&](const Shape& s) { return s.name == name; });
}

const Shape merges_on_threads[] = {shape_named("merge_on_four_threads"), shape_named("surface_on_four_threads")};
INSTANTIATE_TEST_SUITE_P(merges, ThreadsRefused, testing::ValuesIn(merges_on_threads),
                         [](const testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

}   // namespace
