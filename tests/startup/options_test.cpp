// The program's answers before any window: --help and --version without a
// display, and the one-line message with exit status 1 when no X server can
// be used, for the program in the build folder and the installed one; and the
// window tests' hook left out of the installed one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"

namespace {

using namespace test_support;

struct Outcome {
    std::optional<int> code;
    std::string out;
    std::string err;
};

// Runs a program with DISPLAY set to display (unset when null), no standard input.
Outcome run_program(const std::vector<std::string>& args, const char* display)
{
    std::string saved = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    bool had_display = std::getenv("DISPLAY") != nullptr;
    if (display == nullptr)
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", display, 1);
    std::string err_path = testing::TempDir() + "startup_options_stderr_" + std::to_string(getpid()) + ".txt";
    Outcome outcome;
    {
        ChildProcess program(args, {}, err_path, true);
        outcome.out = program.read_output();
        outcome.code = program.wait_exit(10000);
    }
    if (had_display)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
    std::ifstream err(err_path);
    outcome.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    std::remove(err_path.c_str());
    return outcome;
}

// A display name no server listens on: the socket of display 1999 does not exist
// and TCP port 7999 on the loopback refuses.
constexpr const char* unreachable_display = ":1999";

struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* display;
    int code;
    const char* out_starts;   // what standard output starts with ("" for nothing at all)
    const char* err_holds;    // a text the single standard-error line holds (nullptr: no standard error)
};

const std::vector<Case> cases = {
    {"help without a display", {"--help"}, nullptr, 0, "Usage: stl2nff [--help | --version]\n", nullptr},
    {"help with an unreachable display", {"--help"}, unreachable_display, 0, "Usage: stl2nff", nullptr},
    {"version without a display", {"--version"}, nullptr, 0, "stl2nff " STL2NFF_PROJECT_VERSION "\n", nullptr},
    {"no arguments without a display", {}, nullptr, 1, "", "DISPLAY is not set"},
    {"a file name without a display", {"CUBE.STL"}, nullptr, 1, "", "DISPLAY is not set"},
    {"help among other arguments", {"--help", "x"}, nullptr, 1, "", "DISPLAY is not set"},
    {"no arguments with an unreachable display", {}, unreachable_display, 1, "", "DISPLAY=:1999 refused"},
    {"FreeGLUT's -display naming an unreachable server",
     {"-display", ":1999"},
     nullptr,
     1,
     "",
     "-display :1999 refused"},
};

void check_cases(const std::string& binary)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {binary};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome outcome = run_program(args, c.display);
        ASSERT_TRUE(outcome.code.has_value()) << "the program did not end (did it open a window?)";
        EXPECT_EQ(*outcome.code, c.code);
        if (c.out_starts[0] == '\0')
            EXPECT_EQ(outcome.out, "");
        else
            EXPECT_EQ(outcome.out.rfind(c.out_starts, 0), 0u) << outcome.out;
        if (c.err_holds == nullptr) {
            EXPECT_EQ(outcome.err, "");
            continue;
        }
        EXPECT_NE(outcome.err.find(c.err_holds), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("desktop session"), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("stl2nff-batch"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.rfind("stl2nff: ", 0), 0u) << outcome.err;
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "not exactly one line: " << outcome.err;
    }
}

TEST(startup_options, build_folder_program_answers_without_a_window)
{
    check_cases(STL2NFF_BINARY);
}

TEST(startup_options, installed_program_answers_without_a_window)
{
    check_cases(STL2NFF_INSTALLED_BINARY);
}

// The usage names the folder rule of the variant that prints it.
TEST(startup_options, usage_names_each_variants_folder)
{
    EXPECT_NE(run_program({STL2NFF_BINARY, "--help"}, nullptr).out.find("the folder that holds this executable"),
              std::string::npos);
    EXPECT_NE(run_program({STL2NFF_INSTALLED_BINARY, "--help"}, nullptr).out.find("the folder it was started from"),
              std::string::npos);
}

// The hook that holds every open on the FIFO named by STL2NFF_TEST_HOLD is
// in the build folder's program only: the installed one never reads the name.
TEST(startup_options, only_the_build_folder_program_has_the_test_hook)
{
    const std::string hook = "STL2NFF_TEST_HOLD";
    for (const auto& [binary, has_hook] :
         {std::pair{STL2NFF_BINARY, true}, std::pair{STL2NFF_INSTALLED_BINARY, false}}) {
        std::ifstream file(binary, std::ios::binary);
        ASSERT_TRUE(file) << binary;
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(hook) != std::string::npos, has_hook) << binary;
    }
}

}   // namespace
