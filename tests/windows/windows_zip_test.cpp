// The zip check (packaging/windows/check_zip.sh) against the zip the Windows
// build made, unpacked: it passes the zip as it is and fails it when
// stl2nff.exe is a console program, README.txt is the Linux README, or a
// sample STL file is missing or not the mesh it claims.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/conversion.h"

namespace {

using namespace test_support;

// The zip beside the Windows program: package/stl2nff-VERSION-win64.zip.
std::string windows_zip()
{
    const char* program = std::getenv("STL2NFF_WINDOWS_PROGRAM");
    if (program == nullptr || program[0] == '\0')
        return {};
    return (std::filesystem::path(program).parent_path() / "package" / ("stl2nff-" STL2NFF_VERSION "-win64.zip"))
        .string();
}

int check(const std::string& folder)
{
    std::string command = "'" STL2NFF_SOURCE_DIR "/packaging/windows/check_zip.sh' '" + folder + "' >/dev/null";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(windows_zip, the_check_fails_a_console_stl2nff_exe_the_linux_readme_and_missing_samples)
{
    const std::string zip = windows_zip();
    if (zip.empty() || !std::filesystem::exists(zip))
        GTEST_SKIP() << "no Windows zip beside STL2NFF_WINDOWS_PROGRAM";
    struct Case {
        const char* name;
        const char* replaced;      // the file of the zip replaced
        std::string replacement;   // by this file, or removed when empty
        int status;
    };
    const Case cases[] = {
        {"the zip as it is", nullptr, "", 0},
        {"a console program as stl2nff.exe", "stl2nff.exe", "stl2nff-batch.exe", 1},
        {"the Linux README", "README.txt", STL2NFF_SOURCE_DIR "/README.md", 1},
        {"no CUBE.STL", "CUBE.STL", "", 1},
        {"a TORUS.STL of 12 triangles", "TORUS.STL", "CUBE.STL", 1},
        {"a binary file as ASCII.STL", "ASCII.STL", "CUBE.STL", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        ASSERT_EQ(std::system(("unzip -q '" + zip + "' -d '" + scratch.path() + "'").c_str()), 0);
        const std::string top = scratch.file("stl2nff-" STL2NFF_VERSION "-win64");
        if (c.replaced != nullptr && c.replacement.empty()) {
            std::filesystem::remove(top + "/" + c.replaced);
        } else if (c.replaced != nullptr) {
            std::string source = c.replacement[0] == '/' ? c.replacement : top + "/" + c.replacement;
            std::filesystem::copy_file(source, top + "/" + c.replaced,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        EXPECT_EQ(check(top), c.status);
    }
}

}   // namespace
