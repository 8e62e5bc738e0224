// stl2nff-batch.exe under Wine (STL2NFF_WINDOWS_BATCH, run with wine) against
// the Linux stl2nff-batch: the same NFF bytes, statuses and messages for the
// window's conversion cases and generated binary and ASCII files, with the
// default options, --as-window, --merge and --lossless, from files and from
// standard input (a pipe or a file); folders taken with -r and names with
// backslashes; the same errors for a missing file and a missing folder; the
// Windows error table's own test; no
// temporary file left behind, after a failure or Ctrl+C. Many files go to
// one process (-o FOLDER), as Wine takes a second or more to start a cold one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <thread>

#include "support/conversion.h"
#include "support/process_state.h"
#include "wine_command.h"

namespace {

using namespace test_support;

const char* windows_batch()
{
    const char* path = std::getenv("STL2NFF_WINDOWS_BATCH");
    return path != nullptr && path[0] != '\0' ? path : nullptr;
}

struct ProgramRun {
    int status = -1;   // the exit status, or 128 + the signal
    std::string out;
    std::string err;
};

std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How a run's standard input is given: /dev/null, a pipe holding all of the
// input and closed, or a file.
enum class Feed : int32_t { none, pipe, file };

// Runs command in folder with its output and errors kept in files of their
// own beside it, killed after two minutes (status 128 + SIGKILL).
ProgramRun run_in(const std::string& folder, const std::vector<std::string>& command, const std::string& input = {},
                  Feed feed_kind = Feed::none)
{
    std::string out_path = folder + ".stdout";
    std::string err_path = folder + ".stderr";
    std::string in_path = folder + ".stdin";
    int feed[2] = {-1, -1};
    if (feed_kind == Feed::pipe) {
        // The whole input in the pipe before the program starts: Wine's reads
        // of a pipe that its writer fills meanwhile can wait for good.
        if (pipe(feed) != 0 || fcntl(feed[1], F_SETPIPE_SZ, static_cast<int>(input.size() + 4096)) < 0)
            return {};
        // Ignored only while the test writes: a program started later must
        // not inherit the ignored signal.
        IgnoredSignal quiet_pipe(SIGPIPE);
        if (write(feed[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
            return {};
        close(feed[1]);
    }
    if (feed_kind == Feed::file)
        std::ofstream(in_path, std::ios::binary) << input;
    pid_t child = fork();
    if (child == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = feed_kind == Feed::pipe   ? feed[0]
                 : feed_kind == Feed::file ? open(in_path.c_str(), O_RDONLY)
                                           : open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || chdir(folder.c_str()) != 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        for (const std::string& a : command)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (feed_kind == Feed::pipe)
        close(feed[0]);
    ProgramRun run;
    int status = 0;
    int64_t end = now_ms() + 120000;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (now_ms() > end) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = file_bytes(out_path);
    run.err = file_bytes(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    unlink(in_path.c_str());
    return run;
}

ProgramRun run_linux(const std::string& folder, const std::vector<std::string>& arguments,
                     const std::string& input = {}, Feed feed = Feed::none)
{
    std::vector<std::string> command = {STL2NFF_BATCH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_in(folder, command, input, feed);
}

ProgramRun run_windows(const std::string& folder, const std::vector<std::string>& arguments,
                       const std::string& input = {}, Feed feed = Feed::none)
{
    std::vector<std::string> command = {wine_command(), windows_batch()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_in(folder, command, input, feed);
}

// Equal bytes, or where they first differ (NFF files are too long to print whole).
::testing::AssertionResult same_bytes(const std::string& got, const std::string& expected)
{
    if (got == expected)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at])
        ++at;
    size_t from = at < 40 ? 0 : at - 40;
    return ::testing::AssertionFailure() << got.size() << " bytes against " << expected.size()
                                         << ", first differing at " << at << ":\n  got      "
                                         << ::testing::PrintToString(got.substr(from, 80)) << "\n  expected "
                                         << ::testing::PrintToString(expected.substr(from, 80));
}

// A message's lines in order: files converted at once report in any order.
std::vector<std::string> sorted_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The names in a folder and below it, sorted.
std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(entry.path().lexically_relative(folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

uint32_t next_random(uint32_t* state)
{
    *state = *state * 1103515245u + 12345u;
    return *state >> 8;
}

// count triangles whose coordinates spread over many magnitudes and signs.
std::vector<Triangle> varied_triangles(size_t count, uint32_t seed)
{
    std::vector<Triangle> triangles(count);
    uint32_t state = seed;
    for (Triangle& t : triangles) {
        for (auto& corner : t.corners) {
            for (float& value : corner) {
                float mantissa = static_cast<float>(next_random(&state) % 2000000) / 1000.0f - 1000.0f;
                int exponent = static_cast<int>(next_random(&state) % 25) - 12;
                value = mantissa * std::pow(10.0f, static_cast<float>(exponent));
            }
        }
        t.normal = {0, 0, 1};
    }
    return triangles;
}

// Triangles of random bit patterns: NaNs, infinities and subnormals among them.
std::vector<Triangle> bit_pattern_triangles(size_t count, uint32_t seed)
{
    std::vector<Triangle> triangles(count);
    uint32_t state = seed;
    for (Triangle& t : triangles) {
        for (auto& corner : t.corners) {
            for (float& value : corner) {
                uint32_t bits = (next_random(&state) << 16) ^ next_random(&state);
                std::memcpy(&value, &bits, sizeof value);
            }
        }
    }
    return triangles;
}

// The same triangles as an ASCII STL file, each number with enough digits to
// read back as itself.
std::string ascii_twin(const std::vector<Triangle>& triangles, const std::string& name)
{
    std::string text = "solid " + name + "\n";
    char number[64];
    for (const Triangle& t : triangles) {
        text += "  facet normal 0 0 1\n    outer loop\n";
        for (const auto& corner : t.corners) {
            text += "      vertex";
            for (float value : corner) {
                std::snprintf(number, sizeof number, " %.9g", static_cast<double>(value));
                text += number;
            }
            text += "\n";
        }
        text += "    endloop\n  endfacet\n";
    }
    return text + "endsolid " + name + "\n";
}

// Input files by name: the window's conversion cases (short files, odd
// counts and names among them) and generated binary and ASCII files.
std::vector<std::pair<std::string, std::string>> input_files()
{
    const float negative_zero = -0.0f;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::string one = stl_bytes({triangle({1, 2, 3}, {4, 5, 6}, {7, 8, 9})});
    std::vector<std::pair<std::string, std::string>> files = {
        {"CUBE.STL", stl_bytes({triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0})})},
        {"VALUES.STL",
         stl_bytes({triangle({1.5f, -0.25f, 10}, {0, negative_zero, 12345678}, {0.5f, -0.5f, 1e7f}),
                    triangle({0.1f, 1e-8f, -1e38f}, {3.14159265f, 123456.7f, 0.30000001f}, {1e20f, 100, -123.456f})})},
        {"ODD.STL",
         stl_bytes({triangle({inf, -inf, nan}, {-nan, 1e-45f, -1.17549421e-38f}, {3.4028235e38f, 1e-40f, 0})})},
        {"EMPTY.STL", ""},
        {"ZERO.STL", stl_bytes({}, 0)},
        {"IN_COUNT.STL", std::string(80, 'h') + std::string("\x01\x00", 2)},
        {"IN_RECORD.STL", one.substr(0, 84 + 12 + 12 + 8)},
        {"COUNT_LARGER.STL", stl_bytes({triangle({1, 2, 3}, {4, 5, 6}, {7, 8, 9})}, 3)},
        {"COUNT_SMALLER.STL", stl_bytes(bit_pattern_triangles(5, 3), 2)},
        {"NEGATIVE.STL", stl_bytes({}, -5)},
        {"MOST_NEGATIVE.STL", stl_bytes({}, std::numeric_limits<int32_t>::min())},
        {"MODEL", one},
        {"STL", one},
        {"  PART.STL", one},
        {"SOLID.STL", stl_bytes({triangle({1, 2, 3}, {4, 5, 6}, {7, 8, 9})}, 1, "solid but binary")},
        {"bits.stl", stl_bytes(bit_pattern_triangles(1237, 1))},
    };
    // Sizes around the blocks the converter splits a file into, and one
    // large enough to be converted on several threads.
    const size_t sizes[] = {1, 1023, 1024, 1025, 5000, 300000};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        std::vector<Triangle> triangles = varied_triangles(sizes[i], static_cast<uint32_t>(100 + i));
        std::string name = "random" + std::to_string(sizes[i]);
        files.emplace_back(name + ".stl", stl_bytes(triangles));
        // Repeated corners, so that --merge finds vertices to share.
        for (size_t t = 1; t < triangles.size(); ++t)
            triangles[t].corners[0] = triangles[t - 1].corners[2];
        files.emplace_back(name + "-shared.stl", stl_bytes(triangles));
        files.emplace_back(name + "-ascii.stl", ascii_twin(triangles, name));
    }
    return files;
}

const std::vector<std::vector<std::string>> option_sets = {{}, {"--as-window"}, {"--merge"}, {"--lossless"}};

std::string shown(const std::vector<std::string>& options)
{
    return options.empty() ? std::string("the defaults") : options[0];
}

class WindowsBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (windows_batch() == nullptr)
            GTEST_SKIP() << "STL2NFF_WINDOWS_BATCH does not name the Windows stl2nff-batch.exe";
        ASSERT_FALSE(scratch_.path().empty());
        for (const char* side : {"linux", "windows"})
            std::filesystem::create_directories(scratch_.file(side));
    }
    std::string linux_folder() const { return scratch_.file("linux"); }
    std::string windows_folder() const { return scratch_.file("windows"); }
    // The same file in both folders.
    void write_both(const std::string& name, const std::string& bytes) const
    {
        scratch_.write("linux/" + name, bytes);
        scratch_.write("windows/" + name, bytes);
    }

    ScratchFolder scratch_;
};

// The Windows error table's own test (host_error_table.exe, built beside the
// programs) prints each row that differs and fails with status 1.
TEST_F(WindowsBatch, windows_error_codes_give_the_file_errors_and_texts_of_the_table)
{
    std::string table = std::filesystem::path(windows_batch()).parent_path() / "host_error_table.exe";
    ASSERT_TRUE(std::filesystem::exists(table)) << table;
    ProgramRun run = run_in(windows_folder(), {wine_command(), table});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

TEST_F(WindowsBatch, files_give_the_linux_bytes_messages_and_status)
{
    std::vector<std::pair<std::string, std::string>> files = input_files();
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) {
        write_both(name, bytes);
        names.push_back(name);
    }
    for (size_t set = 0; set < option_sets.size(); ++set) {
        std::string out = "out" + std::to_string(set);
        std::filesystem::create_directories(linux_folder() + "/" + out);
        std::filesystem::create_directories(windows_folder() + "/" + out);
        std::vector<std::string> arguments = option_sets[set];
        arguments.insert(arguments.end(), names.begin(), names.end());
        arguments.insert(arguments.end(), {"-o", out});
        ProgramRun expected = run_linux(linux_folder(), arguments);
        ProgramRun got = run_windows(windows_folder(), arguments);
        std::string what = shown(option_sets[set]);
        EXPECT_EQ(got.status, expected.status) << what << "\n" << got.err;
        EXPECT_EQ(sorted_lines(got.err), sorted_lines(expected.err)) << what;
        std::vector<std::string> made = names_in(linux_folder() + "/" + out);
        EXPECT_FALSE(made.empty()) << what;
        // Every name the Linux program made and none other: no temporary file left.
        EXPECT_EQ(names_in(windows_folder() + "/" + out), made) << what;
        for (const std::string& name : made) {
            std::string nff = out + "/" + name;
            EXPECT_TRUE(same_bytes(scratch_.read("windows/" + nff), scratch_.read("linux/" + nff)))
                << what << ": " << name;
        }
    }
}

TEST_F(WindowsBatch, standard_input_gives_the_linux_bytes)
{
    std::vector<Triangle> triangles = varied_triangles(3000, 7);
    const std::pair<std::string, std::string> inputs[] = {
        {"binary", stl_bytes(triangles)},
        {"ASCII", ascii_twin(triangles, "piped")},
        {"short binary", stl_bytes(triangles, 3100)},
    };
    for (Feed feed : {Feed::pipe, Feed::file}) {
        for (const auto& [input, bytes] : inputs) {
            for (const std::vector<std::string>& options : option_sets) {
                std::string what = input + (feed == Feed::pipe ? " on a pipe, " : " from a file, ") + shown(options);
                std::vector<std::string> arguments = options;
                arguments.insert(arguments.end(), {"-", "-"});
                ProgramRun expected = run_linux(linux_folder(), arguments, bytes, feed);
                ProgramRun got = run_windows(windows_folder(), arguments, bytes, feed);
                EXPECT_EQ(got.status, expected.status) << what << "\n" << got.err;
                EXPECT_EQ(got.err, expected.err) << what;
                EXPECT_TRUE(same_bytes(got.out, expected.out)) << what;
            }
        }
    }
}

TEST_F(WindowsBatch, missing_file_and_folder_give_the_linux_messages_and_status)
{
    write_both("PART.STL", stl_bytes({triangle({1, 2, 3}, {4, 5, 6}, {7, 8, 9})}));
    const std::vector<std::string> cases[] = {
        {"MISSING.STL", "OUT.NFF"},
        {"PART.STL", "nofolder/OUT.NFF"},
        {"PART.STL", "-o", "nofolder"},
        {"PART.STL", "MISSING.STL", "-o", "."},
    };
    for (const std::vector<std::string>& arguments : cases) {
        ProgramRun expected = run_linux(linux_folder(), arguments);
        ProgramRun got = run_windows(windows_folder(), arguments);
        EXPECT_NE(expected.status, 0) << arguments[1];
        EXPECT_EQ(got.status, expected.status) << arguments[1] << "\n" << got.err;
        EXPECT_EQ(got.err, expected.err) << arguments[1];
    }
    EXPECT_EQ(names_in(windows_folder()), names_in(linux_folder()));
}

// Folders taken with -r, their files found and named as on Linux (in
// messages with "\\" between the folders, as Windows names them); and a
// name given with backslashes, which Windows reads as folders, named after
// its last part.
TEST_F(WindowsBatch, folders_and_backslashed_names_give_the_linux_outputs)
{
    std::string stl = stl_bytes(varied_triangles(50, 11));
    for (const char* name : {"models/A.STL", "models/sub/b.stl", "models/sub/deeper/C.Stl"}) {
        std::filesystem::create_directories(std::filesystem::path(linux_folder() + "/" + name).parent_path());
        std::filesystem::create_directories(std::filesystem::path(windows_folder() + "/" + name).parent_path());
        write_both(name, stl);
    }
    write_both("models/sub/SHORT.STL", std::string(40, 'x'));   // refused, with a message naming it
    for (const std::vector<std::string>& options : option_sets) {
        std::string out = "out" + std::to_string(&options - option_sets.data());
        std::filesystem::create_directories(linux_folder() + "/" + out);
        std::filesystem::create_directories(windows_folder() + "/" + out);
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"-r", "-o", out, "models"});
        ProgramRun expected = run_linux(linux_folder(), arguments);
        ProgramRun got = run_windows(windows_folder(), arguments);
        EXPECT_EQ(got.status, expected.status) << shown(options) << "\n" << got.err;
        std::string windows_err = expected.err;
        std::replace(windows_err.begin(), windows_err.end(), '/', '\\');
        if (shown(options) != "--as-window") {   // --as-window reads a short file with zeros
            EXPECT_NE(got.err.find("models\\sub\\SHORT.STL"), std::string::npos) << shown(options) << ": " << got.err;
        }
        EXPECT_EQ(sorted_lines(got.err), sorted_lines(windows_err)) << shown(options);
        std::vector<std::string> made = names_in(linux_folder() + "/" + out);
        EXPECT_EQ(names_in(windows_folder() + "/" + out), made) << shown(options);
        for (const std::string& name : made) {
            if (std::filesystem::is_regular_file(linux_folder() + "/" + out + "/" + name)) {
                EXPECT_TRUE(same_bytes(scratch_.read("windows/" + out + "/" + name),
                                       scratch_.read("linux/" + out + "/" + name)))
                    << shown(options) << ": " << name;
            }
        }
    }
    // The default object name, from the last part of the name either way.
    ProgramRun expected = run_linux(linux_folder(), {"models/sub/b.stl", "B.NFF"});
    ProgramRun got = run_windows(windows_folder(), {"models\\sub\\b.stl", "B.NFF"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(expected.status, 0) << expected.err;
    EXPECT_TRUE(same_bytes(scratch_.read("windows/B.NFF"), scratch_.read("linux/B.NFF")));
}

// Windows names differ not by letter case: two outputs whose names do only
// that are one file, claimed once, the second input an error naming the first.
TEST_F(WindowsBatch, outputs_whose_names_differ_in_case_are_one_output)
{
    std::filesystem::create_directories(windows_folder() + "/x");
    std::filesystem::create_directories(windows_folder() + "/y");
    std::filesystem::create_directories(windows_folder() + "/out");
    scratch_.write("windows/x/A.STL", stl_bytes(varied_triangles(3, 1)));
    scratch_.write("windows/y/a.stl", stl_bytes(varied_triangles(4, 2)));
    ProgramRun got = run_windows(windows_folder(), {"-o", "out", "x/A.STL", "y/a.stl"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "stl2nff-batch: y/a.stl: its output out/a.nff is also the output of x/A.STL\n"
                       "stl2nff-batch: 1 converted, 1 failed, 0 skipped\n");
    EXPECT_EQ(names_in(windows_folder() + "/out"), std::vector<std::string>{"A.NFF"});
}

// Ctrl+C (a SIGINT, which Wine hands to the program as Ctrl+C) while the
// program waits for the rest of its input: the temporary file beside the
// output goes, the output never appears, and the program ends as Windows
// ends a program by Ctrl+C (STATUS_CONTROL_C_EXIT, of which the low byte
// is the status Wine gives).
TEST_F(WindowsBatch, ctrl_c_removes_the_temporary_file)
{
    std::string stl = stl_bytes(varied_triangles(2000, 9));
    int feed[2] = {-1, -1};
    ASSERT_EQ(pipe(feed), 0);
    pid_t child = fork();
    if (child == 0) {
        int null_device = open("/dev/null", O_WRONLY);
        if (null_device < 0 || chdir(windows_folder().c_str()) != 0)
            _exit(126);
        close(feed[1]);
        dup2(feed[0], 0);
        dup2(null_device, 1);
        dup2(null_device, 2);
        std::string wine = wine_command();
        execl(wine.c_str(), wine.c_str(), windows_batch(), "-", "OUT.NFF", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(feed[0]);
    // Half of the file, the pipe kept open: the conversion waits for the rest.
    IgnoredSignal quiet_pipe(SIGPIPE);
    ASSERT_GT(write(feed[1], stl.data(), stl.size() / 2), 0);
    auto temporary = [this] {
        for (const std::string& name : names_in(windows_folder())) {
            if (name.rfind(".OUT.NFF.", 0) == 0)
                return true;
        }
        return false;
    };
    int64_t end = now_ms() + 60000;
    while (!temporary() && now_ms() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(temporary()) << "no temporary file appeared";
    kill(child, SIGINT);
    int status = 0;
    end = now_ms() + 60000;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (now_ms() > end) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(feed[1]);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0xC000013A & 0xFF);
    EXPECT_EQ(names_in(windows_folder()), std::vector<std::string>{});
}

}   // namespace
