// Test support for the file statements: strings made by hand, a temporary
// folder per test with helpers to make and read files, and a child process
// that runs as an unprivileged user so that permission bits refuse access.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <string>

#include "core/errors.h"
#include "files/file_numbers.h"
#include "files/os_file.h"
#include "strings/string_store.h"

namespace files_test {

// StringDesc views over bytes the test keeps alive.
class Texts {
public:
    StringDesc* operator()(const std::string& bytes)
    {
        held_.push_back(Held{bytes, StringDesc{}});
        Held& held = held_.back();
        held.desc.chars = reinterpret_cast<uint8_t*>(held.bytes.data());
        held.desc.len = static_cast<int32_t>(held.bytes.size());
        held.desc.is_readonly = 1;
        return &held.desc;
    }

private:
    struct Held {
        std::string bytes;
        StringDesc desc;
    };
    std::list<Held> held_;
};

inline void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path)
{
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

// A fresh temporary folder (reachable by any user), clean file tables and no
// pending error for every test; the working directory is the folder.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        errors_reset();
        file_numbers_reset();
        char pattern[] = "/tmp/files_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        chmod(folder.c_str(), 0777);
        previous_directory = std::filesystem::current_path();
        std::filesystem::current_path(folder);
    }
    void TearDown() override
    {
        file_numbers_reset();
        errors_reset();
        std::filesystem::current_path(previous_directory);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string path(const std::string& name) const { return folder + "/" + name; }

    // The number of the error the statements raised, cleared for the next step.
    uint32_t take_error()
    {
        auto error = static_cast<uint32_t>(error_number(pending_error.load()));
        errors_reset();
        return error;
    }

    Texts text;
    std::string folder;
    std::filesystem::path previous_directory;
};

// Runs body in a child process under user and group 65534, where permission
// bits refuse access even when the tests run as root. Returns the child's
// exit code (body's result), or 77 when the user could not be taken on.
inline int run_unprivileged(const std::function<int()>& body)
{
    pid_t child = fork();
    if (child < 0)
        return 77;
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(77);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

}   // namespace files_test
