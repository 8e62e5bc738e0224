// Where inputs come from and what is said about them: standard input and
// pipes (binary and ASCII), a FIFO, /dev/stdin, process substitution, names from --files-from
// (lines or NUL-separated), folders with -r (deeper than the path limit
// too), -n for existing outputs, the
// -v lines, the --json objects (read by Python's json module) and the
// closing summary; the long option forms and the closest option named.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "batch_support.h"

namespace {

using namespace batch_test;

// Facet i takes corners i, i+1 and i+2, so facet 0 has corners 0, 1, 2 and facet 3 has 3, 4, 5.
// Neighbouring facets share two corners: the text names 12 corners but only 6 distinct ones, which
// gives --merge something to join. No file is needed, so the same text can be fed through a pipe.
std::string ascii_cube()
{
    std::string text = "solid cube\n";
    const char* corners[] = {"0 0 0", "1 0 0", "0 1 0", "1 1 0", "0 0 1", "1 0 1"};
    for (int i = 0; i < 4; ++i) {
        text += "facet normal 0 0 1\nouter loop\n";
        for (int k = 0; k < 3; ++k)
            text += std::string("vertex ") + corners[(i + k) % 6] + "\n";
        text += "endloop\nendfacet\n";
    }
    return text + "endsolid cube\n";
}

// Each input is converted twice under each set of options, once from in.stl and once through "-",
// and the two NFF files must agree byte for byte. The run from the file serves as the reference,
// except with --as-window.
TEST(batch_input, standard_input_equals_the_file)
{
    // The third input is binary although its header starts with "solid", the word that also opens
    // an ASCII file, so a reader of a pipe has to tell the two apart as it does for a file.
    const std::pair<const char*, std::string> inputs[] = {
        {"binary", stl_bytes(finite_triangles(10000, 3))},
        {"ASCII", ascii_cube()},
        {"binary with a solid header", stl_bytes(finite_triangles(5, 4), 5, "solid by a tool")},
    };
    for (const auto& [what, bytes] : inputs) {
        // Spelling out the type of the first, empty element fixes the type of the whole list; the
        // braced lists after it could not do so alone.
        for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--merge"}, {"--as-window"}}) {
            ScratchFolder folder;
            folder.write("in.stl", bytes);
            std::vector<std::string> from_file = options;
            from_file.insert(from_file.end(), {"in.stl", "file.nff"});
            ASSERT_EQ(run_batch(folder.path(), from_file).status, 0) << what;
            // The file run takes its object name from in.stl, that is "in". A pipe has no such
            // name, so --name supplies it; otherwise the two outputs would differ in the name
            // line.
            std::vector<std::string> piped = options;
            if (options.empty() || options[0] != "--as-window")
                piped.insert(piped.end(), {"--name", "in"});
            piped.insert(piped.end(), {"-", "piped.nff"});
            BatchRun run = run_batch_fed(folder.path(), piped, bytes);
            EXPECT_EQ(run.status, 0) << what << "\n" << run.err;
            std::string expected = folder.read("file.nff");
            // With --as-window no --name is passed, so the file run carries the name of in.stl and
            // cannot be the reference. The expected bytes are made in-process under the name "-"
            // instead.
            if (!options.empty() && options[0] == "--as-window")   // the object name from "-"
                expected = window_bytes(bytes, "-");
            // Comparing with == inside EXPECT_TRUE keeps a mismatch from printing two whole NFF
            // files, one of them made from 10,000 triangles.
            EXPECT_TRUE(folder.read("piped.nff") == expected) << what << " " << (options.empty() ? "" : options[0]);
        }
    }
    // Standard input gives the object name "stdin" and, with -o, stdin.nff.
    ScratchFolder folder;
    ASSERT_EQ(mkdir(folder.file("out").c_str(), 0755), 0);
    BatchRun run = run_batch_fed(folder.path(), {"-", "-o", "out"}, ascii_cube());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(parse_nff(folder.read("out/stdin.nff")).name, "stdin");
}

TEST(batch_input, fifo_and_dev_stdin)
{
    ScratchFolder folder;
    std::string bytes = stl_bytes(finite_triangles(3000, 5));
    folder.write("in.stl", bytes);
    ASSERT_EQ(run_batch(folder.path(), {"in.stl", "file.nff"}).status, 0);
    ASSERT_EQ(mkfifo(folder.file("fifo.stl").c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own
    // thread: on this one it would wait before the program had been started. It uses bytes and
    // folder by reference, and both must outlive the join.
    std::thread writer([&] { std::ofstream(folder.file("fifo.stl"), std::ios::binary) << bytes; });
    // Without --name the object name would come from fifo.stl and the comparison with file.nff
    // would fail on that line alone.
    BatchRun run = run_batch(folder.path(), {"--name", "in", "fifo.stl", "fifo.nff"});
    writer.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(folder.read("fifo.nff") == folder.read("file.nff"));
    BatchRun dev = run_batch_fed(folder.path(), {"--name", "in", "/dev/stdin", "dev.nff"}, bytes);
    EXPECT_EQ(dev.status, 0) << dev.err;
    EXPECT_TRUE(folder.read("dev.nff") == folder.read("file.nff"));
    // Process substitution: a /dev/fd name of a pipe.
    ChildProcess shell({"/bin/bash", "-c", std::string(STL2NFF_BATCH) + " --name in <(cat in.stl) sub.nff"},
                       folder.path());
    // The shell's status is that of its one command, the converter; the cat inside the
    // substitution does not count towards it. The comparison below is what shows that all the
    // bytes arrived.
    EXPECT_EQ(shell.wait_exit(60000), 0);
    EXPECT_TRUE(folder.read("sub.nff") == folder.read("file.nff"));
}

TEST(batch_input, names_from_a_list)
{
    ScratchFolder folder;
    std::string one = stl_bytes(finite_triangles(3, 6));
    folder.write("a b.stl", one);
    // A line feed inside a name cannot be expressed in a list of lines, so this file is left out
    // of "list" and appears only in the NUL-separated run.
    folder.write("c\nd.stl", one);
    folder.write("e.stl", one);
    // The empty line at the end must not count as a name: the run has to end with status 0 and
    // exactly two outputs.
    folder.write("list", "a b.stl\ne.stl\n\n");
    ASSERT_EQ(mkdir(folder.file("lines").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.file("nul").c_str(), 0755), 0);
    BatchRun lines = run_batch(folder.path(), {"--files-from", "list", "-o", "lines"});
    EXPECT_EQ(lines.status, 0) << lines.err;
    EXPECT_EQ(folder_names(folder.file("lines")), (std::vector<std::string>{"a b.nff", "e.nff"}));
    // find -print0 | stl2nff-batch --files-from - -0 -o out: names with line feeds too.
    std::string names = std::string("a b.stl") + '\0' + "c\nd.stl" + '\0' + "e.stl" + '\0';
    // Standard input holds the names here, not STL data. Each NUL is appended as a single char,
    // because a string literal converted on its own would end at its first NUL.
    BatchRun nul = run_batch_fed(folder.path(), {"--files-from=-", "-0", "-o", "nul"}, names);
    EXPECT_EQ(nul.status, 0) << nul.err;
    EXPECT_EQ(folder_names(folder.file("nul")), (std::vector<std::string>{"a b.nff", "c\nd.nff", "e.nff"}));
    // The line feed stays in the output's file name but becomes "_" in the object name, which has
    // to fit on one line of the NFF file.
    EXPECT_EQ(parse_nff(folder.read("nul/c\nd.nff")).name, "c_d");
    EXPECT_EQ(nul.err, "stl2nff-batch: 3 converted, 0 failed, 0 skipped\n");
    // An unreadable list ends with status 1, like a failed input, and not with the 2 that an
    // unknown option gives.
    BatchRun missing = run_batch(folder.path(), {"--files-from", "nolist", "-o", "nul"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "stl2nff-batch: nolist: No such file or directory\n");
}

TEST(batch_input, recursive_folders_mirrored_in_the_output)
{
    ScratchFolder folder;
    std::string one = stl_bytes(finite_triangles(2, 7));
    std::filesystem::create_directories(folder.file("tree/sub/deeper"));
    for (const char* name : {"tree/a.stl", "tree/B.STL", "tree/sub/c.Stl", "tree/sub/deeper/d.stl", "tree/notes.txt"})
        folder.write(name, one);
    folder.write("single.stl", one);
    ASSERT_EQ(mkdir(folder.file("out").c_str(), 0755), 0);
    BatchRun run = run_batch(folder.path(), {"-r", "tree", "single.stl", "--output=out"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.file("out"))) {
        if (entry.is_regular_file())
            made.push_back(entry.path().lexically_relative(folder.file("out")).string());
    }
    // Directory iteration has no fixed order, so the names are sorted before comparing. The sort
    // is by bytes and puts capitals first, hence B.NFF before a.nff.
    std::sort(made.begin(), made.end());
    // The named folder itself is dropped from the output path: tree/sub/c.Stl becomes sub/c.Nff.
    // The new extension follows the letter case of the old one, and notes.txt is passed over.
    EXPECT_EQ(made, (std::vector<std::string>{"B.NFF", "a.nff", "single.nff", "sub/c.Nff", "sub/deeper/d.nff"}));
    EXPECT_EQ(folder.read("out/sub/deeper/d.nff"), convert_bytes(one, "d.stl"));
    EXPECT_EQ(run.err, "stl2nff-batch: 5 converted, 0 failed, 0 skipped\n");
    // Without -r a folder is an input like any other, and fails.
    BatchRun plain = run_batch(folder.path(), {"tree", "x.nff"});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.err, "stl2nff-batch: tree: Is a directory; -r converts the STL files under it (with -o FOLDER)\n");
}

// A chain of count folders named name below the held folder start; the
// descriptor of the last, or -1.
int folder_chain(int start, const char* name, int count)
{
    // Working on a duplicate leaves start open for the caller, while the loop may close whatever
    // descriptor it holds. With count 0 the duplicate itself is returned; in either case the
    // caller closes the result.
    int folder = dup(start);
    for (int level = 0; level < count && folder >= 0; ++level) {
        // Only one short name is resolved per step, so the depth never meets the path limit. A
        // failed mkdirat or openat gives -1, which ends the loop.
        int next = mkdirat(folder, name, 0755) == 0 ? openat(folder, name, O_RDONLY | O_DIRECTORY) : -1;
        // The parent is closed once its child has been opened, so no more than two descriptors of
        // the chain are open at a time, even for thousands of levels.
        close(folder);
        folder = next;
    }
    return folder;
}

// The bytes of name in the held folder reached by count folders named
// folder below start ("(missing)" when one is not there).
std::string file_below(int start, const char* folder, int count, const char* name)
{
    int at = dup(start);
    for (int level = 0; level < count && at >= 0; ++level) {
        int next = openat(at, folder, O_RDONLY | O_DIRECTORY);
        close(at);
        at = next;
    }
    // A folder missing on the way leaves at as -1, which carries over to file and ends in
    // "(missing)", the same result as a missing file.
    int file = at >= 0 ? openat(at, name, O_RDONLY) : -1;
    if (at >= 0)
        close(at);
    if (file < 0)
        return "(missing)";
    std::string bytes;
    char buffer[4096];
    for (ssize_t done; (done = read(file, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<size_t>(done));
    close(file);
    return bytes;
}

// -r walks a tree folder by folder from descriptors, so that a path longer
// than the system's limit (2,100 levels of "s/") is found, read and mirrored.
TEST(batch_input, recursive_folders_deeper_than_the_path_limit)
{
    // At two bytes a level, "s/" repeated 2,100 times makes 4,200 bytes, more than the 4,096 of
    // Linux's PATH_MAX.
    constexpr int depth = 2100;
    ScratchFolder folder;
    ASSERT_EQ(mkdir(folder.file("tree").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.file("out").c_str(), 0755), 0);
    folder.write("tree/top.stl", one_triangle());
    int tree = open(folder.file("tree").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(tree, 0);
    int deepest = folder_chain(tree, "s", depth);
    ASSERT_GE(deepest, 0);
    int file = openat(deepest, "deep.stl", O_WRONLY | O_CREAT, 0644);
    std::string stl = stl_bytes(finite_triangles(3, 21));
    ASSERT_EQ(write(file, stl.data(), stl.size()), static_cast<ssize_t>(stl.size()));
    close(file);
    close(deepest);
    BatchRun run = run_batch(folder.path(), {"-r", "tree", "-o", "out"});
    // A message about the deep file could quote a path of over 4,000 characters, so only its start
    // is shown.
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 300);
    EXPECT_EQ(run.err, "stl2nff-batch: 2 converted, 0 failed, 0 skipped\n") << run.err.substr(0, 300);
    int out = open(folder.file("out").c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_EQ(file_below(out, "s", depth, "deep.nff"), convert_bytes(stl, "deep.stl"));
    EXPECT_EQ(folder.read("out/top.nff"), convert_bytes(one_triangle(), "top.stl"));
    close(out);
    close(tree);
    // Deeper than std::filesystem can remove.
    EXPECT_EQ(std::system(("rm -rf '" + folder.path() + "/tree' '" + folder.path() + "/out'").c_str()), 0);
}

TEST(batch_input, no_clobber_skips_existing_outputs)
{
    ScratchFolder folder;
    std::string one = stl_bytes(finite_triangles(2, 8));
    folder.write("a.stl", one);
    folder.write("b.stl", one);
    ASSERT_EQ(mkdir(folder.file("out").c_str(), 0755), 0);
    folder.write("out/a.nff", "old contents");
    BatchRun run = run_batch(folder.path(), {"-n", "a.stl", "b.stl", "-o", "out"});
    // A skipped input is no failure: the status stays 0 and the summary counts it separately.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "stl2nff-batch: out/a.nff: exists; not overwritten (--no-clobber)\n"
                       "stl2nff-batch: 1 converted, 0 failed, 1 skipped\n");
    EXPECT_EQ(folder.read("out/a.nff"), "old contents");
    EXPECT_EQ(folder.read("out/b.nff"), convert_bytes(one, "b.stl"));
}

TEST(batch_input, verbose_lines_and_json_objects)
{
    ScratchFolder folder;
    // Its two distinct corners also stretch the box: with the first triangle, x runs from -4 to 1,
    // y from 0 to 2 and z from 0 to 7.
    Triangle flat = triangle({1, 2, 3}, {1, 2, 3}, {-4, 0.5f, 7});   // two corners the same
    folder.write("a.stl", stl_bytes({triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), flat}));
    folder.write("bad.stl", "short");
    ASSERT_EQ(mkdir(folder.file("out").c_str(), 0755), 0);
    // This output exists beforehand so that c.stl is skipped under -n in the JSON run below.
    folder.write("out/c.nff", "kept");
    folder.write("c.stl", stl_bytes({}));
    // Both inputs are the same file and lead to the same out/a.nff. The run ends with 1 even
    // though the first one is converted. With --merge the count is 5 vertices: 3 from the first
    // triangle and 2 from the flat one.
    BatchRun verbose = run_batch(folder.path(), {"-v", "--merge", "a.stl", "out/../a.stl", "-o", "out", "-j1"});
    EXPECT_EQ(verbose.status, 1);
    EXPECT_EQ(verbose.err.substr(0, verbose.err.find(", 0.")),
              "stl2nff-batch: a.stl: converted to out/a.nff: 2 triangles, 5 vertices, box (-4 0 0) to (1 2 7), 1 "
              "degenerate")
        << verbose.err;

    // Left in place, the output of the verbose run would make -n skip a.stl, and no "converted"
    // object would be reported.
    std::filesystem::remove(folder.file("out/a.nff"));
    // One run yields all three statuses: a.stl converted, bad.stl failed, c.stl skipped. There is
    // no --merge this time, so a.stl counts 6 vertices, three for each triangle.
    BatchRun json = run_batch(folder.path(), {"--json", "-n", "a.stl", "bad.stl", "c.stl", "-o", "out", "-j", "1"});
    EXPECT_EQ(json.status, 1);
    folder.write("report.jsonl", json.out);
    // Python reads each line and prints the fields in a fixed order.
    folder.write("read.py", "import json, sys\n"
                            "for line in open(sys.argv[1]):\n"
                            "    o = json.loads(line)\n"
                            "    print(o['input'], o['output'], o['status'], o['error'], o['triangles'],\n"
                            "          o['vertices'], o['bounding_box'], o['degenerate'], o['warnings'],\n"
                            "          type(o['seconds']).__name__)\n");
    ChildProcess python({"/usr/bin/python3", "read.py", "report.jsonl"}, folder.path(), "/dev/null", true);
    std::string printed = python.read_output();
    // Python exits with an error when a line is not valid JSON or lacks one of the fields, so
    // status 0 already proves the form of every object.
    ASSERT_EQ(python.wait_exit(20000), 0) << json.out;
    // Fields without a value must be present as null, which Python prints as None. Whole
    // coordinates must be written without a fraction, since 7.0 would print as 7.0 and not 7.
    EXPECT_EQ(printed, "a.stl out/a.nff converted None 2 6 {'min': [-4, 0, 0], 'max': [1, 2, 7]} 1 [] float\n"
                       "bad.stl out/bad.nff failed bad.stl: not an STL file (5 bytes) None None None None [] float\n"
                       "c.stl out/c.nff skipped None None None None None [] float\n");
}

TEST(batch_input, long_option_forms_and_the_closest_option)
{
    ScratchFolder folder;
    std::string one = stl_bytes(finite_triangles(4, 9));
    folder.write("a.stl", one);
    ASSERT_EQ(mkdir(folder.file("out").c_str(), 0755), 0);
    // The same request in three spellings: values after "=", values as separate arguments, and
    // short options run together, where -qj4 stands for -q and -j4 and "--" ends the options.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--jobs=4", "--output=out", "a.stl"},
                                                      {"--jobs", "4", "--output", "out", "a.stl"},
                                                      {"-qj4", "-oout", "--", "a.stl"}}) {
        // Removing the last round's output makes each spelling prove that it wrote the file
        // itself. In the first round there is nothing to remove, which is no error.
        std::filesystem::remove(folder.file("out/a.nff"));
        BatchRun run = run_batch(folder.path(), arguments);
        EXPECT_EQ(run.status, 0) << arguments[0] << run.err;
        EXPECT_EQ(folder.read("out/a.nff"), convert_bytes(one, "a.stl")) << arguments[0];
    }
    // The near misses have a letter missing or two swapped; the last resembles no option, so its
    // message must come without a suggestion.
    const std::pair<const char*, const char*> typos[] = {
        {"--zero-base", "unknown option '--zero-base'; did you mean '--zero-based'?"},
        {"--merg", "unknown option '--merg'; did you mean '--merge'?"},
        {"--jsno", "unknown option '--jsno'; did you mean '--json'?"},
        {"--frobnicate", "unknown option '--frobnicate'"},
    };
    for (const auto& [typo, message] : typos) {
        BatchRun run = run_batch(folder.path(), {typo, "a.stl", "b.nff"});
        EXPECT_EQ(run.status, 2);
        // Only the first line is compared; further lines may follow it.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), std::string("stl2nff-batch: ") + message);
    }
}

}   // namespace
