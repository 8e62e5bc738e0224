// A 100,000-triangle conversion through the real runtime (the whole-program
// runner: start-up, dialogue, conversion, program end) against a plain loop
// that makes the system calls the conversion needs (one 4-byte pread per
// value, one write per item and one per line end) and one snprintf per number.
// The runner's own dialogue and start-up cost is measured with an empty STL
// file and taken off, so the ratio compares the conversions alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Both benchmarks and the closing report use this one count, so the two times in the ratio belong
// to meshes of the same size.
constexpr int triangle_count = 100000;

std::string scratch_folder()
{
    // Made once, at the first call; mkdtemp replaces the X characters in the string itself. That
    // first call must come before the fork in run_runner_seconds, or the child would create a
    // folder of its own; writing the mesh first sees to it.
    static std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "stl2nff-bench-XXXXXX").string();
        return std::string(mkdtemp(pattern.data()));
    }();
    return folder;
}

void write_mesh(const std::string& path, int count)
{
    // The fixed seed makes each call write the same bytes, so both benchmarks convert an identical
    // mesh.
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> coordinate(-100.0f, 100.0f);
    std::string bytes(80, ' ');
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    for (int t = 0; t < count; ++t) {
        for (int v = 0; v < 12; ++v) {
            float value = coordinate(random);
            bytes.append(reinterpret_cast<const char*>(&value), 4);
        }
        bytes.append(2, '\0');
    }
    // The temporary stream is closed at the end of this statement, so the whole file (84 + 50 *
    // count bytes, 5,000,084 for the full mesh) has left the stream's buffer before timing starts.
    std::ofstream(path, std::ios::binary) << bytes;
}

double run_runner_seconds(const std::string& stl_name)
{
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        // Sends the runner's standard output away, so that it does not mix with the benchmark's
        // table.
        dup2(null, 1);
        std::string folder = scratch_folder();
        execl(STL2NFF_BUILD_DIR "/stl2nff_runner", "stl2nff_runner", "--cwd", folder.c_str(), "--line",
              stl_name.c_str(), "--line", "OUT.NFF", "--end-key", static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves the parent's exit handlers and its copied
        // output buffers alone, which exit would run and flush a second time.
        _exit(127);
    }
    int status = 0;
    // Waiting for the child's end puts its whole life, from fork to exit, into the measured time.
    waitpid(pid, &status, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same system calls as the conversion, with snprintf for every number.
void plain_conversion(const std::string& in_path, const std::string& out_path)
{
    int in = open(in_path.c_str(), O_RDWR);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char text[64];
    auto item = [&](const char* bytes, size_t n) { benchmark::DoNotOptimize(write(out, bytes, n)); };
    auto line_end = [&] { item("\r\n", 2); };
    int32_t count = 0;
    benchmark::DoNotOptimize(pread(in, &count, 4, 80));
    for (const char* header : {"nff title", "version 2.0", "viewpos", "viewdir", " ", "OBJECT"}) {
        item(header, std::strlen(header));
        line_end();
    }
    // Corners are not shared between triangles, so the vertex count is three times the triangle
    // count. The space in the format keeps a column for the sign.
    int n = std::snprintf(text, sizeof text, "% i", 3 * count);
    item(text, static_cast<size_t>(n));
    line_end();
    off_t position = 84;
    // Each triangle costs 12 reads and 18 writes here (nine numbers, six spaces, three line ends)
    // and 7 writes in the second loop: 37 calls, or 3.7 million for the full mesh. Merging any of
    // them would make the yardstick too fast.
    for (int t = 0; t < count; ++t) {
        float values[12];
        for (float& value : values) {
            benchmark::DoNotOptimize(pread(in, &value, 4, position));
            position += 4;
        }
        // Steps over the two bytes that close a record: 12 * 4 + 2 = 50.
        position += 2;
        // Starts at 1 because values 0 to 2 hold the normal, which is read but not written.
        for (int corner = 1; corner <= 3; ++corner) {
            for (int axis = 0; axis < 3; ++axis) {
                n = std::snprintf(text, sizeof text, "% .6E", static_cast<double>(values[3 * corner + axis]));
                item(text, static_cast<size_t>(n));
                if (axis < 2)
                    item(" ", 1);
            }
            line_end();
        }
    }
    benchmark::DoNotOptimize(pread(in, &count, 4, 80));
    n = std::snprintf(text, sizeof text, "% i", count);
    item(text, static_cast<size_t>(n));
    line_end();
    for (int t = 0; t < count; ++t) {
        item("3 ", 2);
        for (int k = 1; k <= 3; ++k) {
            // Vertex numbers count from 1 in the order written above: triangle 0 has 1, 2, 3 and
            // triangle 4 has 13, 14, 15.
            n = std::snprintf(text, sizeof text, "% .15E", static_cast<double>(3 * t + k));
            item(text, static_cast<size_t>(n));
            if (k < 3)
                item(" ", 1);
        }
        line_end();
    }
    close(in);
    close(out);
}

// Each benchmark leaves the time of its last iteration here for main; 0 means that it has not run.
double runtime_seconds = 0;
double plain_seconds = 0;

void BM_RuntimeConversion(benchmark::State& state)
{
    write_mesh(scratch_folder() + "/MESH.STL", triangle_count);
    std::ofstream(scratch_folder() + "/EMPTY.STL").flush();
    for (auto _ : state) {
        double empty = run_runner_seconds("EMPTY.STL");
        double full = run_runner_seconds("MESH.STL");
        // A full run of 0.9 s and an empty one of 0.2 s count as 0.7 s of conversion. Both are
        // timed anew in each iteration, under much the same load.
        runtime_seconds = full - empty;
        state.SetIterationTime(runtime_seconds);
    }
    state.counters["triangles"] = triangle_count;
}

void BM_PlainLoop(benchmark::State& state)
{
    write_mesh(scratch_folder() + "/MESH.STL", triangle_count);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        plain_conversion(scratch_folder() + "/MESH.STL", scratch_folder() + "/PLAIN.NFF");
        plain_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(plain_seconds);
    }
    state.counters["triangles"] = triangle_count;
}

// UseManualTime makes the library report the values given to SetIterationTime; without it the
// subtraction of the empty run would be lost.
BENCHMARK(BM_PlainLoop)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuntimeConversion)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}   // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A benchmark filter on the command line can leave one of the two out; then there is no ratio
    // to print.
    if (plain_seconds > 0 && runtime_seconds > 0)
        std::printf("conversion of %d triangles: runtime %.3f s, plain loop %.3f s, ratio %.2fx (aim: at most 1.3x)\n",
                    triangle_count, runtime_seconds, plain_seconds, runtime_seconds / plain_seconds);
    std::filesystem::remove_all(scratch_folder());
    return 0;
}
