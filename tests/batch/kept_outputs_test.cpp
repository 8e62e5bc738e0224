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
