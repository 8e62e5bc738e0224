// Test support for whole conversions: STL files made from triangles, the
// runner started in a scratch folder, and what it printed (boxes, page rows).
#pragma once

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace test_support {

struct Triangle {
    std::array<float, 3> normal{};
    std::array<std::array<float, 3>, 3> corners{};
};

// A triangle facing +z with the given corners.
inline Triangle triangle(std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c)
{
    Triangle t;
    t.normal = {0, 0, 1};
    t.corners = {a, b, c};
    return t;
}

// A binary STL file's bytes: an 80-byte header, the count, then 50-byte records.
inline std::string stl_bytes(const std::vector<Triangle>& triangles, int32_t count_field,
                             const std::string& header = "test mesh")
{
    std::string bytes(80, '\0');
    std::memcpy(bytes.data(), header.data(), std::min<size_t>(header.size(), 80));
    bytes.append(reinterpret_cast<const char*>(&count_field), 4);
    for (const Triangle& t : triangles) {
        bytes.append(reinterpret_cast<const char*>(t.normal.data()), 12);
        for (const auto& corner : t.corners)
            bytes.append(reinterpret_cast<const char*>(corner.data()), 12);
        bytes.append(2, '\0');
    }
    return bytes;
}

inline std::string stl_bytes(const std::vector<Triangle>& triangles)
{
    return stl_bytes(triangles, static_cast<int32_t>(triangles.size()));
}

// A folder of its own under the system's temporary folder, removed afterwards.
// When none can be made the constructor throws, which fails the test at once:
// a test never goes on with a path that names the working folder or "/".
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "stl2nff-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            int error = errno;
            throw std::runtime_error("no scratch folder can be made as " + pattern + ": " + std::strerror(error));
        }
        path_ = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(file(name), std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const
    {
        std::ifstream in(file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

    // True once the file holds exactly these bytes, within timeout_ms.
    bool wait_for(const std::string& name, const std::string& bytes, int timeout_ms = 10000) const
    {
        int64_t end = now_ms() + timeout_ms;
        while (now_ms() < end) {
            if (exists(name) && read(name) == bytes)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    std::string path_;
};

// What one run of the whole program printed.
struct RunResult {
    int exit_code = -1;
    std::vector<std::string> boxes;   // "caption|text" with line feeds as \n
    std::vector<std::string> rows;    // the 25 rows of the text page, trailing blanks removed
    int cursor_row = 0;
    int cursor_col = 0;
    std::string output;
};

inline RunResult parse_run_output(const std::string& output)
{
    RunResult result;
    result.output = output;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("box ", 0) == 0)
            result.boxes.push_back(line.substr(4));
        else if (line.rfind("row ", 0) == 0)
            result.rows.push_back(line.size() > 7 ? line.substr(7) : std::string());
        else if (line.rfind("cursor ", 0) == 0)
            std::sscanf(line.c_str(), "cursor %d %d", &result.cursor_row, &result.cursor_col);
    }
    return result;
}

// Runs the runner with the arguments in the folder and collects its output.
inline RunResult run_program(const std::string& folder, const std::vector<std::string>& script)
{
    std::vector<std::string> args = {STL2NFF_RUNNER, "--cwd", folder};
    args.insert(args.end(), script.begin(), script.end());
    ChildProcess runner(args, {}, {}, true);
    RunResult result = parse_run_output(runner.read_output());
    result.exit_code = runner.wait_exit(60000).value_or(-1);
    return result;
}

// The usual dialogue: both names typed, then a key at the closing prompt.
inline RunResult convert(const std::string& folder, const std::string& stl_name, const std::string& nff_name,
                         const std::vector<std::string>& answers = {})
{
    std::vector<std::string> script;
    for (const std::string& answer : answers) {
        script.push_back("--answer");
        script.push_back(answer);
    }
    script.insert(script.end(), {"--line", stl_name, "--line", nff_name, "--end-key"});
    return run_program(folder, script);
}

// The five fixed lines every NFF file starts with (default contact address).
inline std::string nff_header()
{
    return "nff  // Tobin Farrel software      :  STL to Neutral (NFF) Polygon Utility\r\n"
           "version 2.0\r\n"
           "viewpos 0.000 0.000 0.000\r\n"
           "viewdir 0.000 0.000 1.000\r\n"
           " \r\n";
}

// Lines joined with CR LF after each.
inline std::string crlf_lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// CUBE.STL of one triangle, and the NFF file its conversion writes.
inline std::string one_triangle_stl()
{
    Triangle t;
    t.corners = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    return stl_bytes({t});
}

inline std::string one_triangle_nff()
{
    return nff_header() + crlf_lines({"CUBE", "3", "0 0 0", "1 0 0", "0 1 0", "1", "3 1 2 3"});
}

}   // namespace test_support
