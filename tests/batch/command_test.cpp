// stl2nff-batch as a program: usage errors, help and version (and the
// manual page's options and version against them), the error paths with
// their messages and statuses (nothing created, an existing output left as
// it was), several inputs into a folder on any -j, an interrupt while
// writing, the warning for a short file, and a count beyond the single
// counters.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "batch/cli/usage.h"
#include "batch_support.h"

namespace {

using namespace batch_test;

// Status 2 is kept for a command line that cannot be carried out; a conversion that fails gives 1.
// Several rows name files that don't exist, such as LIST, and must still end as usage errors.
TEST(batch_command, usage_errors_exit_two_and_create_nothing)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-"},
        {"A.STL", "B.NFF", "C.NFF"},
        {"A.STL", "B.stl"},
        {"A.STL", "B.STL"},
        {"A.STL", "b.Stl"},
        {"--frobnicate", "A.STL", "B.NFF"},
        {"-j", "0", "A.STL", "B.NFF"},
        {"-j", "many", "A.STL", "B.NFF"},
        {"A.STL", "-o"},
        {"A.STL", "-o", "OUT", "-o", "OUT"},
        {"--json", "A.STL", "-"},
        {"--as-window", "--merge", "A.STL", "B.NFF"},
        {"--as-window", "--colours", "A.STL", "B.NFF"},
        {"--as-window", "--normals", "A.STL", "B.NFF"},
        {"--as-window", "--two-sided", "A.STL", "B.NFF"},
        {"--as-window", "--count-from-size", "A.STL", "B.NFF"},
        {"--normals", "--crease", "30", "A.STL", "B.NFF"},
        {"-m", "--crease", "30", "A.STL", "B.NFF"},
        {"-m", "--normals", "--crease", "180.5", "A.STL", "B.NFF"},
        {"-m", "--normals", "--crease", "-1", "A.STL", "B.NFF"},
        {"-m", "--normals", "--crease", "1e1", "A.STL", "B.NFF"},
        {"-m", "--normals", "--crease=", "A.STL", "B.NFF"},
        {"--one-based", "--zero-based", "A.STL", "B.NFF"},
        {"--name", "X", "A.STL", "A.STL", "-o", "OUT"},
        {"-0", "A.STL", "B.NFF"},
        {"--files-from", "LIST", "A.STL", "B.NFF"},
        {"-r", "A.STL", "B.NFF"},
        {"--files-from", "-", "-", "-o", "OUT"},
        {"--quiet=yes", "A.STL", "B.NFF"},
        {"-x", "A.STL", "B.NFF"},
    };
    for (const auto& arguments : cases) {
        // A new folder for each row, so a file left by one command line can't be blamed on
        // another.
        ScratchFolder folder;
        folder.write("A.STL", one_triangle());
        BatchRun run = run_batch(folder.path(), arguments);
        std::string shown = arguments.empty() ? "(none)" : arguments[0] + " ...";
        EXPECT_EQ(run.status, 2) << shown;
        // Searching backwards from position 0 can match at the start alone, so this tests for a
        // prefix.
        EXPECT_EQ(run.err.rfind("stl2nff-batch: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("Try 'stl2nff-batch --help'"), std::string::npos) << run.err;
        // A.STL is the sole file before the run, so this catches both a created output and a lost
        // input.
        EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"A.STL"}) << shown;
    }
}

// A single input without -o is written beside it, named as -o names it; the
// bytes are those of the same conversion with both names given.
TEST(batch_command, single_input_is_written_beside_it)
{
    struct Case {
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        {"A.STL", "A.NFF"},
        {"sub/part.stl", "sub/part.nff"},
        {"sub/Mixed.Stl", "sub/Mixed.Nff"},   // the letter case of each letter kept
        {"sub/twice.stl.stl", "sub/twice.stl.nff"},
        {"noext", "noext.nff"},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        ASSERT_EQ(mkdir(folder.file("sub").c_str(), 0755), 0);
        folder.write(c.input, one_triangle());
        // The reference conversion, with its output named outright. It uses the same input name,
        // because the name goes into the output as well as the triangles.
        BatchRun two = run_batch(folder.path(), {c.input, "TWO.NFF"});
        ASSERT_EQ(two.status, 0) << c.input << "\n" << two.err;
        // Both as given and as an absolute name.
        for (const std::string& input : {std::string(c.input), folder.file(c.input)}) {
            BatchRun run = run_batch(folder.path(), {input});
            EXPECT_EQ(run.status, 0) << input << "\n" << run.err;
            EXPECT_TRUE(folder.exists(c.output)) << input;
            // The absolute name must give the same bytes too, so the folder part of an input's
            // name may not reach the output.
            EXPECT_EQ(folder.read(c.output), folder.read("TWO.NFF")) << input;
            EXPECT_EQ(folder.read(c.input), one_triangle()) << input;
            // Without this the second spelling would find the first one's output, and the check
            // that it exists would prove nothing.
            std::filesystem::remove(folder.file(c.output));
        }
    }
}

TEST(batch_command, help_and_version)
{
    ScratchFolder folder;
    for (const char* option : {"--help", "-h"}) {
        // The added -q must not silence the help: it is what was asked for, not a message about a
        // run.
        BatchRun help = run_batch(folder.path(), {option, "-q"});
        EXPECT_EQ(help.status, 0) << option;
        // The text is compared with the one linked into this test, so the program and the tests
        // must be built from the same sources.
        EXPECT_EQ(help.out, batch_usage_text()) << option;
    }
    EXPECT_NE(std::string(batch_usage_text()).find("Exit status"), std::string::npos);
    BatchRun version = run_batch(folder.path(), {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, batch_version_line());
    EXPECT_EQ(version.out.rfind("stl2nff-batch ", 0), 0u);
}

// The options a text names: the words "-x" and "--word" of the lines that
// select, with the backslashes of the manual page's "\-" dropped.
std::set<std::string> option_words(const std::vector<std::string>& lines)
{
    std::set<std::string> options;
    // The second group is the option itself. The lookahead leaves the separator unread, so that it
    // can open the next match: in "-a -b" the one blank serves both words. A word with "="
    // attached, such as "--crease=", is not matched, while a bare "--" is.
    const std::regex option(R"((^|[ ,])(--?[a-z0-9][a-z-]*|--)(?=$|[ ,]))");
    for (std::string line : lines) {
        // The page writes "\-\-merge", which the pattern would not recognise with its backslashes
        // in place.
        line.erase(std::remove(line.begin(), line.end(), '\\'), line.end());
        for (auto it = std::sregex_iterator(line.begin(), line.end(), option); it != std::sregex_iterator(); ++it)
            options.insert((*it)[2]);
    }
    return options;
}

// The help's option lines: those that start with "-" after the indent, up
// to the first gap of two blanks.
std::vector<std::string> help_option_lines()
{
    std::vector<std::string> help_lines;
    std::istringstream help(batch_usage_text());
    for (std::string line; std::getline(help, line);) {
        size_t start = line.find_first_not_of(' ');
        // The line "  -q, --quiet  say less" is kept as "  -q, --quiet", so an option mentioned in
        // a description is not taken for one being listed. The check of start against npos has to
        // come before line[start], for a line of blanks has no such character.
        if (line.rfind("  ", 0) == 0 && start != std::string::npos && line[start] == '-')
            help_lines.push_back(line.substr(0, line.find("  ", start)));
    }
    return help_lines;
}

TEST(batch_command, manual_page_has_the_options_of_the_help_and_its_version)
{
    std::vector<std::string> help_lines = help_option_lines();
    // The manual page's option tags: the line after each .TP of its OPTIONS section.
    std::vector<std::string> page_lines;
    // The page is read from the build folder, so it must have been built before this test runs.
    std::istringstream page(file_text(STL2NFF_BUILD_DIR "/packaging/stl2nff-batch.1"));
    std::string version;
    bool options = false;
    bool tag = false;
    for (std::string line; std::getline(page, line);) {
        if (line.rfind(".TH ", 0) == 0)
            version = line;
        // Each section heading sets the flag anew, so the tags of the sections after OPTIONS are
        // left out.
        if (line.rfind(".SH ", 0) == 0)
            options = line == ".SH OPTIONS";
        if (options && tag)
            page_lines.push_back(line);
        // Set at the end of the pass so that the next line sees it: after ".TP" the following line
        // is taken as a tag, and the flag falls again unless that line is ".TP" itself. Moving
        // this above the test would collect the ".TP" lines instead.
        tag = options && line == ".TP";
    }
    EXPECT_EQ(option_words(page_lines), option_words(help_lines));
    // Guards the comparison above, which two empty sets would pass if neither text were parsed.
    // The number has to be changed along with the options.
    EXPECT_EQ(option_words(help_lines).size(), 34u);
    // Skips the program's name at the start of the version line, which leaves the number and the
    // line end.
    std::string number(batch_version_line() + std::strlen("stl2nff-batch "));
    number.pop_back();   // the line end
    // The title line of the page writes the hyphen of the program's name as "\-", so the expected
    // text needs the backslash.
    EXPECT_NE(version.find("\"stl2nff\\-batch " + number + "\""), std::string::npos) << version << " / " << number;
    EXPECT_EQ(number, STL2NFF_PROJECT_VERSION);   // the project's one version
}

// The bash completion offers the help's options: the words of its -W list.
TEST(batch_command, bash_completion_offers_the_options_of_the_help)
{
    std::string completion = file_text(STL2NFF_SOURCE_DIR "/packaging/stl2nff-batch.bash-completion");
    size_t list = completion.find("compgen -W \"");
    // Must stop the test here: adding to npos below would wrap round to a small position and read
    // words from the wrong place.
    ASSERT_NE(list, std::string::npos);
    list += std::strlen("compgen -W \"");
    // The words run from after the opening quote to the next quote. Reading them with >> splits at
    // any white space, so the list may be broken over lines.
    std::istringstream words(completion.substr(list, completion.find('"', list) - list));
    std::set<std::string> offered;
    for (std::string word; words >> word;)
        offered.insert(word);
    EXPECT_EQ(offered, option_words(help_option_lines()));
}

// The completion in a plain bash (no rc file, so no shell option set): the
// words of the line so far, the word being completed last, and what it offers
// in a folder of STL files in both cases, another file and a sub-folder.
TEST(batch_command, bash_completion_offers_stl_files_without_shell_options)
{
    struct Case {
        std::vector<std::string> words;
        // Compared as a set, so the order of the offers is free. The rows show that -o offers
        // folders alone, --files-from offers any file, and an input word offers STL files in
        // either case and folders.
        std::set<std::string> offered;
    };
    const Case cases[] = {
        {{""}, {"a.stl", "B.STL", "sub", "two words"}},
        {{"a"}, {"a.stl"}},
        {{"-o", ""}, {"sub", "two words"}},
        {{"--files-from", ""}, {"a.stl", "B.STL", "notes.txt", "sub", "two words"}},
        {{"-o", "tw"}, {"two words"}},
        {{"--mer"}, {"--merge"}},
    };
    ScratchFolder folder;
    folder.write("a.stl", one_triangle());
    folder.write("B.STL", one_triangle());
    folder.write("notes.txt", "");
    ASSERT_EQ(mkdir(folder.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.file("two words").c_str(), 0755), 0);
    // With bash -c, the first argument after the script is $0, here the completion file, and the
    // rest are "$@". The program's name takes index 0 of COMP_WORDS, so $# is the index of the
    // last word: for "-o" and "tw" it is 2. One offer goes on each line, which keeps "two words"
    // whole.
    const std::string script = "source \"$0\"; COMP_WORDS=(stl2nff-batch \"$@\"); COMP_CWORD=$#; _stl2nff_batch; "
                               "printf '%s\\n' \"${COMPREPLY[@]}\"";
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {
            "/bin/bash", "--norc", "--noprofile",
            "-c",        script,   STL2NFF_SOURCE_DIR "/packaging/stl2nff-batch.bash-completion"};
        arguments.insert(arguments.end(), c.words.begin(), c.words.end());
        ChildProcess bash(arguments, folder.path(), "/dev/null", true);
        std::istringstream lines(bash.read_output());
        std::set<std::string> offered;
        // When nothing is offered, printf still writes one empty line, which is not an offer.
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                offered.insert(line);
        EXPECT_EQ(bash.wait_exit(10000), 0) << c.words.back();
        EXPECT_EQ(offered, c.offered) << "after '" << c.words.front() << "'";
    }
}

TEST(batch_command, failures_name_the_file_and_leave_no_file)
{
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {"missing input", {"NOSUCH.STL", "OUT.NFF"}, "NOSUCH.STL: No such file or directory"},
        {"missing output folder", {"A.STL", "NODIR/OUT.NFF"}, "NODIR/OUT.NFF: No such file or directory"},
        {"output is the input under another name", {"A.STL", "LINK.NFF"}, "LINK.NFF: is the input file"},
        {"input is a folder",
         {"SUB", "OUT.NFF"},
         "SUB: Is a directory; -r converts the STL files under it (with -o FOLDER)"},
        {"output is a folder", {"A.STL", "SUB"}, "SUB: Is a directory"},
        {"missing -o folder", {"A.STL", "-o", "NODIR"}, "NODIR: No such file or directory"},
        {"full device", {"A.STL", "/dev/full"}, "/dev/full: No space left on device"},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        folder.write("A.STL", one_triangle());
        // A hard link gives the input a second name that shares no text with the first, so
        // comparing names can't reveal that both are one file.
        ASSERT_EQ(link(folder.file("A.STL").c_str(), folder.file("LINK.NFF").c_str()), 0);
        ASSERT_EQ(mkdir(folder.file("SUB").c_str(), 0755), 0);
        BatchRun run = run_batch(folder.path(), c.arguments);
        EXPECT_EQ(run.status, 1) << c.what;
        // The whole of standard error is compared: a single failed input gives its one message and
        // no summary line.
        EXPECT_EQ(run.err, "stl2nff-batch: " + c.message + "\n") << c.what;
        EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"A.STL", "LINK.NFF", "SUB"})) << c.what;
        // Matters most for the linked name, where opening the output for writing would have
        // emptied the input.
        EXPECT_EQ(folder.read("A.STL"), one_triangle()) << c.what;
    }
}

// What a run says beyond its files: nothing of a quiet run that went well,
// the hint to -r for a folder, a folder walk that found nothing, -j in
// threads, a --files-from name past the limit; and files of /proc and /sys,
// whose sizes are not their contents, read as streams.
TEST(batch_command, what_a_run_says_of_itself)
{
    // The count line follows the messages when there are several inputs and one failed, even under
    // -q.
    const std::string summary_one_failed = "stl2nff-batch: 1 converted, 1 failed, 0 skipped\n";
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
        std::string message;   // standard error, whole; with a "*" at its end, its start
    };
    const Case cases[] = {
        {"-q on success", {"-q", "A.STL", "B.STL", "-o", "out"}, 0, ""},
        {"-q with a failure",
         {"-q", "A.STL", "NONE.STL", "-o", "out"},
         1,
         "stl2nff-batch: NONE.STL: No such file or directory\n" + summary_one_failed},
        {"a folder among the inputs",
         {"SUB", "A.STL", "-o", "out"},
         1,
         "stl2nff-batch: SUB: Is a directory; -r converts the STL files under it (with -o FOLDER)\n" +
             summary_one_failed},
        {"-r on a folder without STL files",
         {"-r", "SUB", "-o", "out"},
         0,
         "stl2nff-batch: nothing to convert: no file under the folders given ends in .stl\n"},
        {"-j 0",
         {"-j", "0", "A.STL"},
         2,
         "stl2nff-batch: -j needs a number of threads from 1 to 1024, not '0'\n"
         "Try 'stl2nff-batch --help' for more information.\n"},
        {"a listed name of 4,097 bytes",
         {"--files-from", "LONG", "-o", "out"},
         1,
         "stl2nff-batch: LONG: a name in the list is longer than 4,096 bytes\n"},
        {"a file of /proc",
         {"/proc/self/stat", "out/v.nff"},
         1,
         "stl2nff-batch: /proc/self/stat: not an STL file: the count field says*"},
        {"a file of /sys",
         {"/sys/kernel/uevent_seqnum", "out/s.nff"},
         1,
         "stl2nff-batch: /sys/kernel/uevent_seqnum: not an STL file (*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Some systems and containers have no readable /sys, and there the row would fail for a
        // reason of its own. The other rows still run.
        if (c.arguments[0].rfind("/sys/", 0) == 0 && access(c.arguments[0].c_str(), R_OK) != 0)
            continue;   // no sysfs here
        ScratchFolder folder;
        folder.write("A.STL", one_triangle());
        folder.write("B.STL", one_triangle());
        // One byte past the limit of 4,096; the line end is not part of the name.
        folder.write("LONG", std::string(4097, 'a') + "\n");
        ASSERT_EQ(mkdir(folder.file("SUB").c_str(), 0755), 0);
        // The folder is not empty, so the walk has to look at a file and pass over it because of
        // its ending.
        folder.write("SUB/notes.txt", "no STL");
        ASSERT_EQ(mkdir(folder.file("out").c_str(), 0755), 0);
        BatchRun run = run_batch(folder.path(), c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        // The emptiness test comes first because back() on an empty string is undefined. The star
        // stands for text that varies with the system, so the comparison stops before it.
        if (!c.message.empty() && c.message.back() == '*') {
            EXPECT_EQ(run.err.substr(0, c.message.size() - 1), c.message.substr(0, c.message.size() - 1));
        } else {
            EXPECT_EQ(run.err, c.message);
        }
    }
}

TEST(batch_command, unreadable_input_as_an_unprivileged_user)
{
    ScratchFolder folder;
    folder.write("LOCKED.STL", one_triangle());
    // The other user must be able to enter the folder and create files in it, so that the input's
    // permissions are the one thing left to fail.
    ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(folder.file("LOCKED.STL").c_str(), 0), 0);
    // The last argument asks for the run as another user. Root can read a file of mode 0, so
    // without it the test would see no error when run as root.
    BatchRun run = run_batch(folder.path(), {"LOCKED.STL", "OUT.NFF"}, true);
    // This status reports that the change of user failed, which says nothing about the conversion,
    // so the test is skipped.
    if (run.status == 77)
        GTEST_SKIP() << "user 65534 could not be taken on";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "stl2nff-batch: LOCKED.STL: Permission denied\n");
    EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"LOCKED.STL"});
}

TEST(batch_command, failed_conversion_leaves_the_existing_output)
{
    ScratchFolder folder;
    // These 49 bytes are fewer than the 84 a binary file begins with, and the fourth line gives
    // two numbers where a vertex needs three. Both readings fail, and the message reports both.
    folder.write("BAD.STL", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0\n");
    folder.write("OUT.NFF", "old contents");
    BatchRun run = run_batch(folder.path(), {"BAD.STL", "OUT.NFF"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(
        run.err,
        "stl2nff-batch: BAD.STL: not an STL file (49 bytes); not ASCII: line 4: expected 'vertex' and three numbers\n");
    EXPECT_EQ(folder.read("OUT.NFF"), "old contents");
    EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"BAD.STL", "OUT.NFF"}));
}

TEST(batch_command, full_disk_leaves_the_existing_output)
{
    ScratchFolder folder;
    std::string disk = folder.file("disk");
    ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
    // Mounting needs rights that many test runs lack, hence a skip and not a failure.
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    // Large enough to overrun the disk: 9,000 vertex lines of at least 7 bytes and 3,000 facet
    // lines of at least 9 come to 90,000 bytes, against 65,536. The input lies outside the mount,
    // so it takes none of that space.
    folder.write("BIG.STL", stl_bytes(finite_triangles(3000, 4)));
    // Written after the mount; before it, the file would lie hidden under the new file system.
    folder.write("disk/OUT.NFF", "old contents");
    BatchRun run = run_batch(folder.path(), {"BIG.STL", "disk/OUT.NFF"});
    // The names and contents are read before the unmount, which takes the disk's files away. The
    // checks come after it, so a failed one can't leave the disk mounted.
    std::vector<std::string> left = folder_names(disk);
    std::string kept = folder.read("disk/OUT.NFF");
    umount(disk.c_str());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "stl2nff-batch: disk/OUT.NFF: No space left on device\n");
    EXPECT_EQ(left, std::vector<std::string>{"OUT.NFF"}) << "no temporary file";
    EXPECT_EQ(kept, "old contents");
}

// A record counts as held once its first 48 bytes are there, the normal and the three corners; the
// two attribute bytes may be missing. The three records end at byte 234. Cut to 232, the third
// still counts; cut to 183, the second has 49 bytes and counts, which gives 2 of the 3.
TEST(batch_command, short_file_as_window_warns_and_converts_with_zeros)
{
    struct Case {
        const char* what;
        std::string bytes;
        // The rows for a cut count field and a negative count mark the edges: a lone byte 7 is
        // read as the count 7, its missing bytes taken as zeros, and a count below zero gives no
        // warning.
        std::string warning;   // empty: none
    };
    std::string three = stl_bytes(finite_triangles(3, 9));
    const std::string holds = "stl2nff-batch: SHORT.STL: warning: the file holds ";
    const std::string rest = " triangles its count field gives; the rest is written as zeros\n";
    const Case cases[] = {
        {"the size the count gives", three, ""},
        {"the last record cut", three.substr(0, three.size() - 2), ""},
        {"one record missing", three.substr(0, three.size() - 50), holds + "2 of the 3" + rest},
        {"one record and a byte missing", three.substr(0, three.size() - 51), holds + "2 of the 3" + rest},
        {"only the head", three.substr(0, 84), holds + "0 of the 3" + rest},
        {"a cut count field", std::string(80, '\0') + "\x07", holds + "0 of the 7" + rest},
        {"a negative count", stl_bytes({}, -5), ""},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        folder.write("SHORT.STL", c.bytes);
        BatchRun run = run_batch(folder.path(), {"--as-window", "SHORT.STL", "OUT.NFF"});
        // A short file is no failure in this mode: the status stays 0 even when the warning is
        // given.
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(run.err, c.warning) << c.what;
        EXPECT_EQ(folder.read("OUT.NFF"), window_bytes(c.bytes, "SHORT.STL")) << c.what;
    }
}

TEST(batch_command, several_inputs_into_a_folder_on_any_number_of_jobs)
{
    ScratchFolder folder;
    const std::vector<std::pair<std::string, std::string>> names = {
        {"a.stl", "a.nff"},     {"B.STL", "B.NFF"}, {"c.Stl", "c.Nff"}, {"noext", "noext.nff"},
        {"big.stl", "big.nff"}, {"e.stl", "e.nff"}, {"f.stl", "f.nff"}, {"g.stl", "g.nff"}};
    std::vector<std::string> inputs;
    uint32_t seed = 1;
    for (const auto& [input, output] : names) {
        // The big input stands in the middle, so with several jobs the small ones after it can
        // finish first. The others get different sizes and seeds, 97 triangles, then 194 and so
        // on, so outputs that were swapped would not compare equal.
        size_t count = input == "big.stl" ? 40000 : seed * 97;
        folder.write(input, stl_bytes(finite_triangles(count, seed++)));
        inputs.push_back(input);
    }
    std::vector<std::string> one = inputs;
    one.insert(one.end(), {"-o", "one", "-j", "1"});
    std::vector<std::string> four = inputs;
    // The options come in another order than above and the folder has a slash at its end; neither
    // may change the result.
    four.insert(four.end(), {"-j", "4", "-o", "four/"});
    ASSERT_EQ(mkdir(folder.file("one").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.file("four").c_str(), 0755), 0);
    BatchRun run_one = run_batch(folder.path(), one);
    BatchRun run_four = run_batch(folder.path(), four);
    EXPECT_EQ(run_one.status, 0) << run_one.err;
    EXPECT_EQ(run_four.status, 0) << run_four.err;
    std::vector<std::string> expected;
    for (const auto& [input, output] : names) {
        expected.push_back(output);
        EXPECT_EQ(folder.read("four/" + output), folder.read("one/" + output)) << output;
        // Equal outputs from both runs could still both be wrong, so they are also compared with a
        // conversion made inside the test.
        EXPECT_EQ(folder.read("one/" + output), convert_bytes(folder.read(input), input)) << output;
    }
    // Upper case sorts before lower case, so the list can't be left in the order of the inputs.
    // The exact match also shows that no temporary file stayed behind.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder_names(folder.file("four")), expected);
}

TEST(batch_command, one_failed_input_does_not_stop_the_others)
{
    ScratchFolder folder;
    folder.write("a.stl", one_triangle());
    ASSERT_EQ(mkdir(folder.file("out").c_str(), 0755), 0);
    std::filesystem::create_directory(folder.file("sub"));
    folder.write("sub/a.stl", one_triangle());
    folder.write("c.stl", one_triangle());
    // The first and third inputs both map to out/a.nff. The later one is refused and the earlier
    // keeps the name, so one input can't silently replace the result of another.
    BatchRun run = run_batch(folder.path(), {"a.stl", "missing.stl", "sub/a.stl", "c.stl", "-o", "out"});
    EXPECT_EQ(run.status, 1);
    // The message is searched for because standard error holds more than one: here two inputs fail
    // for different reasons.
    EXPECT_NE(run.err.find("stl2nff-batch: missing.stl: No such file or directory\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("stl2nff-batch: sub/a.stl: its output out/a.nff is also the output of a.stl\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(folder_names(folder.file("out")), (std::vector<std::string>{"a.nff", "c.nff"}));
    EXPECT_EQ(folder.read("out/c.nff"), convert_bytes(one_triangle(), "c.stl"));
}

// A sparse file of count zero triangles.
void write_sparse(const std::string& path, int32_t count)
{
    std::string head = stl_bytes({}, count);
    // The stream is a temporary that closes at the end of this statement, so the head is on disk
    // before the file is extended.
    std::ofstream(path, std::ios::binary) << head;
    // Extending the file leaves a hole that reads as zeros and takes almost no disk space. The
    // count is widened before the multiplication, since 50 times a count above 42,949,672 would
    // overflow 32 bits.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(84 + 50 * int64_t{count})), 0);
}

TEST(batch_command, interrupt_removes_the_temporary_file)
{
    for (int signal_number : {SIGINT, SIGTERM}) {
        ScratchFolder folder;
        // About 800 million bytes of input, so that the conversion is still under way when the
        // signal arrives.
        write_sparse(folder.file("HUGE.STL"), 16000000);
        folder.write("OUT.NFF", "old contents");
        ChildProcess child({STL2NFF_BATCH, "HUGE.STL", "OUT.NFF"}, folder.path());
        // Wait until the temporary file exists and has grown, then interrupt.
        bool writing = false;
        // Looks about once a millisecond, 2,000 times at most, so a child that never starts
        // writing fails the test instead of hanging it.
        for (int i = 0; i < 2000 && !writing; ++i) {
            for (const std::string& name : folder_names(folder.path()))
                writing =
                    writing || (name.rfind(".OUT.NFF.", 0) == 0 && std::filesystem::file_size(folder.file(name)) > 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(writing);
        kill(child.pid(), signal_number);
        // The shell's convention for an end by signal: 130 for SIGINT and 143 for SIGTERM.
        EXPECT_EQ(child.wait_exit(10000), 128 + signal_number);
        EXPECT_EQ(folder_names(folder.path()), (std::vector<std::string>{"HUGE.STL", "OUT.NFF"}));
        EXPECT_EQ(folder.read("OUT.NFF"), "old contents");
    }
}

TEST(batch_command, count_beyond_the_single_counters_converts_in_full)
{
    // One more than 2 to the power 24, the first whole number a single-precision float can't hold:
    // adding 1 to 16,777,216 in such a counter gives 16,777,216 again.
    const int32_t count = 16777217;
    ScratchFolder folder;
    write_sparse(folder.file("SPARSE.STL"), count);
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    pid_t child = fork();
    if (child == 0) {
        dup2(output[1], 1);
        close(output[0]);
        // Standard output now refers to the pipe, so both original descriptors can go.
        close(output[1]);
        if (chdir(folder.path().c_str()) != 0)
            _exit(126);
        execl(STL2NFF_BATCH, STL2NFF_BATCH, "SPARSE.STL", "-", static_cast<char*>(nullptr));
        // Reached when the program could not be started. Using _exit ends the child without
        // running the exit handlers and buffers it copied from the test process.
        _exit(127);
    }
    // The parent must give up its own writing end, or the read loop would never see the end of the
    // output.
    close(output[1]);
    // Count the lines as they come; keep the first seven lines and the end.
    uint64_t lines = 0;
    uint64_t bytes = 0;
    std::string head;
    std::string tail;
    // The output is read in pieces of up to 1 MiB and not kept: its vertex lines alone take over
    // 350 million bytes.
    std::vector<char> buffer(1 << 20);
    ssize_t n;
    while ((n = read(output[0], buffer.data(), buffer.size())) > 0) {
        const char* begin = buffer.data();
        const char* end = begin + n;
        // The step past each line end may bring p to end; the length is then 0, memchr finds
        // nothing and the loop stops.
        for (const char* p = begin; (p = static_cast<const char*>(std::memchr(p, '\n', end - p))) != nullptr; ++p) {
            if (++lines == 7)
                head.append(begin, p + 1);
        }
        // Tested after the scan: a piece that ends before the seventh line is kept whole, while
        // the piece that holds it has already added just its part up to that line end.
        if (lines < 7)
            head.append(begin, end);
        bytes += static_cast<uint64_t>(n);
        // At most the last 64 bytes of a piece are added and the result is cut back to 64, so a
        // last line split over two pieces is still put together.
        tail.append(n >= 64 ? end - 64 : begin, end);
        if (tail.size() > 64)
            tail.erase(0, tail.size() - 64);
    }
    close(output[0]);
    int status = 0;
    // Waiting comes after the reading: a child with a full pipe would block, and the two processes
    // would wait for each other.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Seven lines up to and including the vertex count, three vertices for each triangle, one
    // further line and one line for each triangle: 67,108,876 in all.
    EXPECT_EQ(lines, 7 + 3 * uint64_t{count} + 1 + uint64_t{count});
    EXPECT_EQ(head, nff_header() + "SPARSE\r\n50331651\r\n");
    // The last triangle uses the last three of the 50,331,651 vertices, counted from 0. Floats of
    // this size are 4 apart, so indices held in single precision could not stay distinct. The
    // compared text is 31 bytes long, line ends included.
    EXPECT_EQ(tail.substr(tail.size() - 31), "\n3 50331648 50331649 50331650\r\n");
    uint64_t vertex_bytes = 3 * uint64_t{count} * 7;   // "0 0 0" CR LF
    // A lower bound: no vertex line is shorter than these seven bytes, and the other lines come on
    // top.
    EXPECT_GT(bytes, vertex_bytes);
}

}   // namespace
