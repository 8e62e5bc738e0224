// The file statements against bare host calls of the same sizes: 4-byte
// file_get reads at explicit positions beside pread, and short file_print
// items beside pwrite. Nothing is converted; only the layer is measured.
// BENCH_FILES_ITERATIONS=N runs each benchmark exactly N times (for counting
// system calls with strace -c -f).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "core/errors.h"
#include "files/file_numbers.h"
#include "files/text_output.h"
#include "files/transfer.h"

namespace {

constexpr int64_t input_size = 1 << 20;
constexpr int64_t stride = 50;               // an STL triangle record
constexpr int64_t output_limit = 16 << 20;   // writes start again at 0 beyond this
constexpr char item[] = "-0.1234567";        // a short number text

// Owns the scratch folder: the constructor fills the input file, and the destructor deletes the
// folder with all in it, so the object must outlive the benchmarks.
struct Folder {
    std::string path;
    std::string input;
    std::string output;
    Folder()
    {
        char pattern[] = "/tmp/bench_files.XXXXXX";
        path = mkdtemp(pattern);
        input = path + "/input.stl";
        output = path + "/output.nff";
        std::vector<char> bytes(input_size);
        for (int64_t i = 0; i < input_size; ++i)
            bytes[i] = static_cast<char>(i * 7);
        int descriptor = open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (write(descriptor, bytes.data(), bytes.size()) != input_size)
            std::abort();
        close(descriptor);
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

// Borrowed from main, which sets it before any benchmark runs.
Folder* folder;

// The description points into the string's own buffer, so the string must stay alive and unchanged
// while the description is in use.
StringDesc name_of(std::string& path)
{
    StringDesc name{};
    name.chars = reinterpret_cast<uint8_t*>(path.data());
    name.len = static_cast<int32_t>(path.size());
    return name;
}

// The 1-based positions read by both read benchmarks, in the same order.
int64_t next_position(int64_t position)
{
    position += stride;
    // Goes back to the start well before the end, so each 4-byte read lies inside the file. From
    // 85 the positions rise by 50 to 1,048,435; the next, 1,048,485, exceeds 1,048,476 and becomes
    // 85 again.
    return position > input_size - 100 ? 85 : position;
}

void file_get_4_bytes(benchmark::State& state)
{
    StringDesc name = name_of(folder->input);
    file_open(&name, 2, 0, 0, 12, 0, false);
    float value = 0;
    TransferDesc descriptor;
    // Filled once, outside the loop, so that only file_get itself is timed.
    transfer_desc_fill(&value, 4, &descriptor);
    int64_t position = 85;
    for (auto _ : state) {
        file_get(12, position, &descriptor, true);
        benchmark::DoNotOptimize(value);
        position = next_position(position);
    }
    // Looked at once after the loop, which keeps the check out of the timing; an error raised on
    // the way still voids the result instead of passing as a fast run.
    if (pending_error != ErrorCode::none)
        state.SkipWithError("file_get raised an error");
    file_close(12, true);
}

void pread_4_bytes(benchmark::State& state)
{
    int descriptor = open(folder->input.c_str(), O_RDWR);
    float value = 0;
    int64_t position = 85;
    for (auto _ : state) {
        // Positions count from 1 and pread offsets from 0, so both read benchmarks touch the same
        // bytes.
        if (pread(descriptor, &value, 4, position - 1) != 4)
            std::memset(&value, 0, 4);
        benchmark::DoNotOptimize(value);
        position = next_position(position);
    }
    close(descriptor);
}

void file_print_short_item(benchmark::State& state)
{
    StringDesc name = name_of(folder->output);
    file_open(&name, 4, 3, 0, 13, 0, false);
    std::string bytes = item;
    StringDesc text = name_of(bytes);
    int32_t record = file_number_record(13);
    for (auto _ : state) {
        file_print(13, &text, false, false, false);
        // Returns to the start beyond the limit, so the file stays near 16 MiB however many
        // iterations the library chooses. The position query is part of the measured time in every
        // iteration.
        if (os_file_position(record) > output_limit)
            os_file_seek(record, 0);
    }
    if (pending_error != ErrorCode::none)
        state.SkipWithError("file_print raised an error");
    file_close(13, true);
}

void pwrite_short_item(benchmark::State& state)
{
    int descriptor = open(folder->output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int64_t length = std::strlen(item);
    int64_t position = 0;
    for (auto _ : state) {
        if (pwrite(descriptor, item, length, position) == length)
            position += length;
        // The position is kept here by hand, so going back costs no system call. With 10 bytes an
        // item, that happens after 1,677,722 items, at 16,777,220.
        if (position > output_limit)
            position = 0;
    }
    close(descriptor);
}

void register_all()
{
    // Without the variable the library picks the iteration counts itself, and totals of system
    // calls could not be compared between runs.
    const char* fixed = std::getenv("BENCH_FILES_ITERATIONS");
    for (auto [label, fn] :
         {std::pair{"file_get_4_bytes", &file_get_4_bytes}, std::pair{"pread_4_bytes", &pread_4_bytes},
          std::pair{"file_print_short_item", &file_print_short_item},
          std::pair{"pwrite_short_item", &pwrite_short_item}}) {
        auto* benchmark = benchmark::RegisterBenchmark(label, fn);
        if (fixed != nullptr)
            benchmark->Iterations(std::atoll(fixed));
    }
}

}   // namespace

int main(int argc, char** argv)
{
    text_output_init();
    // A local of main, so the folder is removed only after run_with_ratios has returned.
    Folder scratch;
    folder = &scratch;
    register_all();
    // These names repeat the labels given in register_all; rename them together.
    return run_with_ratios(
        argc, argv, {{"file_get_4_bytes", "pread_4_bytes"}, {"file_print_short_item", "pwrite_short_item"}}, 1.2);
}
