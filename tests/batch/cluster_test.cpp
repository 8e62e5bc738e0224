// The many-machines recipes of cluster/ run here on one machine: GNU
// parallel with two job slots standing for two hosts (-S 2/:), and the Slurm
// array script run once per task with the variables Slurm sets. Both convert
// the same NUL-separated list (names with a blank and a line break, a file
// that is no STL file, two inputs of one name in different folders), and the
// merged summary must count every file, name the failure, the clash and the
// failed job; the outputs must be the bytes of an in-process conversion.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "batch_support.h"

namespace {

using namespace batch_test;

struct Input {
    std::string path;
    std::string bytes;
    std::string output;   // in nff/, empty when not compared (a failure, a clash)
};

std::vector<Input> corpus()
{
    return {
        {"models/a/x.stl", one_triangle(), ""},
        {"models/a/tor.STL", stl_bytes(finite_triangles(300, 31)), "tor.NFF"},
        {"models/b/two words.stl", stl_bytes(finite_triangles(40, 32)), "two words.nff"},
        {"models/b/line\nbreak.stl", stl_bytes(finite_triangles(7, 33)), "line\nbreak.nff"},
        {"models/b/bad.stl", "bad", ""},
        {"models/c/x.stl", stl_bytes(finite_triangles(10, 34)), ""},
    };
}

// A shell command run in folder with stl2nff-batch named for the scripts; its
// exit status and standard output.
std::pair<int, std::string> shell(const std::string& folder, const std::string& command)
{
    ChildProcess child({"/usr/bin/env", "STL2NFF_BATCH=" STL2NFF_BATCH, "/bin/bash", "-c", command}, folder,
                       folder + "/.stderr", true);
    std::string out = child.read_output();
    return {child.wait_exit(120000).value_or(-1), out};
}

TEST(batch_cluster, parallel_and_slurm_recipes_convert_every_file_and_merge_the_reports)
{
    struct stat status {};
    if (stat("/usr/bin/parallel", &status) != 0 || stat("/usr/bin/jq", &status) != 0)
        GTEST_SKIP() << "GNU parallel or jq is not installed (Debian packages parallel, jq)";
    const std::string scripts = STL2NFF_SOURCE_DIR "/cluster/";
    struct Recipe {
        const char* name;
        std::string run;     // from the work folder; its exit status is the failed jobs
        std::string merge;   // the summary of the reports
    };
    const Recipe recipes[] = {
        {"GNU parallel with two slots for two hosts", scripts + "parallel.sh . 2/: 3",
         scripts + "merge-reports.sh reports jobs.log"},
        {"Slurm array of three tasks",
         "mkdir -p nff reports; failed=0; for task in 1 2 3; do SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_MIN=1 "
         "SLURM_ARRAY_TASK_COUNT=3 SLURM_CPUS_PER_TASK=2 " +
             scripts + "slurm.sbatch > reports/$task.log 2>&1 || failed=$((failed + 1)); done; exit $failed",
         scripts + "merge-reports.sh reports"},
    };
    for (const Recipe& recipe : recipes) {
        ScratchFolder work;
        std::string list;
        for (const Input& input : corpus()) {
            std::filesystem::create_directories(std::filesystem::path(work.file(input.path)).parent_path());
            work.write(input.path, input.bytes);
            list += input.path + '\0';
        }
        work.write("all.list", list);
        auto [failed_jobs, ignored] = shell(work.path(), recipe.run);
        EXPECT_EQ(failed_jobs, 1) << recipe.name << ": the job with bad.stl\n" << work.read(".stderr");
        for (const Input& input : corpus()) {
            if (!input.output.empty()) {
                EXPECT_TRUE(work.read("nff/" + input.output) == convert_bytes(input.bytes, input.path))
                    << recipe.name << ": " << input.path;
            }
        }
        auto [merged, summary] = shell(work.path(), recipe.merge + " | jq -r '[.reports, .files, .converted + "
                                                                   ".skipped, .failed, .failures[0].input, "
                                                                   ".clashing_outputs[0], .jobs, "
                                                                   "(.failed_jobs | length)] | @tsv'");
        EXPECT_EQ(merged, 0) << recipe.name << "\n" << work.read(".stderr");
        EXPECT_EQ(summary, "3\t6\t5\t1\tmodels/b/bad.stl\tnff/x.nff\t3\t1\n") << recipe.name;
        // Its own exit status says that something failed.
        EXPECT_EQ(shell(work.path(), recipe.merge + " > /dev/null").first, 1) << recipe.name;
    }
}

}   // namespace
