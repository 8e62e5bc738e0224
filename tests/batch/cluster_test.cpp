// The many-machines recipes of cluster/ run here on one machine: GNU
// parallel with two job slots standing for two hosts (-S 2/:), and the Slurm
// array script run once per task with the variables Slurm sets. Both convert
// the same NUL-separated list (names with a blank and a line break, a file
// that is no STL file, two inputs of one name in different folders), and the
// merged summary must count every file, name the failure, the clash and the
// failed job, and after the failed job's rerun the corpus as it then stands;
// the outputs must be the bytes of an in-process conversion. The merge alone
// runs over reports made by hand.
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
        std::string rerun;   // the failed jobs again, as the recipe reruns them
    };
    const Recipe recipes[] = {
        {"GNU parallel with two slots for two hosts", scripts + "parallel.sh . 2/: 3",
         scripts + "merge-reports.sh reports jobs.log", "STL2NFF_RESUME=1 " + scripts + "parallel.sh . 2/: 3"},
        {"Slurm array of three tasks",
         "mkdir -p nff reports; failed=0; for task in 1 2 3; do SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_MIN=1 "
         "SLURM_ARRAY_TASK_COUNT=3 SLURM_CPUS_PER_TASK=2 " +
             scripts + "slurm.sbatch > reports/$task.log 2>&1 || failed=$((failed + 1)); done; exit $failed",
         scripts + "merge-reports.sh reports",
         "failed=0; for task in 1 2 3; do [ \"$(cat reports/$task.status)\" = 0 ] && continue; "
         "SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_COUNT=3 SLURM_CPUS_PER_TASK=2 " +
             scripts + "slurm.sbatch > reports/$task.log 2>&1 || failed=$((failed + 1)); done; exit $failed"},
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
        const std::string fields = " | jq -r '[.reports, .files, .converted, .skipped, .failed, .failures[0].input, "
                                   ".clashing_outputs[0], .jobs, (.failed_jobs | length)] | @tsv'";
        auto [merged, summary] = shell(work.path(), recipe.merge + fields);
        EXPECT_EQ(merged, 0) << recipe.name << "\n" << work.read(".stderr");
        // Two inputs lead to nff/x.nff: four outputs exist, the other input counts as skipped.
        EXPECT_EQ(summary, "3\t6\t4\t1\t1\tmodels/b/bad.stl\tnff/x.nff\t3\t1\n") << recipe.name;
        // Its own exit status says that something failed.
        EXPECT_EQ(shell(work.path(), recipe.merge + " > /dev/null").first, 1) << recipe.name;

        // The failed file mended and its job run again: the summary is the
        // corpus as it now stands, although the rerun's report has the
        // outputs its first run made as skipped.
        const std::string mended = stl_bytes(finite_triangles(5, 35));
        work.write("models/b/bad.stl", mended);
        EXPECT_EQ(shell(work.path(), recipe.rerun).first, 0) << recipe.name << ": the rerun\n" << work.read(".stderr");
        EXPECT_TRUE(work.read("nff/bad.nff") == convert_bytes(mended, "models/b/bad.stl")) << recipe.name;
        auto [remerged, resumed] = shell(work.path(), recipe.merge + fields);
        EXPECT_EQ(remerged, 0) << recipe.name << "\n" << work.read(".stderr");
        EXPECT_EQ(resumed, "3\t6\t5\t1\t0\t\tnff/x.nff\t3\t0\n") << recipe.name << ": after the rerun";
    }
}

// A report line as stl2nff-batch --json writes it, with the fields the merge reads.
std::string report_line(const std::string& input, const std::string& output, const std::string& status,
                        int triangles = 0, const std::string& bytes_fields = "")
{
    bool converted = status == "converted";
    return "{\"input\": \"" + input + "\", \"output\": \"" + output + "\"" + bytes_fields + ", \"status\": \"" +
           status + "\", \"error\": " + (status == "failed" ? "\"not an STL file\"" : "null") +
           ", \"triangles\": " + (converted ? std::to_string(triangles) : "null") + "}\n";
}

// A line of GNU parallel's job log for a job and its exit status and signal.
std::string job_line(int job, int exit, int signal = 0)
{
    return std::to_string(job) + "\t:\t1700000000.000\t1.0\t0\t0\t" + std::to_string(exit) + "\t" +
           std::to_string(signal) + "\tsplit -n l/" + std::to_string(job) + "/3 ...\n";
}

const std::string job_log_head = "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n";

// The merge of reports made by hand: what the summary says of a corpus after
// a resume, of names that are not UTF-8, of a report cut while it was
// written, and of a reports folder that is not one.
TEST(batch_cluster, merged_summary_is_the_corpus_as_it_stands)
{
    struct stat status {};
    if (stat("/usr/bin/jq", &status) != 0)
        GTEST_SKIP() << "jq is not installed (Debian package jq)";
    const std::string merge = STL2NFF_SOURCE_DIR "/cluster/merge-reports.sh";
    const std::string lost = "\\ufffd";   // a stray byte as the report spells it
    const std::string shown = "\xef\xbf\xbd";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string arguments;
        int status;
        // reports, files, converted, failed, skipped, triangles, cut reports,
        // failed jobs, clashing outputs; empty when nothing is summarised
        std::string summary;
        std::string message;   // on standard error
    };
    // clang-format off
    const Case cases[] = {
        {"a resume: job 1 rerun with success, job 3 failed twice",
         {{"reports/1.jsonl", report_line("m/a.stl", "nff/a.nff", "skipped") +
                              report_line("m/b.stl", "nff/b.nff", "converted", 12)},
          {"reports/2.jsonl", report_line("m/c.stl", "nff/c.nff", "converted", 8)},
          {"reports/3.jsonl", report_line("m/d.stl", "nff/d.nff", "skipped") +
                              report_line("m/e.stl", "nff/e.nff", "failed")},
          {"jobs.log", job_log_head + job_line(1, 1) + job_line(2, 0) + job_line(3, 0, 9) + job_line(1, 0) +
                       job_line(3, 1)}},
         "reports jobs.log", 1, "3\t5\t4\t1\t0\t20\t\t3\t", ""},
        {"an input in two reports, converted in one",
         {{"reports/1.jsonl", report_line("m/a.stl", "nff/a.nff", "failed")},
          {"reports/2.jsonl", report_line("m/a.stl", "nff/a.nff", "converted", 3)},
          {"reports/1.status", "1\n"}, {"reports/2.status", "0\n"}},
         "reports", 1, "2\t1\t1\t0\t0\t3\t\t1\t", ""},
        {"names that are not UTF-8, told apart by their bytes",
         {{"reports/1.jsonl",
           report_line("m/" + lost, "nff/" + lost, "converted", 1, ", \"input_bytes\": \"6dff\", \"output_bytes\": \"6eff\"") +
           report_line("m/" + lost, "nff/" + lost, "converted", 2, ", \"input_bytes\": \"6dfe\", \"output_bytes\": \"6efe\"")},
          {"reports/2.jsonl",
           report_line("n/" + lost, "nff/" + lost, "skipped", 0, ", \"input_bytes\": \"6eff\", \"output_bytes\": \"6eff\"")}},
         "reports", 1, "2\t3\t2\t0\t1\t3\t\t\tnff/" + shown, ""},
        {"a report cut while it was written",
         {{"reports/1.jsonl", report_line("m/a.stl", "nff/a.nff", "converted", 12)},
          {"reports/2.jsonl", report_line("m/b.stl", "nff/b.nff", "converted", 4) + "{\"input\": \"m/c.st"}},
         "reports", 1, "1\t1\t1\t0\t0\t12\treports/2.jsonl\t\t", "reports/2.jsonl: cut short or not JSON"},
        {"a mistyped reports folder",
         {{"reports/1.jsonl", report_line("m/a.stl", "nff/a.nff", "converted", 12)}},
         "report", 2, "", "report: no such folder of reports"},
        {"a folder without reports",
         {{"nff/a.nff", "x"}},
         "nff", 2, "", "nff: no reports (*.jsonl) in this folder"},
        {"a job log that is not there",
         {{"reports/1.jsonl", report_line("m/a.stl", "nff/a.nff", "converted", 12)}},
         "reports job.log", 2, "", "job.log: no such job log"},
    };
    // clang-format on
    for (const Case& c : cases) {
        ScratchFolder work;
        for (const auto& [name, bytes] : c.files) {
            std::filesystem::create_directories(std::filesystem::path(work.file(name)).parent_path());
            work.write(name, bytes);
        }
        int merged = shell(work.path(), merge + " " + c.arguments + " > summary.json").first;
        std::string message = work.read(".stderr");
        EXPECT_EQ(merged, c.status) << c.name << "\n" << message;
        std::string summary = shell(work.path(), "[ -s summary.json ] && jq -r '[.reports, .files, .converted, "
                                                 ".failed, .skipped, .triangles, (.cut_reports | join(\",\")), "
                                                 "(.failed_jobs | map(.job | tostring) | join(\",\")), "
                                                 "(.clashing_outputs | join(\",\"))] | @tsv' summary.json")
                                  .second;
        EXPECT_EQ(summary, c.summary.empty() ? "" : c.summary + "\n") << c.name;
        if (c.message.empty())
            EXPECT_EQ(message, "") << c.name;
        else
            EXPECT_NE(message.find("merge-reports.sh: " + c.message), std::string::npos) << c.name << ": " << message;
    }
}

}   // namespace
