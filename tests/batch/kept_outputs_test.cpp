// stl2nff-batch where a run could destroy or misdirect what it must keep:
// -n against a file that appears while the input is converted, another
// user's link in a sticky folder that all may write, and --json reports
// that cannot be written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include "batch_support.h"

namespace {

using namespace batch_test;

constexpr uid_t nobody = 65534;

bool write_all(int descriptor, const std::string& bytes)
{
    for (size_t at = 0; at < bytes.size();) {
        ssize_t done = write(descriptor, bytes.data() + at, bytes.size() - at);
        if (done <= 0)
            return false;
        at += static_cast<size_t>(done);
    }
    return true;
}

// The input is a FIFO fed in two halves; between them the output name gets
// a file (or a link to one). The program has opened the input, and so has
// looked for the output, before the first half goes in, so the output
// appears while the input is converted: -n keeps it and skips the input.
TEST(batch_kept, no_clobber_keeps_an_output_that_appears_during_the_conversion)
{
    struct Case {
        const char* what;
        bool as_link;   // OUT.NFF appears as a link to real.nff
    };
    const Case cases[] = {{"a file", false}, {"a link to a file", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        ASSERT_EQ(mkfifo(folder.file("IN.STL").c_str(), 0644), 0);
        const std::string stl = stl_bytes(finite_triangles(2000, 5));
        pid_t child = start_batch(folder.path(), {"-n", "--json", "IN.STL", "OUT.NFF"});
        IgnoredSignal no_broken_pipe_signal(SIGPIPE);
        int feed = open(folder.file("IN.STL").c_str(),
                        O_WRONLY);   // waits for the program's open
        ASSERT_GE(feed, 0);
        EXPECT_TRUE(write_all(feed, stl.substr(0, stl.size() / 2)));
        if (c.as_link) {
            folder.write("real.nff", "precious");
            ASSERT_EQ(symlink("real.nff", folder.file("OUT.NFF").c_str()), 0);
        } else {
            folder.write("OUT.NFF", "precious");
        }
        EXPECT_TRUE(write_all(feed, stl.substr(stl.size() / 2)));
        close(feed);
        BatchRun run = finish_batch(child, folder.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "stl2nff-batch: OUT.NFF: exists; not overwritten (--no-clobber)\n");
        EXPECT_NE(run.out.find("\"status\": \"skipped\""), std::string::npos) << run.out;
        EXPECT_TRUE(folder.read("OUT.NFF") == "precious");
        EXPECT_EQ(temporaries(folder.path()), std::vector<std::string>{});
    }
}

// In a sticky folder that all may write, a link is followed only when it is
// the caller's or the folder owner's, whatever fs.protected_symlinks says;
// elsewhere links are followed as always.
TEST(batch_kept, links_in_a_sticky_shared_folder_are_followed_only_when_trusted)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the cases need links of other users";
    const std::string refused = ": Permission denied (a link of another user in "
                                "a sticky folder that all may write "
                                "is not followed)\n";
    struct Case {
        const char* what;
        mode_t folder_mode;
        uid_t folder_owner;
        uid_t link_owner;
        bool into_folder;   // -o shared rather than the output name shared/A.NFF
        bool followed;
    };
    const Case cases[] = {
        {"another user's link in a sticky shared folder", 01777, 0, nobody, false, false},
        {"the same through -o", 01777, 0, nobody, true, false},
        {"the caller's own link there", 01777, nobody, 0, false, true},
        {"the folder owner's link there", 01777, nobody, nobody, false, true},
        {"another user's link in a shared folder without the sticky bit", 0777, 0, nobody, false, true},
        {"another user's link in a sticky folder that only its owner may write", 01755, 0, nobody, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        folder.write("A.STL", one_triangle());
        folder.write("victim", "precious");
        const std::string shared = folder.file("shared");
        ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
        ASSERT_EQ(chown(shared.c_str(), c.folder_owner, c.folder_owner), 0);
        ASSERT_EQ(chmod(shared.c_str(), c.folder_mode), 0);
        ASSERT_EQ(symlink("../victim", folder.file("shared/A.NFF").c_str()), 0);
        ASSERT_EQ(lchown(folder.file("shared/A.NFF").c_str(), c.link_owner, c.link_owner), 0);
        std::vector<std::string> arguments = {"A.STL", "shared/A.NFF"};
        if (c.into_folder)
            arguments = {"A.STL", "-o", "shared"};
        BatchRun run = run_batch(folder.path(), arguments);
        if (c.followed) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(folder.read("victim") == convert_bytes(one_triangle(), "A.STL"));
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "stl2nff-batch: shared/A.NFF" + refused);
            EXPECT_EQ(folder.read("victim"), "precious");
        }
        struct stat link {};
        ASSERT_EQ(lstat(folder.file("shared/A.NFF").c_str(), &link), 0);
        EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link stays";
        EXPECT_EQ(temporaries(shared), std::vector<std::string>{});
    }
}

// A --json report is output: when it cannot be written the run fails with a
// message (a reader that has gone ends it by SIGPIPE, as for "-" output),
// while the NFF files are still made.
TEST(batch_kept, json_reports_that_cannot_be_written_fail_the_run)
{
    const std::string message = "stl2nff-batch: standard output: the --json reports could not be "
                                "written: {}\n"
                                "stl2nff-batch: 2 converted, 0 failed, 0 skipped\n";
    struct Case {
        const char* what;
        std::function<void()> standard_output;   // run in the child
        int status;
        std::string reason;   // in the message; "" for none
    };
    const Case cases[] = {
        {"a full device", [] { dup2(open("/dev/full", O_WRONLY), 1); }, 1, "No space left on device"},
        {"a pipe whose reader has gone",
         [] {
             int ends[2];
             if (pipe(ends) != 0)
                 _exit(126);
             close(ends[0]);
             dup2(ends[1], 1);
             signal(SIGPIPE, SIG_DFL);
         },
         128 + SIGPIPE, ""},
        {"a closed standard output", [] { close(1); }, 1, "Bad file descriptor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        folder.write("a.stl", one_triangle());
        folder.write("b.stl", one_triangle());
        ASSERT_EQ(mkdir(folder.file("out").c_str(), 0755), 0);
        BatchRun run = run_with(folder.path(), {"--json", "-q", "a.stl", "b.stl", "-o", "out"}, c.standard_output);
        EXPECT_EQ(run.status, c.status) << run.err;
        std::string expected = c.reason.empty() ? "" : message;
        if (!expected.empty())
            expected.replace(expected.find("{}"), 2, c.reason);
        EXPECT_EQ(run.err, expected);
        EXPECT_EQ(run.out, "");
        if (c.reason.empty())
            continue;   // ended at the first report
        EXPECT_EQ(folder.read("out/a.nff"), convert_bytes(one_triangle(), "a.stl"));
        EXPECT_EQ(folder.read("out/b.nff"), convert_bytes(one_triangle(), "b.stl"));
    }
}

}   // namespace
