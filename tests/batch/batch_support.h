// Test support for stl2nff-batch: running the program (optionally as an
// unprivileged user, or with a step of the test's own in the child) with its
// standard output and error collected, STL files of random or crafted
// values, in-process conversions, and NFF files read back.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "batch/cli/file_conversion.h"
#include "support/conversion.h"
#include "support/process_state.h"

namespace batch_test {

using namespace test_support;

struct BatchRun {
    int status = -1;   // the exit status, or 128 + the signal
    std::string out;
    std::string err;
};

inline std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// In a child process: becomes stl2nff-batch with arguments (status 127 when
// it cannot).
[[noreturn]] inline void exec_batch(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv = {const_cast<char*>(STL2NFF_BATCH)};
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// A child's exit status, or 128 plus the signal that ended it.
inline int exit_status(int wait_status)
{
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// Waits for the child and takes what it wrote to the two files, which go.
inline BatchRun collected_run(pid_t child, const std::string& out_path, const std::string& err_path)
{
    BatchRun run;
    int status = 0;
    waitpid(child, &status, 0);
    run.status = exit_status(status);
    run.out = file_text(out_path);
    run.err = file_text(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return run;
}

// The triangle (0,0,0), (1,0,0), (0,1,0) as a binary STL file.
inline std::string one_triangle()
{
    Triangle t;
    t.corners = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    return stl_bytes({t});
}

// Runs stl2nff-batch with arguments in folder; as user and group 65534 when
// unprivileged (status 77 when that user could not be taken on). Standard
// input is /dev/null, or a pipe that is given input and then closed.
inline BatchRun run_batch(const std::string& folder, const std::vector<std::string>& arguments,
                          bool unprivileged = false, const std::string* input = nullptr)
{
    std::string out_path = folder + "/.stdout";
    std::string err_path = folder + "/.stderr";
    int feed[2] = {-1, -1};
    if (input != nullptr && pipe(feed) != 0)
        return {};
    pid_t child = fork();
    if (child == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = input != nullptr ? feed[0] : open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || chdir(folder.c_str()) != 0)
            _exit(126);
        if (input != nullptr)
            close(feed[1]);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(77);
        exec_batch(arguments);
    }
    if (input != nullptr) {
        close(feed[0]);
        // In small pieces, so that the program sees a pipe's partial reads;
        // a program that stops reading early fails the write, not the test.
        IgnoredSignal no_broken_pipe_signal(SIGPIPE);
        for (size_t at = 0; at < input->size();) {
            ssize_t done = write(feed[1], input->data() + at, std::min<size_t>(4093, input->size() - at));
            if (done <= 0)
                break;
            at += static_cast<size_t>(done);
        }
        close(feed[1]);
    }
    return collected_run(child, out_path, err_path);
}

// stl2nff-batch started in folder, its standard output and error going to
// folder/.stdout and folder/.stderr, standard input from input (a
// descriptor, closed here) or /dev/null; setup runs in the child just before
// the program starts.
inline pid_t start_batch(
    const std::string& folder, const std::vector<std::string>& arguments, int input = -1,
    const std::function<void()>& setup = [] {})
{
    pid_t child = fork();
    if (child == 0) {
        int out = open((folder + "/.stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open((folder + "/.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = input >= 0 ? input : open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || chdir(folder.c_str()) != 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (int descriptor : {in, out, err})
            if (descriptor > 2)
                close(descriptor);
        setup();
        exec_batch(arguments);
    }
    if (input >= 0)
        close(input);
    return child;
}

inline BatchRun finish_batch(pid_t child, const std::string& folder)
{
    return collected_run(child, folder + "/.stdout", folder + "/.stderr");
}

// Runs stl2nff-batch in folder as run_batch() does (standard output and error
// collected, standard input /dev/null), with setup called in the child just
// before the program starts.
inline BatchRun run_with(const std::string& folder, const std::vector<std::string>& arguments,
                         const std::function<void()>& setup)
{
    return finish_batch(start_batch(folder, arguments, -1, setup), folder);
}

// Runs stl2nff-batch with input on a pipe as its standard input.
inline BatchRun run_batch_fed(const std::string& folder, const std::vector<std::string>& arguments,
                              const std::string& input)
{
    return run_batch(folder, arguments, false, &input);
}

// The names in a folder, the collected outputs left out.
inline std::vector<std::string> folder_names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name != ".stdout" && name != ".stderr")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The temporary files the program leaves in a folder (".NAME.XXXXXX"), the
// collected outputs left out.
inline std::vector<std::string> temporaries(const std::string& folder)
{
    std::vector<std::string> left;
    for (const std::string& name : folder_names(folder))
        if (name[0] == '.')
            left.push_back(name);
    return left;
}

inline float float_of_bits(uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, 4);
    return x;
}

// count triangles of random bit patterns (NaNs, infinities and subnormals
// among them) mixed with ordinary coordinates.
inline std::vector<Triangle> random_triangles(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> ordinary(-1000, 1000);
    std::vector<Triangle> triangles(count);
    for (Triangle& t : triangles) {
        for (auto& corner : t.corners) {
            for (float& value : corner) {
                switch (random() % 4) {
                case 0:
                    value = float_of_bits(static_cast<uint32_t>(random()));
                    break;
                case 1:
                    value = float_of_bits(static_cast<uint32_t>(random()) & 0x807FFFFF);   // subnormal or zero
                    break;
                default:
                    value = ordinary(random);
                }
            }
        }
        t.normal = {ordinary(random), ordinary(random), ordinary(random)};
    }
    return triangles;
}

// The same triangles with every NaN or infinite coordinate made finite (its
// exponent one step below), for the default mode, which refuses them.
inline std::vector<Triangle> finite_triangles(size_t count, uint32_t seed)
{
    std::vector<Triangle> triangles = random_triangles(count, seed);
    for (Triangle& t : triangles) {
        for (auto& corner : t.corners) {
            for (float& value : corner) {
                uint32_t bits;
                std::memcpy(&bits, &value, 4);
                if (!std::isfinite(value))
                    value = float_of_bits(bits & ~uint32_t{0x00800000});
            }
        }
    }
    return triangles;
}

// The batch converter in-process over bytes; the error text after a "!" on failure.
inline std::string convert_bytes(const std::string& bytes, const std::string& name, ConversionSettings settings,
                                 unsigned threads = 1)
{
    MemorySource source(bytes);
    StringSink sink;
    settings.threads = threads;
    std::string error;
    if (!batch_convert(source, name, sink, settings, &error))
        return "!" + error;
    return sink.text;
}

// With the defaults.
inline std::string convert_bytes(const std::string& bytes, const std::string& name, unsigned threads = 1)
{
    return convert_bytes(bytes, name, ConversionSettings{}, threads);
}

// As --as-window converts.
inline std::string window_bytes(const std::string& bytes, const std::string& name, unsigned threads = 1)
{
    return convert_bytes(bytes, name, window_settings(), threads);
}

// An NFF file's lines as a reader takes them: the object name, each vertex
// line's three texts and each polygon's three vertex numbers.
struct NffMesh {
    std::string name;
    std::vector<std::array<std::string, 3>> vertices;
    std::vector<std::array<int64_t, 3>> polygons;
    bool well_formed = false;
};

// An NFF file's lines without their CR LF; false when one has no CR LF.
inline bool nff_lines(const std::string& text, std::vector<std::string>* lines)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.back() != '\r')
            return false;
        line.pop_back();
        lines->push_back(line);
    }
    return true;
}

// An NFF file's object name, vertex lines and polygon lines, as far as they
// go: whole when every line has its CR LF and the two counts fit the lines.
struct NffSections {
    std::string name;
    std::vector<std::string> vertex_lines;
    std::vector<std::string> polygon_lines;
    bool whole = false;
};

inline NffSections nff_sections(const std::string& text)
{
    NffSections sections;
    std::vector<std::string> lines;
    if (!nff_lines(text, &lines) || lines.size() < 8)
        return sections;
    sections.name = lines[5];
    size_t vertices = std::stoull(lines[6]);
    if (lines.size() < 8 + vertices)
        return sections;
    sections.vertex_lines.assign(lines.begin() + 7, lines.begin() + 7 + static_cast<std::ptrdiff_t>(vertices));
    size_t polygons = std::stoull(lines[7 + vertices]);
    if (lines.size() != 8 + vertices + polygons)
        return sections;
    sections.polygon_lines.assign(lines.begin() + 8 + static_cast<std::ptrdiff_t>(vertices), lines.end());
    sections.whole = true;
    return sections;
}

inline NffMesh parse_nff(const std::string& text)
{
    NffMesh mesh;
    NffSections sections = nff_sections(text);
    mesh.name = sections.name;
    for (const std::string& line : sections.vertex_lines) {
        std::istringstream words(line);
        std::array<std::string, 3> v;
        words >> v[0] >> v[1] >> v[2];
        mesh.vertices.push_back(v);
    }
    if (!sections.whole)
        return mesh;
    for (const std::string& line : sections.polygon_lines) {
        std::istringstream words(line);
        int sides = 0;
        std::array<int64_t, 3> p{};
        words >> sides >> p[0] >> p[1] >> p[2];
        if (sides != 3)
            return mesh;
        mesh.polygons.push_back(p);
    }
    mesh.well_formed = true;
    return mesh;
}

// The corner texts of each triangle of a mesh whose vertex numbers start at
// base; empty when a number is out of range.
inline std::vector<std::array<std::string, 9>> triangle_texts(const NffMesh& mesh, int64_t base)
{
    std::vector<std::array<std::string, 9>> triangles;
    for (const auto& p : mesh.polygons) {
        std::array<std::string, 9> t;
        for (int k = 0; k < 3; ++k) {
            int64_t index = p[k] - base;
            if (index < 0 || index >= static_cast<int64_t>(mesh.vertices.size()))
                return {};
            for (int a = 0; a < 3; ++a)
                t[3 * k + a] = mesh.vertices[static_cast<size_t>(index)][a];
        }
        triangles.push_back(t);
    }
    return triangles;
}

// The windowed program's NFF bytes for an STL file through the runner.
inline std::string runner_nff(const std::string& stl_name, const std::string& bytes)
{
    ScratchFolder folder;
    folder.write(stl_name, bytes);
    RunResult run = convert(folder.path(), stl_name, "OUT.NFF");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    return folder.read("OUT.NFF");
}

}   // namespace batch_test
