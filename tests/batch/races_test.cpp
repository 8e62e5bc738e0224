// stl2nff-batch while the file system changes under it: an output folder
// swapped for a link or moved away, two output names that lead to one file,
// closed standard descriptors, inputs that shrink, change or never end,
// folders and lists that cannot be read as they look; and the reports that must be
// trusted afterwards (quoted names, JSON, the order of the lines, the
// progress line on a terminal), the messages for files that are no STL, and
// the ASCII files other readers take. The races run as bounded loops.
#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "batch/cli/progress.h"
#include "batch/cli/reports.h"
#include "batch/input/stl_input.h"
#include "batch_support.h"

namespace {

using namespace batch_test;
using namespace std::chrono_literals;

constexpr uid_t nobody = 65534;

// The names starting with "." in a folder and all the folders below it,
// the collected outputs left out: the temporary files left behind.
std::vector<std::string> hidden_files(const std::string& folder)
{
    std::vector<std::string> left;
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        std::string name = it->path().filename().string();
        if (name[0] == '.' && name != ".stdout" && name != ".stderr")
            left.push_back(it->path().string());
    }
    return left;
}

// Waits up to ten seconds for ready(); whether it came.
bool wait_for(const std::function<bool()>& ready)
{
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
        if (ready())
            return true;
        std::this_thread::sleep_for(200us);
    }
    return false;
}

// The bytes a process has read so far, pread included.
uint64_t bytes_read_by(pid_t process)
{
    std::ifstream io("/proc/" + std::to_string(process) + "/io");
    for (std::string word; io >> word;) {
        uint64_t value = 0;
        io >> value;
        if (word == "rchar:")
            return value;
    }
    return 0;
}

struct Owner {
    uid_t uid;
    mode_t mode;
    bool operator==(const Owner& other) const { return uid == other.uid && mode == other.mode; }
};

Owner owner_of(const std::string& path)
{
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        return {static_cast<uid_t>(-1), 0};
    return {status.st_uid, status.st_mode & 07777};
}

void put_file(const std::string& path, const std::string& bytes, uid_t uid, mode_t mode)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_EQ(chown(path.c_str(), uid, uid), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// A user who owns a folder on the output's path swaps it with a link to a
// folder they cannot write while root's run replaces a file in it: the file
// that is replaced keeps its own owner and mode, and no temporary file is
// left in either folder.
TEST(batch_races, a_folder_swapped_for_a_link_never_hands_over_a_file)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the case needs files of two users";
    ScratchFolder folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    folder.write("A.STL", one_triangle());
    const std::string nff = convert_bytes(one_triangle(), "A.STL");
    const std::string victim = folder.file("victim");
    const std::string base = folder.file("base");
    ASSERT_EQ(mkdir(victim.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    ASSERT_EQ(chown(base.c_str(), nobody, nobody), 0);
    const std::string swapped = base + "/d";
    const std::string link = base + "/l";
    ASSERT_EQ(mkdir(swapped.c_str(), 0755), 0);
    ASSERT_EQ(chown(swapped.c_str(), nobody, nobody), 0);
    ASSERT_EQ(symlink("../victim", link.c_str()), 0);
    const Owner root_private = {0, 0600};
    const Owner user_public = {nobody, 0644};
    int replaced_victim = 0;
    int replaced_own = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        put_file(victim + "/a.nff", "root's", 0, 0600);
        put_file(swapped + "/a.nff", "the user's", nobody, 0644);
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            while (!stop.load())
                renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
        });
        BatchRun run = run_batch(folder.path(), {"A.STL", "base/d/a.nff"});
        stop = true;
        swapper.join();
        struct stat status {};
        ASSERT_EQ(lstat(swapped.c_str(), &status), 0);
        if (S_ISLNK(status.st_mode)) {   // the folder back under its own name
            ASSERT_EQ(renameat2(AT_FDCWD, swapped.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
        }
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(owner_of(victim + "/a.nff"), root_private);
        EXPECT_EQ(owner_of(swapped + "/a.nff"), user_public);
        bool victim_new = folder.read("victim/a.nff") == nff;
        bool own_new = folder.read("base/d/a.nff") == nff;
        EXPECT_TRUE(victim_new != own_new) << "exactly one file replaced";
        replaced_victim += victim_new ? 1 : 0;
        replaced_own += own_new ? 1 : 0;
        EXPECT_EQ(hidden_files(folder.path()), std::vector<std::string>{});
        if (HasFailure())
            break;
    }
    std::printf("replaced through the link %d times, in the user's folder %d times\n", replaced_victim, replaced_own);
}

// The output's folder is renamed away and a new one made under its name while
// a pipe feeds the program: however the run then ends, its temporary file
// goes from the folder it was made in.
TEST(batch_races, an_output_folder_moved_away_keeps_no_temporary_file)
{
    struct Case {
        const char* what;
        int signal_number;   // sent once the folder moved, or 0: the input ends short
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"the input ends short", 0, 1,
         "stl2nff-batch: standard input: the count field says 100 triangles (5,084 bytes) but the input ended after "
         "334 bytes; --as-window converts it with zeros past its end, as the window does\n"},
        {"SIGTERM", SIGTERM, 128 + SIGTERM, ""},
        {"SIGINT", SIGINT, 128 + SIGINT, ""},
    };
    std::string stl = stl_bytes(finite_triangles(100, 3));
    for (const Case& c : cases) {
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
            ScratchFolder folder;
            ASSERT_EQ(mkdir(folder.file("out").c_str(), 0755), 0);
            int feed[2];
            ASSERT_EQ(pipe2(feed, O_CLOEXEC), 0);
            signal(SIGPIPE, SIG_IGN);
            pid_t child = start_batch(folder.path(), {"-", "out/a.nff"}, feed[0]);
            ASSERT_EQ(write(feed[1], stl.data(), 334), 334);
            ASSERT_TRUE(wait_for([&] { return !hidden_files(folder.file("out")).empty(); }));
            ASSERT_EQ(rename(folder.file("out").c_str(), folder.file("moved").c_str()), 0);
            ASSERT_EQ(mkdir(folder.file("out").c_str(), 0755), 0);
            if (c.signal_number != 0)
                kill(child, c.signal_number);
            else
                close(feed[1]);
            BatchRun run = finish_batch(child, folder.path());
            if (c.signal_number != 0)
                close(feed[1]);
            EXPECT_EQ(run.status, c.status);
            EXPECT_EQ(run.err, c.message);
            EXPECT_EQ(folder_names(folder.file("moved")), std::vector<std::string>{});
            EXPECT_EQ(folder_names(folder.file("out")), std::vector<std::string>{});
            if (HasFailure())
                break;
        }
    }
}

// Output names that differ but lead to one file are claimed once: the second
// input is an error naming the first. Names that lead to two files (hard
// links are two names) are two outputs.
TEST(batch_races, outputs_that_are_one_file_are_claimed_once)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;   // symbolic: name, what it points to
        bool hard_link;                                           // out/b.nff a hard link to out/a.nff
        std::vector<std::string> arguments;
        std::string message;   // the second input's error, or "" for none
        std::string holder;    // the file that holds the first input's mesh
    };
    const Case cases[] = {
        {"a link to the other output",
         {{"out/a.nff", "b.nff"}},
         false,
         {"a.stl", "b.stl", "-o", "out"},
         "stl2nff-batch: b.stl: its output out/b.nff is also the output of a.stl\n",
         "out/b.nff"},
        {"two links to one missing file",
         {{"out/a.nff", "c.nff"}, {"out/b.nff", "c.nff"}},
         false,
         {"a.stl", "b.stl", "-o", "out"},
         "stl2nff-batch: b.stl: its output out/b.nff is also the output of a.stl\n",
         "out/c.nff"},
        {"a mirrored folder that is a link to the top",
         {{"out/sub", "."}},
         false,
         {"-r", "m", "-o", "out"},
         "stl2nff-batch: m/sub/a.stl: its output out/sub/a.nff is also the output of m/a.stl\n",
         "out/a.nff"},
        {"hard links: two names replaced one by one", {}, true, {"a.stl", "b.stl", "-o", "out"}, "", ""},
    };
    const std::string a = stl_bytes(finite_triangles(2, 1));
    const std::string b = stl_bytes(finite_triangles(3, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        for (const char* made : {"out", "m", "m/sub"})
            ASSERT_EQ(mkdir(folder.file(made).c_str(), 0755), 0);
        for (const char* name : {"a.stl", "m/a.stl"})
            folder.write(name, a);
        for (const char* name : {"b.stl", "m/sub/a.stl"})
            folder.write(name, b);
        for (const auto& [name, to] : c.links)
            ASSERT_EQ(symlink(to.c_str(), folder.file(name).c_str()), 0);
        if (c.hard_link) {
            folder.write("out/a.nff", "old contents");
            ASSERT_EQ(link(folder.file("out/a.nff").c_str(), folder.file("out/b.nff").c_str()), 0);
        }
        BatchRun run = run_batch(folder.path(), c.arguments);
        if (c.message.empty()) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "stl2nff-batch: 2 converted, 0 failed, 0 skipped\n");
            EXPECT_EQ(folder.read("out/a.nff"), convert_bytes(a, "a.stl"));
            EXPECT_EQ(folder.read("out/b.nff"), convert_bytes(b, "b.stl"));
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message + "stl2nff-batch: 1 converted, 1 failed, 0 skipped\n");
        EXPECT_EQ(folder.read(c.holder), convert_bytes(a, "a.stl")) << "the first input's mesh";
        EXPECT_EQ(hidden_files(folder.path()), std::vector<std::string>{});
    }
}

// A standard descriptor closed at the start stays closed for the program's
// own use: "-" is then an error, as cat gives it, and nothing goes to the
// null device the start put in its place.
TEST(batch_races, a_closed_standard_descriptor_named_by_dash_is_an_error)
{
    struct Case {
        const char* what;
        int closed;
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {"standard output closed, '-' the output",
         1,
         {"A.STL", "-"},
         "stl2nff-batch: standard output: Bad file descriptor\n"},
        {"standard input closed, '-' the input",
         0,
         {"-", "OUT.NFF"},
         "stl2nff-batch: standard input: Bad file descriptor\n"},
        {"standard input closed, '-' the list",
         0,
         {"--files-from", "-", "-o", "out"},
         "stl2nff-batch: standard input: Bad file descriptor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        folder.write("A.STL", one_triangle());
        ASSERT_EQ(mkdir(folder.file("out").c_str(), 0755), 0);
        int closed = c.closed;
        BatchRun run = run_with(folder.path(), c.arguments, [closed] { close(closed); });
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"A.STL", "out"}));
        EXPECT_EQ(folder_names(folder.file("out")), std::vector<std::string>{});
    }
}

// A sparse STL file of count zero triangles.
void write_sparse(const std::string& path, int32_t count)
{
    std::ofstream(path, std::ios::binary) << stl_bytes({}, count);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(84 + 50 * int64_t{count})), 0);
}

// The program started in folder on its BIG.STL with options, writing output
// (standard output thrown away when it is "-": the whole of it is not needed).
pid_t start_on_big_file(const std::string& folder, const std::vector<std::string>& options, const std::string& output)
{
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"BIG.STL", output});
    bool to_null = output == "-";
    return start_batch(folder, arguments, -1, [to_null] {
        if (to_null)
            dup2(open("/dev/null", O_WRONLY), 1);
    });
}

// The input is cut to a size a little past what the program has read while
// it converts: a read that comes back short of the size taken at the start
// is an error in every mode, the old output kept; --as-window converts the
// window's zeros past the end.
TEST(batch_races, an_input_that_shrinks_while_it_is_converted_is_an_error)
{
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string output;
        int32_t count;
        bool as_window;
    };
    const Case cases[] = {
        {"the default mode", {"-j", "1"}, "OUT.NFF", 16000000, false},
        {"--merge", {"-j", "1", "--merge"}, "OUT.NFF", 4000000, false},
        {"standard output", {"-j", "1"}, "-", 16000000, false},
        {"several threads", {"-j", "4"}, "OUT.NFF", 16000000, false},
        {"--as-window", {"-j", "1", "--as-window"}, "OUT.NFF", 400000, true},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
            ScratchFolder folder;
            write_sparse(folder.file("BIG.STL"), c.count);
            folder.write("OUT.NFF", "old contents");
            pid_t child = start_on_big_file(folder.path(), c.options, c.output);
            bool as_window = c.as_window;
            uint64_t size = 84 + 50 * uint64_t(c.count);
            uint64_t cut = size;
            if (wait_for([&] { return bytes_read_by(child) > 200000; })) {
                uint64_t records = (bytes_read_by(child) + (as_window ? 0 : 40000000)) / 50;
                cut = std::min<uint64_t>(84 + 50 * records, size / 2 / 50 * 50 + 84);
                ASSERT_EQ(truncate(folder.file("BIG.STL").c_str(), static_cast<off_t>(cut)), 0);
            }
            BatchRun run = finish_batch(child, folder.path());
            if (as_window) {
                std::string full = stl_bytes({}, c.count);
                full.resize(size, '\0');
                std::string window = window_bytes(full, "BIG.STL");
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(run.err, "");
                EXPECT_TRUE(folder.read("OUT.NFF") == window) << "the window's zeros past the end";
            } else {
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.err, "stl2nff-batch: BIG.STL: the file shrank from " + stl_grouped(size) + " to " +
                                       stl_grouped(cut) + " bytes while it was converted\n");
                EXPECT_TRUE(folder.read("OUT.NFF") == "old contents");
            }
            EXPECT_EQ(hidden_files(folder.path()), std::vector<std::string>{});
            if (HasFailure())
                break;
        }
    }
}

// Sets a file's modification and access times to seconds since 1970.
void set_times(const std::string& path, time_t seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The input is changed while the program, stopped part-way through reading
// it, waits: any change in its size or times is an error naming it, the old
// output kept; a file that shrinks names both sizes. --as-window converts
// what its reads find, as the window does.
TEST(batch_races, an_input_changed_while_it_is_converted_is_an_error)
{
    constexpr int32_t count = 2000000;
    constexpr uint64_t size = 84 + 50 * uint64_t{count};
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string output;
        std::function<void(const std::string& path)> change;
        std::string message;   // "" when the file is converted
    };
    auto rewrite = [](const std::string& path) {
        // Bytes written over the middle of the file, its size the same.
        int descriptor = open(path.c_str(), O_WRONLY);
        std::string bytes(1 << 20, '\x7f');
        ASSERT_EQ(pwrite(descriptor, bytes.data(), bytes.size(), static_cast<off_t>(size / 2)),
                  static_cast<ssize_t>(bytes.size()));
        close(descriptor);
    };
    auto grow = [](const std::string& path) {
        std::ofstream(path, std::ios::binary | std::ios::app) << std::string(50, '\x7f');
    };
    auto touch = [](const std::string& path) { set_times(path, 2000000000); };
    auto shrink = [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size - 50)), 0); };
    const std::string changed = "stl2nff-batch: BIG.STL: the file changed while it was converted\n";
    const Case cases[] = {
        {"bytes rewritten in place", {"-j", "1"}, "OUT.NFF", rewrite, changed},
        {"bytes rewritten, several threads", {"-j", "4"}, "OUT.NFF", rewrite, changed},
        {"bytes rewritten, --merge", {"-j", "1", "--merge"}, "OUT.NFF", rewrite, changed},
        {"bytes rewritten, standard output", {"-j", "1"}, "-", rewrite, changed},
        {"grown by a record", {"-j", "1"}, "OUT.NFF", grow, changed},
        {"its times set", {"-j", "1"}, "OUT.NFF", touch, changed},
        {"shrunk by a record",
         {"-j", "1"},
         "OUT.NFF",
         shrink,
         "stl2nff-batch: BIG.STL: the file shrank from " + stl_grouped(size) + " to " + stl_grouped(size - 50) +
             " bytes while it was converted\n"},
        {"bytes rewritten, --as-window", {"-j", "1", "--as-window"}, "OUT.NFF", rewrite, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool changed_while_read = false;
        // A run whose program has read the whole input before it is stopped
        // proves nothing; it is tried again.
        for (int round = 0; round < 3 && !changed_while_read; ++round) {
            ScratchFolder folder;
            write_sparse(folder.file("BIG.STL"), count);
            set_times(folder.file("BIG.STL"), 1000000000);   // a change now gives other times
            folder.write("OUT.NFF", "old contents");
            pid_t child = start_on_big_file(folder.path(), c.options, c.output);
            bool reading = wait_for([&] { return bytes_read_by(child) > 200000; });
            ASSERT_EQ(kill(child, SIGSTOP), 0);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
            changed_while_read = reading && WIFSTOPPED(status) && bytes_read_by(child) < size;
            if (changed_while_read)
                c.change(folder.file("BIG.STL"));
            kill(child, SIGCONT);
            BatchRun run = finish_batch(child, folder.path());
            if (!changed_while_read)
                continue;
            if (c.message.empty()) {
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(run.err, "");
                EXPECT_TRUE(folder.read("OUT.NFF") != "old contents") << "the output replaced";
            } else {
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.err, c.message);
                EXPECT_TRUE(folder.read("OUT.NFF") == "old contents") << "the old output kept";
            }
            EXPECT_EQ(hidden_files(folder.path()), std::vector<std::string>{});
        }
        EXPECT_TRUE(changed_while_read) << "the program read the whole input before it could be stopped";
    }
}

// After the count's records a stream is read only as far as a bounded
// amount that is already there: an endless one (/dev/zero) ends the run with
// a warning, and a pipe that its writer keeps open does not hold the output
// back.
TEST(batch_races, a_stream_is_read_boundedly_after_its_records)
{
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        bool zero_input;   // standard input is /dev/zero
    };
    const std::string endless =
        "stl2nff-batch: {}: warning: 1,048,576 or more bytes after the count field's 0 triangles were not converted\n";
    const Case cases[] = {
        {"/dev/zero named", {"/dev/zero", "OUT.NFF"}, false},
        {"/dev/zero as standard input", {"-", "OUT.NFF"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        int input = c.zero_input ? open("/dev/zero", O_RDONLY) : -1;
        pid_t child = start_batch(folder.path(), c.arguments, input);
        bool ended = wait_for([&] {
            siginfo_t info{};
            return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid == child;
        });
        if (!ended)
            kill(child, SIGKILL);
        BatchRun run = finish_batch(child, folder.path());
        ASSERT_TRUE(ended) << "the run did not end";
        std::string name = c.zero_input ? "standard input" : "/dev/zero";
        std::string message = endless;
        message.replace(message.find("{}"), 2, name);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, message);
        EXPECT_EQ(folder.read("OUT.NFF"), convert_bytes(stl_bytes({}), c.zero_input ? "stdin" : "zero"));
    }
    {
        SCOPED_TRACE("a pipe kept open after the records");
        ScratchFolder folder;
        int feed[2];
        ASSERT_EQ(pipe2(feed, O_CLOEXEC), 0);
        pid_t child = start_batch(folder.path(), {"-", "OUT.NFF"}, feed[0]);
        std::string stl = one_triangle();
        ASSERT_EQ(write(feed[1], stl.data(), stl.size()), static_cast<ssize_t>(stl.size()));
        bool committed = wait_for([&] { return folder.exists("OUT.NFF"); });
        close(feed[1]);
        BatchRun run = finish_batch(child, folder.path());
        EXPECT_TRUE(committed) << "the output waited for the writer to close";
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(folder.read("OUT.NFF"), convert_bytes(stl, "stdin"));
    }
}

// -r names what it finds and cannot convert: an unreadable folder, a link
// named *.stl that leads nowhere, a FIFO named *.stl. The rest is converted.
TEST(batch_races, what_a_folder_walk_cannot_convert_is_named)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the run needs another user, for whom a folder is unreadable";
    ScratchFolder folder;
    ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
    for (const char* made : {"m", "m/c", "out"}) {
        ASSERT_EQ(mkdir(folder.file(made).c_str(), 0777), 0);
        ASSERT_EQ(chmod(folder.file(made).c_str(), 0777), 0);
    }
    folder.write("m/a.stl", one_triangle());
    folder.write("m/c/hidden.stl", one_triangle());
    ASSERT_EQ(chmod(folder.file("m/c").c_str(), 0), 0);
    ASSERT_EQ(symlink("nowhere.stl", folder.file("m/dangling.stl").c_str()), 0);
    ASSERT_EQ(mkfifo(folder.file("m/pipe.stl").c_str(), 0666), 0);
    BatchRun run = run_batch(folder.path(), {"-r", "m", "-o", "out"}, true);
    ASSERT_NE(run.status, 77) << "user 65534 could not be taken on";
    EXPECT_EQ(run.status, 1);
    for (const char* message :
         {"stl2nff-batch: m/c: Permission denied\n", "stl2nff-batch: m/dangling.stl: No such file or directory\n",
          "stl2nff-batch: m/pipe.stl: not a regular file\n"})
        EXPECT_NE(run.err.find(message), std::string::npos) << message << " in " << run.err;
    EXPECT_EQ(folder.read("out/a.nff"), convert_bytes(one_triangle(), "a.stl"));
    EXPECT_EQ(folder_names(folder.file("out")), std::vector<std::string>{"a.nff"});
    chmod(folder.file("m/c").c_str(), 0755);
}

// A --files-from list is read as a stream: a name longer than the system's
// path limit is an error (so /dev/zero ends), a CR before the LF is no part
// of the name, and standard input named another way is still standard input.
TEST(batch_races, a_list_of_names_is_read_as_a_stream)
{
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string list;   // written as LIST when not empty
        int status;
        std::string message;   // "" for none
    };
    const std::string twice = "stl2nff-batch: standard input given both as an input and as the --files-from list\n"
                              "Try 'stl2nff-batch --help' for more information.\n";
    const Case cases[] = {
        {"CR LF line ends",
         {"--files-from", "LIST", "-o", "out"},
         "a.stl\r\nb.stl\r\n",
         0,
         "stl2nff-batch: 2 converted, 0 failed, 0 skipped\n"},
        {"an endless name",
         {"--files-from", "/dev/zero", "-o", "out"},
         "",
         1,
         "stl2nff-batch: /dev/zero: a name in the list is longer than 4,096 bytes\n"},
        {"/dev/stdin and '-'", {"--files-from", "/dev/stdin", "-", "-o", "out"}, "", 2, twice},
        {"/proc/self/fd/0 and '-'", {"--files-from", "/proc/self/fd/0", "-", "-o", "out"}, "", 2, twice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        ASSERT_EQ(mkdir(folder.file("out").c_str(), 0755), 0);
        folder.write("a.stl", one_triangle());
        folder.write("b.stl", one_triangle());
        if (!c.list.empty())
            folder.write("LIST", c.list);
        bool endless = c.arguments[1] == "/dev/zero";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        if (endless)
            continue;   // a sanitizer's shadow memory needs far more address space than the limit
#endif
        BatchRun run = run_with(folder.path(), c.arguments, [endless] {
            struct rlimit limit = {256 << 20, 256 << 20};   // the whole of /dev/zero would not fit
            if (endless)
                setrlimit(RLIMIT_AS, &limit);
        });
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.message);
        if (c.status == 0) {
            EXPECT_EQ(folder_names(folder.file("out")), (std::vector<std::string>{"a.nff", "b.nff"}));
        }
    }
}

// The -v line quotes the output name as it quotes the input name.
TEST(batch_races, the_verbose_line_quotes_the_output_name)
{
    ScratchFolder folder;
    ASSERT_EQ(mkdir(folder.file("o").c_str(), 0755), 0);
    folder.write("one.stl", one_triangle());
    BatchRun run = run_batch(folder.path(), {"-v", "one.stl", "o/t\x1b]2;PWNED\x07.nff"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.rfind("stl2nff-batch: one.stl: converted to 'o/t\\e]2;PWNED\\a.nff': 1 triangle", 0), 0)
        << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
}

// Each --json line is UTF-8 JSON whatever bytes the names hold, and the names
// are recoverable byte for byte from it. Python's json module is the judge.
TEST(batch_races, json_lines_are_valid_for_any_name)
{
    if (std::system("python3 -c 'import json' 2>/dev/null") != 0)
        GTEST_SKIP() << "no python3";
    ScratchFolder folder;
    ASSERT_EQ(mkdir(folder.file("out").c_str(), 0755), 0);
    const std::vector<std::string> names = {"bad\xff.stl", "caf\xc3\xa9.stl", "half\xc3.stl", "nul\x7f\x01.stl",
                                            "missing\xfe.stl"};
    for (size_t i = 0; i + 1 < names.size(); ++i)
        folder.write(names[i], one_triangle());
    std::vector<std::string> arguments = {"-q", "--json", "-o", "out"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    BatchRun run = run_batch(folder.path(), arguments);
    EXPECT_EQ(run.status, 1);
    folder.write("reports", run.out);
    std::string expected;
    for (const std::string& name : names) {
        for (char c : name) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
            expected += hex;
        }
        expected += " ";
    }
    // Each line parsed; the input's bytes from "input_bytes" when it is there, else from "input".
    const std::string script =
        "import json, sys\n"
        "out = []\n"
        "for line in open(sys.argv[1], 'rb').read().split(b'\\n')[:-1]:\n"
        "    line.decode('utf-8')\n"
        "    r = json.loads(line)\n"
        "    b = bytes.fromhex(r['input_bytes']) if 'input_bytes' in r else r['input'].encode('utf-8')\n"
        "    o = bytes.fromhex(r['output_bytes']) if 'output_bytes' in r else r['output'].encode('utf-8')\n"
        "    assert o == b'out/' + b[:-3] + b'nff', (o, b)\n"
        "    if 'input_bytes' in r: assert r['input'] == b.decode('utf-8', 'replace'), r\n"
        "    out.append(b.hex())\n"
        "print(' '.join(out) + ' ', end='')\n";
    folder.write("check.py", script);
    std::string command =
        "python3 " + folder.file("check.py") + " " + folder.file("reports") + " > " + folder.file("checked") + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << folder.read("checked") << "\n" << run.out;
    EXPECT_EQ(folder.read("checked"), expected) << "the names in input order";
}

// The -v and --json lines come in input order whatever -j is: a large first
// file that finishes last still has the first line.
TEST(batch_races, reports_come_in_input_order)
{
    ScratchFolder folder;
    ASSERT_EQ(mkdir(folder.file("in").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.file("out").c_str(), 0755), 0);
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        std::string name = "in/f" + std::to_string(10 + i) + ".stl";
        folder.write(name, stl_bytes(finite_triangles(i == 0 ? 200000 : 1 + i, static_cast<uint32_t>(i))));
        names.push_back(name);
    }
    folder.write("in/f15.stl", "not an STL file");   // a failure in the middle
    for (const std::vector<std::string>& given : {std::vector<std::string>{"-r", "in"}, names}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(given[0] + ", round " + std::to_string(round));
            std::vector<std::string> arguments = {"-j", "6", "-v", "--json", "--no-sync", "-o", "out"};
            arguments.insert(arguments.end(), given.begin(), given.end());
            BatchRun run = run_batch(folder.path(), arguments);
            EXPECT_EQ(run.status, 1);
            std::vector<std::string> json_order;
            std::istringstream out(run.out);
            for (std::string line; std::getline(out, line);)
                json_order.push_back(line.substr(11, line.find('"', 11) - 11));
            EXPECT_EQ(json_order, names) << run.out;
            std::vector<std::string> verbose_order;
            std::istringstream err(run.err);
            for (std::string line; std::getline(err, line);)
                if (line.find(": converted to ") != std::string::npos || line.find("not an STL") != std::string::npos)
                    verbose_order.push_back(line.substr(15, line.find(':', 15) - 15));
            EXPECT_EQ(verbose_order, names) << run.err;
        }
    }
}

// However the threads of three files meet, their lines and messages are
// printed once each, in file order. An event is a file's message (m), its
// line (o) or its end (f), with the file's number.
TEST(batch_races, held_reports_are_printed_once_in_file_order)
{
    const char* cases[] = {
        "o0 f0 o1 f1 o2 f2",            // in order
        "o2 f2 o1 f1 o0 f0",            // the last file first
        "o1 o0 f0 f1 o2 f2",            // a line held while the file before ends, its own end after
        "m1 o1 m0 o0 f0 m1 f1 o2 f2",   // messages held, then printed as they come
        "o2 o1 f2 o0 f0 f1",          "m2 o2 m1 o1 f1 m0 o0 f0 f2",
    };
    for (const char* events : cases) {
        std::string wanted_messages;
        for (char file : {'0', '1', '2'}) {
            for (const char* e = events; *e != 0; e += e[2] == 0 ? 2 : 3)
                if (e[0] == 'm' && e[1] == file)
                    wanted_messages.append("stl2nff-batch: f").append(1, file).append(": note\n");
        }
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        {
            ProgressLine progress(false, 3);
            OrderedReports reports(progress, 3);
            for (const char* e = events; *e != 0; e += e[2] == 0 ? 2 : 3) {
                auto file = static_cast<size_t>(e[1] - '0');
                std::string name = {'f', e[1]};
                std::string line = {'l', 'i', 'n', 'e', ' ', e[1], '\n'};
                if (e[0] == 'm')
                    reports.message(file, name, "note");
                else if (e[0] == 'o')
                    reports.output_line(file, line);
                else
                    reports.finished(file);
            }
        }
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, "line 0\nline 1\nline 2\n") << events;
        EXPECT_EQ(err, wanted_messages) << events;
    }
}

// What a terminal shows of the bytes written to it: carriage returns, line
// ends and erasures to the end of the line carried out, the lines in order.
std::vector<std::string> terminal_lines(const std::string& bytes)
{
    std::vector<std::string> lines(1);
    size_t column = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::string& line = lines.back();
        if (bytes[i] == '\r') {
            column = 0;
        } else if (bytes[i] == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (bytes.compare(i, 3, "\033[K") == 0) {
            line.resize(std::min(line.size(), column));
            i += 2;
        } else {
            if (column < line.size())
                line[column] = bytes[i];
            else
                line += bytes[i];
            ++column;
        }
    }
    if (lines.back().empty())
        lines.pop_back();
    return lines;
}

// On a terminal the progress line is cleared before the closing summary and
// before each message: what stays on the screen is the messages alone.
TEST(batch_races, the_progress_line_is_gone_before_the_summary)
{
    ScratchFolder folder;
    ASSERT_EQ(mkdir(folder.file("out").c_str(), 0755), 0);
    write_sparse(folder.file("a.stl"), 3000000);
    write_sparse(folder.file("b.stl"), 3000000);
    for (const char* extra : {"--no-sync", "-v"}) {
        SCOPED_TRACE(extra);
        int terminal = -1;
        pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (chdir(folder.path().c_str()) != 0)
                _exit(126);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            exec_batch({"-j", "1", extra, "a.stl", "b.stl", "-o", "out"});
        }
        std::string shown;
        char buffer[4096];
        for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, static_cast<size_t>(got));
        close(terminal);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_EQ(exit_status(status), 0) << shown;
        EXPECT_NE(shown.find(" files, "), std::string::npos) << "a progress line was drawn";
        EXPECT_NE(shown.find("/6,000,000 triangles, "), std::string::npos) << "counts in groups of three digits";
        if (std::string(extra) == "-v") {
            EXPECT_NE(shown.find("converted to out/a.nff: 3,000,000 triangles, 9,000,000 vertices"), std::string::npos)
                << shown;
        }
        std::vector<std::string> lines = terminal_lines(shown);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "stl2nff-batch: 2 converted, 0 failed, 0 skipped") << shown;
        for (const std::string& line : lines)
            EXPECT_EQ(line.find(" files, "), std::string::npos) << "a progress line left: " << line;
    }
}

// The hint to convert with --as-window is for a file that looks like a cut
// STL file; other short files are said to be what they look like.
TEST(batch_races, a_short_file_is_told_for_what_it_looks_like)
{
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    noise.replace(0, 5, "xyzzy");
    std::string gzip = "\x1f\x8b\x08\x00" + noise.substr(4);
    std::string zip = "PK\x03\x04" + noise.substr(4);
    std::string utf16 = "\xff\xfe";
    for (char c : std::string("solid part\n  facet normal 0 0 1\n"))
        utf16 += std::string{c, '\0'};
    utf16 += noise.substr(0, 300);
    std::string cut = stl_bytes(finite_triangles(100, 4)).substr(0, 3000);
    struct Case {
        const char* what;
        std::string bytes;
        std::string found;   // in the message
        bool hint;           // the message suggests --as-window
    };
    const Case cases[] = {
        {"random bytes", noise, "not an STL file", false},
        {"gzip data", gzip, "gzip-compressed: gunzip -c X.STL | stl2nff-batch - OUT", false},
        {"a zip archive", zip, "a zip archive", false},
        {"UTF-16 text", utf16, "UTF-16 text", false},
        {"a cut STL file", cut, "the count field says 100 triangles (5,084 bytes) but the file has 3,000 bytes", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string result = convert_bytes(c.bytes, "X.STL");
        ASSERT_EQ(result[0], '!');
        EXPECT_NE(result.find(c.found), std::string::npos) << result;
        EXPECT_EQ(result.find("--as-window") != std::string::npos, c.hint) << result;
    }
}

// The records of a large ASCII file are spooled to a temporary file: when
// that cannot be written, the message names the spool, not the text.
TEST(batch_races, a_spool_that_cannot_be_written_is_named)
{
    ScratchFolder folder;
    std::string text = "solid big\n";
    for (int i = 0; i < 170000; ++i)   // past the 8 MiB of records kept in memory
        text += " facet normal 0 0 1\n  outer loop\n   vertex " + std::to_string(i) +
                " 0 0\n   vertex 1 0 0\n   vertex 0 1 0\n  endloop\n endfacet\n";
    text += "endsolid big\n";
    folder.write("BIG.STL", text);
    BatchRun run = run_with(folder.path(), {"BIG.STL", "OUT.NFF"}, [] {
        struct rlimit limit = {1 << 20, 1 << 20};   // a file size limit stands for a full disk
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "stl2nff-batch: BIG.STL: the spool in " + std::filesystem::temp_directory_path().string() +
                           ": File too large\n");
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"BIG.STL"});
}

// ASCII files in the shapes other readers take convert as the plain text
// does; the line limit is the same for every line.
TEST(batch_races, ascii_files_in_every_shape_readers_take)
{
    const std::string plain =
        "solid s\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n   vertex 0 1 0\n"
        "  endloop\n endfacet\nendsolid s\n";
    const std::string nff = convert_bytes(plain, "S.STL");
    ASSERT_NE(nff[0], '!') << nff;
    auto replaced = [&plain](char from, const std::string& to) {
        std::string text;
        for (char c : plain)
            text += c == from ? to : std::string{c};
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"CR line ends", replaced('\n', "\r")},
        {"form feeds between lines", replaced('\n', "\n\f")},
        {"all on one line", replaced('\n', " ")},
        {"NUL padding after endsolid", plain + std::string(300, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(convert_bytes(c.text, "S.STL"), nff);
    }
    const std::string megabyte(1100000, ' ');
    const std::string long_solid = "solid s" + megabyte + plain.substr(7);
    std::string long_vertex = plain;
    long_vertex.insert(long_vertex.find("vertex 1") + 6, megabyte);
    const std::pair<std::string, std::string> long_lines[] = {{long_solid, "line 1: line too long"},
                                                              {long_vertex, "line 5: line too long"}};
    for (const auto& [text, message] : long_lines) {
        std::string result = convert_bytes(text, "S.STL");
        EXPECT_EQ(result.substr(result.size() - std::min(result.size(), message.size())), message) << result;
    }
}

// A merge on several threads that cannot get its memory is done on one.
TEST(batch_races, a_merge_without_memory_for_threads_runs_on_one)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory needs far more address space than this limit";
#endif
    // A closed surface's shape: a grid whose vertices six triangles share.
    constexpr int side = 388;
    std::vector<Triangle> grid;
    auto corner = [](int i, int j) { return std::array<float, 3>{float(i), float(j), float((i * j) % 7)}; };
    for (int i = 0; i + 1 < side; ++i) {
        for (int j = 0; j + 1 < side; ++j) {
            Triangle t;
            t.corners = {corner(i, j), corner(i + 1, j), corner(i, j + 1)};
            grid.push_back(t);
            t.corners = {corner(i + 1, j), corner(i + 1, j + 1), corner(i, j + 1)};
            grid.push_back(t);
        }
    }
    ScratchFolder folder;
    folder.write("BIG.STL", stl_bytes(grid));
    const std::string nff = [&] {
        ConversionSettings settings;
        settings.merge = true;
        return convert_bytes(folder.read("BIG.STL"), "BIG.STL", settings);
    }();
    BatchRun run = run_with(folder.path(), {"-j", "8", "-v", "--merge", "BIG.STL", "OUT.NFF"}, [] {
        // Twice what the merge on one thread needs: too little for the
        // threads and their stacks, which stay cached for the one thread.
        struct rlimit limit = {64 << 20, 64 << 20};
        setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("stl2nff-batch: BIG.STL: merged on one thread: no memory for the merge on 8\n"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(folder.read("OUT.NFF") == nff);
}

// Triangles that share no corner keep an entry for every corner: a merge on
// many threads that runs out of room under a limit on the address space
// must leave what it took to the merge on one thread.
TEST(batch_races, a_merge_of_a_large_soup_without_memory_for_threads_runs_on_one)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory needs far more address space than these limits";
#endif
    ScratchFolder folder;
    folder.write("SOUP.STL", stl_bytes(finite_triangles(1000000, 17)));
    const std::string nff = [&] {
        ConversionSettings settings;
        settings.merge = true;
        return convert_bytes(folder.read("SOUP.STL"), "SOUP.STL", settings);
    }();
    // One thread converts it under each limit.
    for (rlim_t megabytes : {300, 400, 500}) {
        for (const char* jobs : {"8", "16", "64"}) {
            SCOPED_TRACE(std::to_string(megabytes) + " MB, -j " + jobs);
            BatchRun run = run_with(folder.path(), {"-j", jobs, "--merge", "SOUP.STL", "OUT.NFF"}, [megabytes] {
                struct rlimit limit = {megabytes << 20, megabytes << 20};
                setrlimit(RLIMIT_AS, &limit);
            });
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(folder.read("OUT.NFF") == nff);
        }
    }
}

}   // namespace
