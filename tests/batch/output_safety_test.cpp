// stl2nff-batch where outputs could be lost or exposed: names that lead
// through symbolic links to files, devices and open descriptors; the mode
// and owner of a replaced file; memory running out; every signal that ends a
// run, the file size limit and a broken pipe; pieces written whole across
// short writes, and stopped at the size limit; a 255-byte output name; closed
// standard descriptors; names and echoed text quoted in messages; error
// texts made on many threads. Each case checks the folder afterwards: the
// old output as it was or the new one whole, and no temporary file.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "batch/base/whole_writes.h"
#include "batch_support.h"

namespace {

using namespace batch_test;

// Reads the link itself, not what it leads to. readlink adds no terminating zero, so the string
// takes its length from the result; a path that is no link gives "(no link)", which equals no
// target used here.
std::string link_text(const std::string& path)
{
    char text[4096];
    ssize_t length = readlink(path.c_str(), text, sizeof text);
    return length < 0 ? std::string("(no link)") : std::string(text, static_cast<size_t>(length));
}

TEST(batch_output, names_that_lead_elsewhere_are_written_through_or_directly)
{
    // The reference bytes come from the same input under the same name as in each run, so outputs
    // can be compared whole.
    const std::string nff = convert_bytes(one_triangle(), "A.STL");
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;   // name, what it points to
        std::string output;
        std::string message;       // empty: converted
        std::string written;       // the file that must hold the NFF bytes ("" for none, ".stdout")
        std::string stdout_head;   // standard output opened for appending after this text
    };
    // Links to files and descriptors must be followed to their end: NEW.NFF in the chain is
    // relative to real/, where the second link lies, so the output is real/NEW.NFF and not NEW.NFF
    // beside the input.
    const Case cases[] = {
        {"a link to a regular file", {{"LINK.NFF", "real/T.NFF"}}, "LINK.NFF", "", "real/T.NFF", ""},
        {"a chain of links, one relative to its folder, to a missing file",
         {{"CHAIN.NFF", "real/NEXT.NFF"}, {"real/NEXT.NFF", "NEW.NFF"}},
         "CHAIN.NFF",
         "",
         "real/NEW.NFF",
         ""},
        {"a link to standard output", {{"OUT.NFF", "/proc/self/fd/1"}}, "OUT.NFF", "", ".stdout", ""},
        {"a link to /dev/fd/1", {{"OUT.NFF", "/dev/fd/1"}}, "OUT.NFF", "", ".stdout", ""},
        {"a link to standard output opened for appending",
         {{"OUT.NFF", "/proc/self/fd/1"}},
         "OUT.NFF",
         "",
         ".stdout",
         "kept\n"},
        {"a link to a device", {{"NULL.NFF", "/dev/null"}}, "NULL.NFF", "", "", ""},
        {"a link to a folder", {{"DIR.NFF", "real"}}, "DIR.NFF", "DIR.NFF: Is a directory", "", ""},
        {"a link to itself",
         {{"LOOP.NFF", "LOOP.NFF"}},
         "LOOP.NFF",
         "LOOP.NFF: Too many levels of symbolic links",
         "",
         ""},
        {"a link to the input", {{"IN.NFF", "A.STL"}}, "IN.NFF", "IN.NFF: is the input file", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        folder.write("A.STL", one_triangle());
        ASSERT_EQ(mkdir(folder.file("real").c_str(), 0755), 0);
        // Old contents in the target show two things: that the first case replaces them, and that
        // no other case touches them.
        folder.write("real/T.NFF", "old contents");
        for (const auto& [name, to] : c.links)
            ASSERT_EQ(symlink(to.c_str(), folder.file(name).c_str()), 0) << name;
        std::string head = c.stdout_head;
        // The hook sets up the child before the program starts. It writes the head and then puts
        // the same open file on descriptor 1, so the program inherits O_APPEND and its bytes must
        // follow "kept\n" instead of overwriting it.
        BatchRun run = run_with(folder.path(), {"A.STL", c.output}, [&head] {
            if (!head.empty()) {
                int out = open(".stdout", O_WRONLY | O_APPEND);
                if (write(out, head.data(), head.size()) != static_cast<ssize_t>(head.size()) || dup2(out, 1) < 0)
                    _exit(126);
            }
        });
        EXPECT_EQ(run.status, c.message.empty() ? 0 : 1);
        EXPECT_EQ(run.err, c.message.empty() ? "" : "stl2nff-batch: " + c.message + "\n");
        // Replacing the link by a regular file would give the right bytes under the right name,
        // yet lose the link; its text is compared to rule that out.
        for (const auto& [name, to] : c.links)
            EXPECT_EQ(link_text(folder.file(name)), to) << "the link stays";
        EXPECT_EQ(run.out, c.written == ".stdout" ? head + nff : "");
        if (c.written.rfind("real/", 0) == 0) {
            EXPECT_EQ(folder.read(c.written), nff);
        }
        if (c.written != "real/T.NFF") {
            EXPECT_EQ(folder.read("real/T.NFF"), "old contents");
        }
        // The link to the input is the case that matters here: writing through it would destroy
        // the file being read.
        EXPECT_EQ(folder.read("A.STL"), one_triangle());
        EXPECT_EQ(temporaries(folder.path()), std::vector<std::string>{});
        // A temporary file may lie beside the link or beside its target, so both folders are
        // searched.
        EXPECT_EQ(temporaries(folder.file("real")), std::vector<std::string>{});
    }
}

TEST(batch_output, a_pipe_as_the_output_is_written_directly)
{
    ScratchFolder folder;
    folder.write("A.STL", one_triangle());
    ASSERT_EQ(mkfifo(folder.file("PIPE.NFF").c_str(), 0644), 0);
    std::string received;
    // Opening a FIFO blocks until its other end is opened too, so the reader needs a thread of its
    // own, started before the run.
    std::thread reader([&] { received = file_text(folder.file("PIPE.NFF")); });
    BatchRun run = run_batch(folder.path(), {"A.STL", "PIPE.NFF"});
    reader.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(received, convert_bytes(one_triangle(), "A.STL"));
    struct stat status {};
    // lstat looks at the name itself: a regular file renamed over the pipe would show here.
    ASSERT_EQ(lstat(folder.file("PIPE.NFF").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"A.STL", "PIPE.NFF"}));
}

TEST(batch_output, a_replaced_file_keeps_its_mode_and_owner)
{
    // Only root may give files to other users or take on another user's identity.
    if (geteuid() != 0)
        GTEST_SKIP() << "the cases need files of other users";
    struct Case {
        const char* what;
        bool existing;
        // Octal. A new file gets 0666 without the umask's bits: 022 leaves 0644, 077 leaves 0600.
        mode_t mode;   // the existing file's, or the umask for a new one
        uid_t uid;
        gid_t gid;
        bool unprivileged;   // run as user and group 65534
        mode_t mode_after;
        uid_t uid_after;
        gid_t gid_after;
    };
    // Root can hand the new file to the old owner, so mode and owner both stay. The unprivileged
    // user cannot: root's file becomes that user's own, and a set-user bit is dropped with it
    // (04777 becomes 0777), since it would now lend out a different identity.
    const Case cases[] = {
        {"a new file under umask 022", false, 022, 0, 0, false, 0644, 0, 0},
        {"a new file under umask 077", false, 077, 0, 0, false, 0600, 0, 0},
        {"another user's private file", true, 0600, 65534, 65534, false, 0600, 65534, 65534},
        {"a file of user 1234, group 5678", true, 0640, 1234, 5678, false, 0640, 1234, 5678},
        {"a set-group file", true, 02750, 1234, 5678, false, 02750, 1234, 5678},
        {"the unprivileged user's own file", true, 0604, 65534, 65534, true, 0604, 65534, 65534},
        {"root's file, writable by all, for the unprivileged user", true, 0666, 0, 0, true, 0666, 65534, 65534},
        {"root's set-user file for the unprivileged user", true, 04777, 0, 0, true, 0777, 65534, 65534},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        // User 65534 must be able to create files in the folder and rename them there, and below
        // to read the input.
        ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
        folder.write("A.STL", one_triangle());
        ASSERT_EQ(chmod(folder.file("A.STL").c_str(), 0644), 0);
        std::string out = folder.file("OUT.NFF");
        if (c.existing) {
            folder.write("OUT.NFF", "old contents");
            // The owner is set before the mode, because chown may clear the set-user and set-group
            // bits that chmod then sets.
            ASSERT_EQ(chown(out.c_str(), c.uid, c.gid), 0);
            ASSERT_EQ(chmod(out.c_str(), c.mode), 0);
        }
        mode_t mask = c.existing ? 022 : c.mode;
        bool unprivileged = c.unprivileged;
        BatchRun run = run_with(folder.path(), {"A.STL", "OUT.NFF"}, [mask, unprivileged] {
            umask(mask);
            // The order matters: groups first, then the group, the user last, as after setuid the
            // process no longer has the right to change its groups.
            if (unprivileged && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                _exit(77);
        });
        // 77 is the hook's own exit status, kept apart from the program's so that a failed change
        // of user is not taken for a failed conversion.
        ASSERT_NE(run.status, 77) << "user 65534 could not be taken on";
        EXPECT_EQ(run.status, 0) << run.err;
        struct stat status {};
        ASSERT_EQ(stat(out.c_str(), &status), 0);
        // The mask 07777 keeps the set-user, set-group and sticky bits along with the permissions,
        // and leaves out the file type.
        EXPECT_EQ(status.st_mode & 07777, c.mode_after) << std::oct << (status.st_mode & 07777);
        EXPECT_EQ(status.st_uid, c.uid_after);
        EXPECT_EQ(status.st_gid, c.gid_after);
        EXPECT_EQ(folder.read("OUT.NFF"), convert_bytes(one_triangle(), "A.STL"));
        EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"A.STL", "OUT.NFF"}));
    }
}

TEST(batch_limits, exhausted_memory_fails_the_file_cleanly_or_converts_it_whole)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory needs far more address space than these limits";
#endif
    ScratchFolder folder;
    folder.write("BIG.STL", stl_bytes(finite_triangles(50000, 11)));
    const std::string nff = convert_bytes(folder.read("BIG.STL"), "BIG.STL");
    // Memory may run out while a file is at work, which names that file, or outside any file,
    // which names none. Both are accepted, as the limit alone does not tell which comes first.
    const std::set<std::string> accepted = {
        "stl2nff-batch: BIG.STL: memory exhausted\n",
        "stl2nff-batch: memory exhausted\n",
    };
    int failed = 0;
    int converted = 0;
    // The lowest whole megabyte the program is loaded under (below it the
    // system's loader fails, before the program runs at all).
    auto under_limit = [](rlim_t megabytes) {
        // The returned hook runs after this call has ended, so it holds megabytes by value. The
        // shift by 20 turns megabytes into bytes: 4 becomes 4,194,304.
        return [megabytes] {
            struct rlimit limit = {megabytes << 20, megabytes << 20};
            setrlimit(RLIMIT_AS, &limit);
        };
    };
    rlim_t lowest = 4;
    // Status 127 means the program was not started at all. The search stops at 48, the highest
    // limit tried below.
    while (lowest < 48 && run_with(folder.path(), {"--version"}, under_limit(lowest)).status == 127)
        ++lowest;
    // From a limit the program cannot start under to ones it converts under.
    for (rlim_t megabytes = lowest; megabytes <= 48; ++megabytes) {
        // One job and four are tried under the same limit, since more threads need more address
        // space and can run out at other places.
        for (const char* jobs : {"1", "4"}) {
            SCOPED_TRACE(std::to_string(megabytes) + " MB, -j " + jobs);
            // Written anew for each run, because a run that converts replaces it and the next
            // failure would then have no old contents to keep.
            folder.write("OUT.NFF", "old contents");
            BatchRun run = run_with(folder.path(), {"-j", jobs, "BIG.STL", "OUT.NFF"}, under_limit(megabytes));
            // A crash or an uncaught exception would end with another status, so it fails here
            // whatever the output looks like.
            ASSERT_TRUE(run.status == 0 || run.status == 1) << "status " << run.status << ": " << run.err;
            if (run.status == 0) {
                ++converted;
                EXPECT_EQ(run.err, "");
                EXPECT_TRUE(folder.read("OUT.NFF") == nff) << "the new output whole";
            } else {
                ++failed;
                EXPECT_TRUE(accepted.count(run.err) == 1) << run.err;
                EXPECT_EQ(folder.read("OUT.NFF"), "old contents");
            }
            EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"BIG.STL", "OUT.NFF"}));
        }
    }
    // Both outcomes must have occurred, or the loop would have checked only one of its two
    // branches.
    EXPECT_GT(failed, 0) << "no limit was low enough";
    EXPECT_GT(converted, 0) << "no limit was high enough";
}

// A sparse file of count zero triangles.
void write_sparse(const std::string& path, int32_t count)
{
    // The header alone, 84 bytes that promise count triangles without holding one.
    std::string head = stl_bytes({}, count);
    std::ofstream(path, std::ios::binary) << head;
    // truncate lengthens the file with zeros that take no disk blocks: 16,000,000 triangles make
    // 800,000,084 bytes. The product is taken in 64 bits, as in 32 it would overflow from about 43
    // million triangles on. The stream above is a temporary, closed by the end of its statement,
    // so its bytes are in the file before this.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(84 + 50 * int64_t{count})), 0);
}

// Waits until a temporary file of folder exists and has grown.
bool temporary_growing(const std::string& folder)
{
    // Gives up after 5000 rounds with a pause of a millisecond in each, so a run that writes
    // nothing ends the wait with false after some five seconds.
    for (int i = 0; i < 5000; ++i) {
        for (const std::string& name : temporaries(folder)) {
            std::error_code ignored;
            if (std::filesystem::file_size(folder + "/" + name, ignored) > 0)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(batch_signals, every_ending_signal_removes_the_temporary_files_then_ends_the_run)
{
    // These signals end a process by default, and the first and last real-time signals stand for
    // the range between them. SIGKILL is not among them, since no process can catch it.
    const int signals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,   SIGALRM,  SIGPIPE,
                           SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMAX};
    for (int signal_number : signals) {
        SCOPED_TRACE(strsignal(signal_number));
        ScratchFolder folder;
        // 800 MB of input keep the run busy long enough for the signal to arrive while the output
        // is still being written.
        write_sparse(folder.file("HUGE.STL"), 16000000);
        folder.write("OUT.NFF", "old contents");
        ASSERT_EQ(mkdir(folder.file("out").c_str(), 0755), 0);
        // The run is forked here by hand because the test needs the child's process number while
        // the child is at work.
        pid_t child = fork();
        if (child == 0) {
            // SIGQUIT and SIGXCPU dump core by default; without this limit a core file could
            // appear in the folder and upset the list of names checked below.
            struct rlimit no_core = {0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 2);
            if (chdir(folder.path().c_str()) != 0)
                _exit(126);
            execl(STL2NFF_BATCH, STL2NFF_BATCH, "HUGE.STL", "OUT.NFF", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The signal is sent only once a temporary file holds bytes, as before that there would be
        // nothing to remove. The result is asserted after waitpid, so that a failed assertion
        // leaves no child behind.
        bool writing = temporary_growing(folder.path());
        kill(child, signal_number);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(writing);
        // The run must die of the signal itself and not exit with a number, so that a parent such
        // as a shell sees the true reason.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "status " << status;
        EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"HUGE.STL", "OUT.NFF", "out"}));
        EXPECT_EQ(folder.read("OUT.NFF"), "old contents");
    }
}

TEST(batch_signals, the_file_size_limit_fails_the_file_and_a_broken_pipe_ends_quietly)
{
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
        std::string message;
        // Writing past this limit raises SIGXFSZ, which kills by default. The case expects status
        // 1 and a message, so the program has to get the failed write back as an error.
        bool size_limit;   // a 64 KB file size limit
        int broken;        // the descriptor that is a pipe without a reader, or -1
    };
    const Case cases[] = {
        {"past the file size limit", {"BIG.STL", "OUT.NFF"}, 1, "stl2nff-batch: OUT.NFF: File too large\n", true, -1},
        {"standard output without a reader", {"HUGE.STL", "-"}, 128 + SIGPIPE, "", false, 1},
        {"standard error without a reader while another file is written",
         {"-j", "2", "MISSING.STL", "HUGE.STL", "-o", "out"},
         128 + SIGPIPE,
         "",
         false,
         2},
        {"standard error without a reader for a usage error", {"--no-such-option"}, 128 + SIGPIPE, "", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        // 20,000 facets are 1,000,084 bytes of input, and their text goes well past the limit of
        // 65,536 bytes.
        folder.write("BIG.STL", stl_bytes(finite_triangles(20000, 5)));
        write_sparse(folder.file("HUGE.STL"), 16000000);
        folder.write("OUT.NFF", "old contents");
        ASSERT_EQ(mkdir(folder.file("out").c_str(), 0755), 0);
        int pipe_ends[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        // With the reading end gone, the first write to the pipe already fails, so the result does
        // not depend on timing.
        close(pipe_ends[0]);   // no reader from the start
        BatchRun run = run_with(folder.path(), c.arguments, [&c, &pipe_ends] {
            struct rlimit size = {1 << 16, 1 << 16};
            if (c.size_limit)
                setrlimit(RLIMIT_FSIZE, &size);
            // Only the chosen descriptor becomes the broken pipe. The original is closed after it,
            // so the program holds no further copy under another number.
            if (c.broken >= 0)
                dup2(pipe_ends[1], c.broken);
            close(pipe_ends[1]);
        });
        close(pipe_ends[1]);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(folder.read("OUT.NFF"), "old contents");
        EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"BIG.STL", "HUGE.STL", "OUT.NFF", "out"}));
        // Here the run has ended while HUGE.STL was being converted into this folder, so anything
        // left over would lie in it.
        EXPECT_EQ(folder_names(folder.file("out")), std::vector<std::string>{}) << "nothing but temporary files";
    }
}

// Pieces of every size from none to a megabyte, more than one system call
// takes, each of its own bytes.
std::vector<std::string> mixed_pieces()
{
    // The empty pieces matter as much as the large ones: a writer that goes by the bytes written
    // must step over them without stopping or losing its place.
    const size_t sizes[] = {0, 1, 162, 27'000, 90'000, 0, 4'095, 1 << 20, 3, 65'536};
    std::vector<std::string> pieces;
    uint32_t seed = 7;
    for (int i = 0; i < 150; ++i) {
        // The sizes repeat every 10 pieces and the division comes every 7, so the pairing shifts:
        // piece 7 is a whole megabyte, piece 27 a sixteenth of one, 65,536 bytes.
        std::string piece(sizes[i % std::size(sizes)] / (i % 7 == 6 ? 16 : 1), '\0');
        for (char& c : piece)
            c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

// A handler that does next to nothing is still needed: an ignored signal would not interrupt a
// system call. Adding to an atomic counter is allowed inside a handler.
void count_signal(int)
{
    static std::atomic<int> seen{0};
    seen.fetch_add(1, std::memory_order_relaxed);
}

TEST(batch_output, pieces_are_written_whole_across_short_writes_and_stop_at_the_size_limit)
{
    const std::vector<std::string> pieces = mixed_pieces();
    // The views point into pieces, which has to stay unchanged and alive through both parts of the
    // test.
    std::vector<std::string_view> views(pieces.begin(), pieces.end());
    std::string all;
    for (const std::string& piece : pieces)
        all += piece;
    {
        // A slow reader of a pipe, and a signal every 0.2 ms: the writes
        // stop short inside pieces, and are interrupted before any byte.
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        // The flags stay zero, so SA_RESTART is not set and an interrupted call returns EINTR
        // instead of being resumed by the system.
        struct sigaction counting {};
        counting.sa_handler = count_signal;
        struct sigaction was {};
        ASSERT_EQ(sigaction(SIGALRM, &counting, &was), 0);
        std::string read_back;
        std::thread reader([&] {
            char chunk[3000];
            // The loop ends at a result of zero, which a pipe gives once every writing end is
            // closed. The signal can land on this thread as well, so EINTR only means to read
            // again.
            for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) != 0;) {
                if (got > 0)
                    read_back.append(chunk, static_cast<size_t>(got));
                else if (errno != EINTR)
                    break;
                // A pause now and then, when the total so far is a multiple of 7, lets the pipe
                // fill up so that the writer has to wait in the middle of a piece.
                if (read_back.size() % 7 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        // The first pair is the interval and the second the first delay, both 200 microseconds; a
        // first delay of zero would leave the timer off.
        itimerval every{{0, 200}, {0, 200}};
        setitimer(ITIMER_REAL, &every, nullptr);
        std::string error;
        EXPECT_TRUE(write_pieces_whole(ends[1], views, &error)) << error;
        // The timer is stopped before the old handler comes back, because SIGALRM by default would
        // end the whole test program.
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        // Closing the writing end is what lets the reader see the end of the data; joined first,
        // it would wait for ever.
        close(ends[1]);
        reader.join();
        close(ends[0]);
        sigaction(SIGALRM, &was, nullptr);
        EXPECT_EQ(read_back.size(), all.size());
        EXPECT_TRUE(read_back == all) << "the pipe's bytes are the pieces' in order";
    }
    {
        // Past the file size limit: the bytes up to it, in order, then its failure.
        ScratchFolder folder;
        int file = open(folder.file("OUT").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(file, 0);
        rlimit before{};
        getrlimit(RLIMIT_FSIZE, &before);
        // Only the soft limit is lowered. The hard one stays, since a process without privileges
        // could not raise it again afterwards. The limit falls inside a piece: pieces 0 to 6 make
        // 117,418 bytes, so the megabyte of piece 7 is cut after 882,585.
        rlimit limit{1'000'003, before.rlim_max};
        // Ignored, the signal no longer kills the process and the write fails with EFBIG instead.
        auto ignored = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        std::string error;
        int error_number = 0;
        bool written = write_pieces_whole(file, views, &error, &error_number);
        // The limit belongs to the whole test process, so it is put back before any check can
        // leave the test or another file is written.
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, ignored);
        close(file);
        EXPECT_FALSE(written);
        EXPECT_EQ(error, "File too large");
        EXPECT_EQ(error_number, EFBIG);
        // A failure does not undo what was written: everything up to the limit is there, in order,
        // and nothing after it.
        EXPECT_TRUE(folder.read("OUT") == all.substr(0, limit.rlim_cur));
    }
}

TEST(batch_output, names_up_to_the_folders_limit_are_written)
{
    struct Case {
        size_t length;
        std::vector<std::string> options;
        std::string message;   // empty: converted
    };
    // A name may have 255 bytes on the usual Linux file systems. A temporary name made by
    // lengthening the output's name would pass that limit before the output does, so lengths just
    // below it are tried as well.
    const Case cases[] = {
        {247, {}, ""}, {248, {}, ""}, {254, {"--no-sync"}, ""}, {255, {}, ""}, {256, {}, "File name too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        ScratchFolder folder;
        folder.write("A.STL", one_triangle());
        // The ending takes 4 of the bytes, so the whole name has exactly the length of the case.
        std::string name = std::string(c.length - 4, 'n') + ".nff";
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"A.STL", name});
        // Up to 255 bytes this is the output itself, holding old contents to be replaced. For 256
        // it is the name cut by one byte, which is removed again: a file of that name after the
        // run would mean the program had shortened it.
        folder.write(name.substr(0, 255), "old contents");
        if (c.length > 255)
            std::filesystem::remove(folder.file(name.substr(0, 255)));
        BatchRun run = run_batch(folder.path(), arguments);
        if (c.message.empty()) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(folder.read(name), convert_bytes(one_triangle(), "A.STL"));
            EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"A.STL", name}));
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "stl2nff-batch: " + name + ": " + c.message + "\n");
            EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"A.STL"});
        }
    }
}

TEST(batch_descriptors, closed_standard_descriptors_take_no_output)
{
    // Three triangles of which the file holds one, converted as the window
    // does: the warning is written.
    std::string short_file = stl_bytes(finite_triangles(3, 2)).substr(0, 84 + 50);
    const std::string nff = window_bytes(short_file, "SHORT.STL");
    // A newly opened file gets the lowest free number. With 2 closed, the output could become
    // descriptor 2, and a warning written there would land inside the NFF text.
    const std::vector<std::vector<int>> cases = {{2}, {0, 2}, {1, 2}, {0, 1, 2}, {0}};
    for (const std::vector<int>& closed : cases) {
        std::string shown;
        for (int descriptor : closed)
            shown += std::to_string(descriptor) + " ";
        SCOPED_TRACE("closed: " + shown);
        ScratchFolder folder;
        folder.write("SHORT.STL", short_file);
        BatchRun run = run_with(folder.path(), {"--as-window", "SHORT.STL", "OUT.NFF"}, [&closed] {
            for (int descriptor : closed)
                close(descriptor);
        });
        bool error_open = std::find(closed.begin(), closed.end(), 2) == closed.end();
        EXPECT_EQ(run.status, 0);
        // The warning must be seen whenever descriptor 2 is open, as with only 0 closed, and is
        // lost without harm when it is not: the status stays 0 either way.
        EXPECT_EQ(run.err.empty(), !error_open) << run.err;
        EXPECT_EQ(folder.read("OUT.NFF"), nff) << "the warning is not in the output";
        EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"OUT.NFF", "SHORT.STL"}));
    }
}

TEST(batch_messages, names_and_echoed_text_are_quoted_as_shown)
{
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string contents;   // written under the first argument when not empty
        int status;
        std::string message;
    };
    const std::string missing = ": No such file or directory\n";
    // A name that prints as it stands is shown bare. One unprintable character puts the whole name
    // in quotes: common controls become letters (\e, \a, \n, \t), other bytes three octal digits,
    // so 0xFF is \377. The empty name gets quotes too, or the message would show nothing. The NUL
    // is added as a single character, because a literal would end the string there.
    const Case cases[] = {
        {"a printable name", {"my part.stl", "OUT.NFF"}, "", 1, "stl2nff-batch: my part.stl" + missing},
        {"a UTF-8 name",
         {"pi\xC3\xA8"
          "ce.stl",
          "OUT.NFF"},
         "",
         1,
         "stl2nff-batch: pi\xC3\xA8"
         "ce.stl" +
             missing},
        {"a name that retitles the terminal",
         {"a\x1b]0;owned\x07.stl", "OUT.NFF"},
         "",
         1,
         "stl2nff-batch: 'a\\e]0;owned\\a.stl'" + missing},
        {"a line feed, a tab, a quote and a backslash",
         {"it's\n\t\\.stl", "OUT.NFF"},
         "",
         1,
         "stl2nff-batch: 'it\\'s\\n\\t\\\\.stl'" + missing},
        {"a byte that is no UTF-8 character and a C1 control",
         {"\xFF\xC2\x9B.stl", "OUT.NFF"},
         "",
         1,
         "stl2nff-batch: '\\377\\302\\233.stl'" + missing},
        {"a direction override",
         {"\xE2\x80\xAElts.exe", "OUT.NFF"},
         "",
         1,
         "stl2nff-batch: '\\342\\200\\256lts.exe'" + missing},
        {"the empty name", {"", "OUT.NFF"}, "", 1, "stl2nff-batch: ''" + missing},
        {"a NUL echoed from an ASCII file",
         {"BAD.STL", "OUT.NFF"},
         std::string("solid x\nfac") + '\0' + "et\x1b[2J normal 0 0 1\n",
         1,
         "stl2nff-batch: BAD.STL: not an STL file (32 bytes); not ASCII: line 2: expected 'facet' or 'endsolid', "
         "found 'fac\\000et\\e[2J'\n"},
        {"an unknown option",
         {"--\x1b[2J", "A.STL", "OUT.NFF"},
         "",
         2,
         "stl2nff-batch: unknown option '--\\e[2J'\nTry 'stl2nff-batch --help' for more information.\n"},
        {"a name and its output's twin",
         {"a\x07.stl", "sub/a\x07.stl", "-o", "out"},
         "",
         1,
         "stl2nff-batch: 'sub/a\\a.stl': its output 'out/a\\a.nff' is also the output of 'a\\a.stl'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        ASSERT_EQ(mkdir(folder.file("sub").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(folder.file("out").c_str(), 0755), 0);
        if (!c.contents.empty())
            folder.write(c.arguments[0], c.contents);
        // The twin case needs both inputs to exist: a\a.stl in the folder and in sub lead to the
        // same name in out, and the clash is what is to be reported.
        if (c.arguments.back() == "out") {
            folder.write(c.arguments[0], one_triangle());
            folder.write(c.arguments[1], one_triangle());
        }
        BatchRun run = run_with(folder.path(), c.arguments, [] {});
        EXPECT_EQ(run.status, c.status);
        if (c.arguments.back() == "out") {
            // This case looks for its message within the text, where the others compare the whole
            // of standard error.
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, c.message);
            EXPECT_FALSE(folder.exists("OUT.NFF"));
        }
    }
}

TEST(batch_messages, the_object_name_holds_no_control_character)
{
    ScratchFolder folder;
    // Three control characters, a line feed, an escape and a carriage return, each of which
    // becomes one underscore: a_b__. Left in, the line feed would split the name into two lines of
    // the NFF file.
    const std::string name = "a\nb\x1b\r.stl";
    folder.write(name, one_triangle());
    BatchRun run = run_batch(folder.path(), {name, "OUT.NFF"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string nff = folder.read("OUT.NFF");
    EXPECT_EQ(nff, convert_bytes(one_triangle(), "a_b__.stl"));
    // The name must fill a line of its own, with the triangle's corner count 3 on the next.
    EXPECT_NE(nff.find("\r\na_b__\r\n3\r\n"), std::string::npos);
}

// strerror may share one buffer between threads (for an unknown number, say):
// each thread must get the text of its own number.
TEST(batch_messages, error_texts_made_on_many_threads_are_each_their_own)
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is copied, as the loop changes it while the threads run; wrong is shared and outlives
        // them, since they are joined before it goes.
        threads.emplace_back([t, &wrong] {
            int number = 5000 + t;
            std::string expected = error_text(number);
            // Each thread alternates between its own number, 5000 to 5007, and a known one, so a
            // text left in a shared buffer by another call would soon show as a mismatch.
            for (int i = 0; i < 20000; ++i)
                if (error_text(number) != expected || error_text(ENOENT) != "No such file or directory")
                    ++wrong;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Counted in the threads and checked once after the joins, so a fault gives one failure and
    // not thousands.
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(error_text(5000), "Unknown error 5000");
}

}   // namespace
