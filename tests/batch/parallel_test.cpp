// Conversions on several threads: the same bytes written into an output
// file, a pipe and a named pipe, and made on one thread; a full disk and
// SIGTERM while a file is written; the ASCII text split among
// threads with messages naming the exact line; a reader of records that
// ends early; the ring's threads sharing one or two processors, with a sink
// that fails part way; a thread held up while it reads its block.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "batch/input/stl_input.h"
#include "batch_support.h"

namespace {

using namespace batch_test;

// The ASCII twin of binary triangles, every number printed with format.
std::string ascii_twin(const std::vector<Triangle>& triangles, const char* format)
{
    std::string text = "solid twin\n";
    char number[64];
    auto three = [&](const std::array<float, 3>& v) {
        for (float x : v) {
            std::snprintf(number, sizeof number, format, static_cast<double>(x));
            text += ' ';
            text += number;
        }
        text += '\n';
    };
    for (const Triangle& t : triangles) {
        text += "  facet normal";
        three(t.normal);
        text += "    outer loop\n";
        for (const auto& corner : t.corners) {
            text += "      vertex";
            three(corner);
        }
        text += "    endloop\n  endfacet\n";
    }
    return text + "endsolid twin\n";
}

// Ordinary finite coordinates, as a mesh has them.
std::vector<Triangle> ordinary_triangles(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-500, 500);
    std::vector<Triangle> triangles(count);
    for (Triangle& t : triangles) {
        t.normal = {value(random), value(random), value(random)};
        for (auto& corner : t.corners)
            corner = {value(random), value(random), value(random)};
    }
    return triangles;
}

// stl2nff-batch writing to a pipe as its standard output; what came through it.
std::string through_a_pipe(const std::string& folder, const std::vector<std::string>& arguments, int* status)
{
    int output[2];
    if (pipe(output) != 0)
        return "!pipe";
    pid_t child = fork();
    if (child == 0) {
        dup2(output[1], 1);
        close(output[0]);
        close(output[1]);
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        exec_batch(arguments);
    }
    close(output[1]);
    std::string bytes;
    char buffer[1 << 16];
    for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<size_t>(n));
    close(output[0]);
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    *status = exit_status(wait_status);
    return bytes;
}

TEST(batch_parallel, same_bytes_into_files_and_pipes_and_on_one_thread)
{
    std::vector<Triangle> ordinary = ordinary_triangles(24000, 22);   // enough blocks for three threads
    const std::pair<const char*, std::string> inputs[] = {
        {"binary, random bit patterns", stl_bytes(finite_triangles(30011, 21))},
        {"binary, ordinary values", stl_bytes(ordinary)},
        {"ASCII, %e", ascii_twin(ordinary, "%e")},
        {"ASCII, %.9g", ascii_twin(ordinary, "%.9g")},
    };
    ConversionSettings one_based;
    one_based.one_based = true;
    const std::pair<std::vector<std::string>, ConversionSettings> runs[] = {
        {{}, ConversionSettings{}},
        {{"-j", "1"}, ConversionSettings{}},
        {{"-j", "3"}, ConversionSettings{}},
        {{"--one-based", "-j", "5"}, one_based},
        {{"--as-window", "-j", "4"}, window_settings()},
    };
    for (const auto& [what, bytes] : inputs) {
        ScratchFolder folder;
        folder.write("IN.STL", bytes);
        ASSERT_EQ(mkfifo(folder.file("FIFO.NFF").c_str(), 0600), 0);
        for (const auto& [options, settings] : runs) {
            std::string wanted = convert_bytes(bytes, "IN.STL", settings, 1);
            ASSERT_EQ(wanted.substr(0, 3), "nff") << what << ": " << wanted.substr(0, 200);
            std::string shown = std::string(what) + (options.empty() ? "" : " " + options[0] + " " + options.back());
            std::vector<std::string> to_file = options;
            to_file.insert(to_file.end(), {"IN.STL", "OUT.NFF"});
            BatchRun run = run_batch(folder.path(), to_file);
            EXPECT_EQ(run.status, 0) << shown << "\n" << run.err;
            EXPECT_TRUE(folder.read("OUT.NFF") == wanted) << shown << " into a file";
            // A pipe on standard output, and a named pipe as the output.
            std::vector<std::string> to_pipe = options;
            to_pipe.insert(to_pipe.end(), {"IN.STL", "-"});
            int status = -1;
            EXPECT_TRUE(through_a_pipe(folder.path(), to_pipe, &status) == wanted) << shown << " into a pipe";
            EXPECT_EQ(status, 0) << shown;
            std::string from_fifo;
            std::thread reader([&] { from_fifo = file_text(folder.file("FIFO.NFF")); });
            std::vector<std::string> to_fifo = options;
            to_fifo.insert(to_fifo.end(), {"IN.STL", "FIFO.NFF"});
            run = run_batch(folder.path(), to_fifo);
            reader.join();
            EXPECT_EQ(run.status, 0) << shown << "\n" << run.err;
            EXPECT_TRUE(from_fifo == wanted) << shown << " into a named pipe";
        }
    }
}

TEST(batch_parallel, full_disk_while_a_file_is_written)
{
    // Disks too small for the file (binary, and ASCII through its spool),
    // and one with room for the file and little more.
    std::vector<Triangle> triangles = ordinary_triangles(40000, 24);
    std::string binary = stl_bytes(triangles);
    std::string ascii = ascii_twin(triangles, "%e");
    size_t nff_size = convert_bytes(binary, "IN.STL").size();
    struct Case {
        const char* what;
        const std::string* bytes;
        std::string disk_size;
        bool fits;
    };
    const Case cases[] = {
        {"binary, a disk of 1 MiB", &binary, "1m", false},
        {"binary, a disk of half the file", &binary, std::to_string(nff_size / 2), false},
        {"ASCII, a disk of 1 MiB", &ascii, "1m", false},
        {"binary, room for the file alone", &binary, std::to_string(nff_size + (256 << 10)), true},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        std::string disk = folder.file("disk");
        ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, ("size=" + c.disk_size).c_str()) != 0)
            GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
        folder.write("IN.STL", *c.bytes);
        folder.write("disk/OUT.NFF", "old contents");
        BatchRun run = run_batch(folder.path(), {"-j", "4", "IN.STL", "disk/OUT.NFF"});
        std::vector<std::string> left = folder_names(disk);
        std::string kept = folder.read("disk/OUT.NFF");
        umount(disk.c_str());
        EXPECT_EQ(left, std::vector<std::string>{"OUT.NFF"}) << c.what << ": no temporary file";
        if (c.fits) {
            EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
            EXPECT_TRUE(kept == convert_bytes(*c.bytes, "IN.STL")) << c.what;
            continue;
        }
        EXPECT_EQ(run.status, 1) << c.what << " (a signal gives 128 + its number)";
        EXPECT_EQ(run.err, "stl2nff-batch: disk/OUT.NFF: No space left on device\n") << c.what;
        EXPECT_EQ(kept, "old contents") << c.what;
    }
}

TEST(batch_parallel, sigterm_while_a_file_is_written)
{
    ScratchFolder folder;
    const int32_t count = 16000000;   // zeros, sparse on the disk
    std::ofstream(folder.file("HUGE.STL"), std::ios::binary) << stl_bytes({}, count);
    ASSERT_EQ(truncate(folder.file("HUGE.STL").c_str(), static_cast<off_t>(84 + 50 * int64_t{count})), 0);
    folder.write("OUT.NFF", "old contents");
    ChildProcess child({STL2NFF_BATCH, "-j", "4", "HUGE.STL", "OUT.NFF"}, folder.path());
    bool writing = false;
    for (int i = 0; i < 5000 && !writing; ++i) {
        for (const std::string& name : folder_names(folder.path()))
            writing = writing || (name.rfind(".OUT.NFF.", 0) == 0 && std::filesystem::file_size(folder.file(name)) > 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(writing);
    kill(child.pid(), SIGTERM);
    EXPECT_EQ(child.wait_exit(10000), 128 + SIGTERM);
    EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"HUGE.STL", "OUT.NFF"}));
    EXPECT_EQ(folder.read("OUT.NFF"), "old contents");
}

TEST(batch_parallel, ascii_messages_name_the_exact_line_on_any_threads)
{
    // A large file (many chunks) broken at one facet deep inside, in ways
    // that do and do not keep the facet layout the chunks are cut by.
    std::vector<Triangle> triangles = ordinary_triangles(30000, 25);
    const std::string text = ascii_twin(triangles, "%.8e");   // nine digits: the same floats back
    // Facet f's "facet normal" line is line 2 + 7 f.
    auto facet_start = [&](size_t f) {
        size_t at = 0;
        for (size_t line = 1; line < 2 + 7 * f; ++line)
            at = text.find('\n', at) + 1;
        return at;
    };
    struct Case {
        const char* what;
        size_t facet;
        size_t line_in_facet;      // 0: the facet line
        std::string replacement;   // for that whole line
        std::string error;
    };
    const Case cases[] = {
        {"a bad number", 21000, 3, "vertex 1 2 x", "not a number: 'x'"},
        {"a number out of range", 9000, 2, "vertex 1 1e39 2", "a number beyond single precision's range: '1e39'"},
        {"a missing endfacet", 17000, 6, "", "expected 'endfacet', found 'facet'"},
        {"a facet inside a loop", 25000, 4, "facet normal 0 0 1", "expected 'vertex' or 'endloop', found 'facet'"},
        {"a line too long", 12000, 1, std::string(2 << 20, 'o'), "line too long"},
    };
    for (const Case& c : cases) {
        size_t at = facet_start(c.facet);
        for (size_t k = 0; k < c.line_in_facet; ++k)
            at = text.find('\n', at) + 1;
        size_t end = text.find('\n', at);
        std::string broken =
            text.substr(0, at) + c.replacement + (c.replacement.empty() ? "" : "\n") + text.substr(end + 1);
        // An emptied line is dropped: the error is on the line after it.
        size_t line = 2 + 7 * c.facet + c.line_in_facet;
        std::string expected = "line " + std::to_string(line) + ": " + c.error;
        for (unsigned threads : {1u, 3u, 8u}) {
            // The strict reading names what the file is not, ending with the ASCII finding.
            std::string strict = convert_bytes(broken, "IN.STL", threads);
            EXPECT_EQ(strict.substr(0, 13), "!not binary: ") << c.what << ", " << threads << " threads";
            EXPECT_EQ(strict.substr(strict.size() - std::min(strict.size(), expected.size())), expected)
                << c.what << ", " << threads << " threads: " << strict;
            EXPECT_EQ(convert_bytes(broken, "IN.STL", window_settings(), threads), "!" + expected)
                << c.what << ", " << threads << " threads";
        }
    }
    // And the whole file, on any threads, as its binary twin.
    std::string twin = convert_bytes(stl_bytes(triangles), "IN.STL");
    for (unsigned threads : {1u, 3u, 8u})
        EXPECT_TRUE(convert_bytes(text, "IN.STL", threads) == twin) << threads << " threads";
}

// Records in order from a reader that gives fewer than it promised, or fails
// where it would: zero records up to its end.
class EndingReader : public RecordReader {
public:
    EndingReader(size_t gives, bool fails) : left_(gives), fails_(fails) {}
    size_t next(std::vector<char>& records, size_t max, std::string* error) override
    {
        if (fails_ && left_ < max) {
            *error = "Input/output error";
            failed_ = true;
            return 0;
        }
        size_t n = std::min(max, left_);
        records.resize(records.size() + n * 50, 0);
        left_ -= n;
        offset_ += n * 50;
        return n;
    }
    bool failed() const override { return failed_; }
    uint64_t offset() const override { return offset_; }

private:
    size_t left_;
    bool fails_;
    bool failed_ = false;
    uint64_t offset_ = 84;
};

TEST(batch_parallel, a_reader_that_ends_early_fails_the_file_on_every_path)
{
    // On one thread, on the ring, and merged on one thread or several: the records a reader owes are
    // missed the same way everywhere.
    struct Case {
        const char* what;
        unsigned threads;
        bool merge;
    };
    const Case cases[] = {
        {"one thread", 1, false},
        {"ring", 4, false},
        {"merged on one thread", 1, true},
        {"merged on four threads", 4, true},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        for (bool fails : {false, true}) {
            std::string shown = std::string(c.what) + (fails ? ", failing" : ", short");
            ConversionSettings settings;
            settings.threads = c.threads;
            settings.merge = c.merge;
            EndingReader reader(2500, fails);
            MemorySource unused(std::string_view{});
            StringSink sink;
            std::string error;
            EXPECT_FALSE(batch_convert_records({unused, 3000, &reader}, "IN.STL", sink, settings, &error)) << shown;
            EXPECT_EQ(error, fails ? "Input/output error" : "the file changed while it was converted") << shown;
        }
    }
}

// Keeps the calling thread, and every thread it starts, on the first
// processors it may run on; restored when dropped.
class PinnedProcessors {
public:
    explicit PinnedProcessors(int processors)
    {
        sched_getaffinity(0, sizeof saved_, &saved_);
        cpu_set_t pinned;
        CPU_ZERO(&pinned);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < processors; ++cpu)
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &pinned);
                ++taken;
            }
        sched_setaffinity(0, sizeof pinned, &pinned);
    }
    ~PinnedProcessors() { sched_setaffinity(0, sizeof saved_, &saved_); }
    PinnedProcessors(const PinnedProcessors&) = delete;
    PinnedProcessors& operator=(const PinnedProcessors&) = delete;

private:
    cpu_set_t saved_;
};

// Takes writes until its limit of calls, then fails every later one.
struct FailingSink : ByteSink {
    explicit FailingSink(int writes) : left(writes) {}
    bool write(const char* bytes, size_t count, std::string* error) override
    {
        if (left-- <= 0) {
            *error = "No space left on device";
            return false;
        }
        text.append(bytes, count);
        return true;
    }
    int left;
    std::string text;
};

TEST(batch_parallel, threads_sharing_few_processors_write_in_order_and_stop_at_a_failed_write)
{
    // Many threads on one or two processors: whichever thread finishes the
    // next block writes, so the file is done and in order however they are
    // scheduled; a write that fails on any of them fails the file, and no
    // block is written after it.
    std::vector<Triangle> ordinary = ordinary_triangles(40000, 31);
    const std::string binary = stl_bytes(ordinary);
    const std::string ascii = ascii_twin(ordinary, "%e");
    ConversionSettings merged;
    merged.merge = true;
    struct Case {
        const char* what;
        const std::string* bytes;
        ConversionSettings settings;
    };
    const Case cases[] = {
        {"binary", &binary, ConversionSettings{}},
        {"ASCII, read in turn", &ascii, ConversionSettings{}},
        {"binary, merged", &binary, merged},
    };
    for (const Case& c : cases) {
        const std::string wanted = convert_bytes(*c.bytes, "IN.STL", c.settings, 1);
        ASSERT_EQ(wanted.substr(0, 3), "nff") << c.what;
        for (int processors : {1, 2}) {
            PinnedProcessors pinned(processors);
            std::string shown = std::string(c.what) + ", " + std::to_string(processors) + " processors";
            EXPECT_TRUE(convert_bytes(*c.bytes, "IN.STL", c.settings, 12) == wanted) << shown;
            for (int writes : {0, 1, 37}) {
                MemorySource source(*c.bytes);
                FailingSink sink(writes);
                ConversionSettings settings = c.settings;
                settings.threads = 12;
                std::string error;
                EXPECT_FALSE(batch_convert(source, "IN.STL", sink, settings, &error)) << shown << ", " << writes;
                EXPECT_EQ(error, "No space left on device") << shown << ", " << writes;
                EXPECT_TRUE(wanted.compare(0, sink.text.size(), sink.text) == 0)
                    << shown << ", " << writes << ": the bytes before the failure are the file's first";
            }
        }
    }
}

// Reads as a MemorySource does, but its first read at one offset waits
// first, as a thread taken off its processor for a while would.
struct StallingSource : ByteSource {
    StallingSource(const std::string& bytes, uint64_t offset) : inner(bytes), stalled_at(offset) {}
    uint64_t size() const override { return inner.size(); }
    bool read(uint64_t offset, void* out, size_t count, std::string* error) override
    {
        if (offset == stalled_at && !stalled.exchange(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return inner.read(offset, out, count, error);
    }
    MemorySource inner;
    uint64_t stalled_at;
    std::atomic<bool> stalled{false};
};

TEST(batch_parallel, a_block_whose_thread_is_held_up_is_written_in_its_place)
{
    // While one thread waits in the read of its block, the others go on and
    // one of them formats that block again: the bytes are those of one
    // thread, or its failure, whoever finishes the block first.
    std::vector<Triangle> triangles = ordinary_triangles(30000, 41);
    const std::string plain = stl_bytes(triangles);
    triangles[5 * 1024 + 17].corners[1][2] = std::nanf("");   // in vertex block 5
    const std::string not_finite = stl_bytes(triangles);
    const uint64_t last_block = 84 + 50 * 1024 * uint64_t{29};
    struct Case {
        const char* what;
        const std::string* bytes;
        uint64_t stalled_at;
        ConversionSettings settings;
    };
    const Case cases[] = {
        {"the first vertex block", &plain, 84, ConversionSettings{}},
        {"vertex block 5", &plain, 84 + 50 * 1024 * 5, ConversionSettings{}},
        {"the last vertex block", &plain, last_block, ConversionSettings{}},
        {"vertex block 5, as the window", &plain, 84 + 50 * 1024 * 5, window_settings()},
        {"vertex block 5, not finite", &not_finite, 84 + 50 * 1024 * 5, ConversionSettings{}},
    };
    for (const Case& c : cases) {
        const std::string wanted = convert_bytes(*c.bytes, "IN.STL", c.settings, 1);
        for (unsigned threads : {4u, 12u}) {
            StallingSource source(*c.bytes, c.stalled_at);
            StringSink sink;
            ConversionSettings settings = c.settings;
            settings.threads = threads;
            std::string error;
            std::string made = batch_convert(source, "IN.STL", sink, settings, &error) ? sink.text : "!" + error;
            EXPECT_TRUE(source.stalled) << c.what;
            EXPECT_TRUE(made == wanted) << c.what << ", " << threads << " threads: " << made.substr(0, 200);
        }
    }
}

}   // namespace
