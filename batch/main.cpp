// stl2nff-batch: converts STL files to NFF files from the command line, up
// to -j files at once, with exit status 0 (all converted), 1 (any failed)
// or 2 (usage error).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "batch/byte_io.h"
#include "batch/command_line.h"
#include "batch/conversion.h"
#include "batch/output_file.h"
#include "batch/progress.h"
#include "batch/stl_input.h"
#include "batch/usage.h"

namespace {

// main parses the arguments, answers help and version requests, checks the output folder and hands
// the job list to a Batch. Before a thread starts, the Batch marks jobs that clash over an output
// and, when progress is shown on a terminal, adds up the triangles the binary inputs announce. Its
// workers then draw job indexes from one atomic counter and take each file from open through
// conversion to commit. They share the progress counters and one failure flag, which decides the
// exit status; a failed file does not stop the others.
constexpr int status_converted = 0;
constexpr int status_failed = 1;
constexpr int status_usage = 2;

// A job that is not run: its output is already another input's.
struct Conflict {
    bool found = false;
    std::string with;
};

// The first job in list order keeps an output; later ones are marked with that job's input. For
// outputs a, b, a only index 2 is marked, and it names the input of job 0. Outputs are compared as
// text.
std::vector<Conflict> output_conflicts(const std::vector<BatchJob>& jobs)
{
    std::vector<Conflict> conflicts(jobs.size());
    std::map<std::string, size_t> first_of;
    for (size_t i = 0; i < jobs.size(); ++i) {
        // emplace leaves an entry that is already there alone, so at still points to the first job
        // with this output.
        auto [at, added] = first_of.emplace(jobs[i].output, i);
        if (!added)
            conflicts[i] = {true, jobs[at->second].input};
    }
    return conflicts;
}

// The count field of a binary STL file; false for an ASCII file or a failed read.
bool binary_count(ByteSource& source, int32_t* count)
{
    std::string ignored;
    bool read = false;
    // The error texts are dropped because both callers take false simply as having no count to
    // use.
    return stl_kind(source, &ignored, &read) == StlKind::binary && read && stl_count_field(source, count, &ignored);
}

// Adds the count fields of the binary inputs to the progress total; ASCII
// inputs add theirs once they are parsed.
std::vector<bool> count_binary_inputs(const std::vector<BatchJob>& jobs, ProgressLine& progress)
{
    std::vector<bool> counted(jobs.size(), false);
    for (size_t i = 0; i < jobs.size(); ++i) {
        // An input that does not open is skipped silently here; convert opens it again and reports
        // the reason.
        int descriptor = open(jobs[i].input.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status {};
        if (descriptor < 0)
            continue;
        // Only a regular file has a size that can bound the source.
        if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
            FileSource source(descriptor, static_cast<uint64_t>(status.st_size));
            int32_t count = 0;
            if (binary_count(source, &count)) {
                // A negative count adds nothing; cast as it is, -1 would add 2^64 - 1 to the
                // total.
                progress.triangles_total += static_cast<uint64_t>(count > 0 ? count : 0);
                // Makes convert_open pass no total for this job, so its triangles are not added
                // twice.
                counted[i] = true;
            }
        }
        close(descriptor);
    }
    return counted;
}

class Batch {
public:
    Batch(const BatchOptions& options, std::vector<BatchJob> jobs)
        : options_(options), jobs_(std::move(jobs)), conflicts_(output_conflicts(jobs_)),
          progress_(isatty(STDERR_FILENO) == 1 && !options.quiet, jobs_.size())
    {
        // Counting opens every input, so it is done only when the progress is shown. Either way
        // counted_ gets one entry per job, which convert_open relies on.
        if (isatty(STDERR_FILENO) == 1 && !options.quiet)
            counted_ = count_binary_inputs(jobs_, progress_);
        else
            counted_.assign(jobs_.size(), false);
    }

    int run()
    {
        // hardware_concurrency may return 0 when the number is not known.
        unsigned processors = std::max(1u, std::thread::hardware_concurrency());
        unsigned jobs = options_.jobs != 0 ? options_.jobs : processors;
        // -j counts every thread: files at once times the threads of each.
        unsigned workers = static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(jobs, jobs_.size())));
        // With -j 8, three files get three workers of 8 / 3 = 2 threads each, and twenty files get
        // eight workers of one thread. Set before the workers start, since they read it without a
        // lock.
        threads_per_file_ = std::max(1u, jobs / workers);
        std::vector<std::thread> threads;
        // Starts at 1 because the calling thread is a worker too.
        for (unsigned i = 1; i < workers; ++i)
            threads.emplace_back([this] { work(); });
        work();
        for (std::thread& thread : threads)
            thread.join();
        // Read after the joins, so it covers every job.
        return failed_.load() ? status_failed : status_converted;
    }

private:
    void work()
    {
        // fetch_add gives each index to one worker; a worker stops at its first index past the
        // end.
        for (size_t i = next_.fetch_add(1); i < jobs_.size(); i = next_.fetch_add(1)) {
            if (!convert(i))
                failed_ = true;
            // Failed files count as done too.
            ++progress_.files_done;
        }
    }

    bool fail(const std::string& name, const std::string& reason)
    {
        progress_.message(name, reason);
        return false;
    }

    bool convert(size_t index)
    {
        const BatchJob& job = jobs_[index];
        if (conflicts_[index].found)
            return fail(job.input, "its output " + job.output + " is also the output of " + conflicts_[index].with);
        int descriptor = open(job.input.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            return fail(job.input, error_text(errno));
        // convert owns the descriptor: every return path of convert_open comes back to the one
        // close below.
        bool converted = convert_open(job, index, descriptor);
        close(descriptor);
        return converted;
    }

    bool convert_open(const BatchJob& job, size_t index, int descriptor)
    {
        struct stat input {};
        if (fstat(descriptor, &input) != 0)
            return fail(job.input, error_text(errno));
        // Opening a directory for reading succeeds, so it is turned away here, before an output is
        // opened.
        if (S_ISDIR(input.st_mode))
            return fail(job.input, error_text(EISDIR));
        std::string output_name = job.output == "-" ? "standard output" : job.output;
        std::string error;
        OutputFile output;
        if (!output.open(job.output, input, &error))
            return fail(output_name, error);
        FileSource source(descriptor, static_cast<uint64_t>(input.st_size));
        warn_if_short(job.input, source);
        FileSink sink(output.descriptor());
        ReportingSink reporting(sink);
        ConversionSettings settings;
        settings.zero_based = options_.zero_based;
        settings.threads = threads_per_file_;
        settings.output_descriptor = output.is_temporary() ? output.descriptor() : -1;
        bool output_failed = false;
        settings.output_failed = &output_failed;
        settings.triangles_done = &progress_.triangles_done;
        settings.triangles_total = counted_[index] ? nullptr : &progress_.triangles_total;
        settings.bytes_done = &progress_.bytes_done;
        // A failure flagged by the sink or through output_failed is reported under the output's
        // name, any other under the input's.
        if (!batch_convert(source, job.input, reporting, settings, &error))
            return fail(reporting.failed || output_failed ? output_name : job.input, error);
        // The order matters: commit runs only after the sink has flushed without an error.
        if (!sink.flush(&error) || !output.commit(&error))
            return fail(output_name, error);
        return true;
    }

    // A binary file shorter than its count field says is converted with
    // zeros past its end, as the window does, but with a warning first: an
    // 84-byte file whose count says 2^31 - 1 would otherwise write some 150 GB
    // without a word.
    void warn_if_short(const std::string& name, ByteSource& source)
    {
        int32_t count = 0;
        // With a count of 100 and 40 triangles missing, the message says 60 of the 100. ASCII and
        // unreadable inputs give 0 and no warning.
        int64_t missing = binary_count(source, &count) ? stl_triangles_past_end(source.size(), count) : 0;
        if (missing > 0)
            progress_.message(name, "warning: the file holds " + std::to_string(count - missing) + " of the " +
                                        std::to_string(count) +
                                        " triangles its count field gives; the rest is written as zeros");
    }

    // Tells a failed write (named by the output) from a failed read.
    struct ReportingSink : ByteSink {
        explicit ReportingSink(ByteSink& sink) : inner(sink) {}
        bool write(const char* bytes, size_t count, std::string* error) override
        {
            failed = !inner.write(bytes, count, error);
            return !failed;
        }
        ByteSink& inner;
        bool failed = false;
    };

    // A reference: the options must outlive the Batch, as they do in main.
    const BatchOptions& options_;
    // Must stay declared before conflicts_ and progress_: members are initialized in declaration
    // order, and both are built from it.
    std::vector<BatchJob> jobs_;
    std::vector<Conflict> conflicts_;
    ProgressLine progress_;
    std::vector<bool> counted_;
    unsigned threads_per_file_ = 1;
    std::atomic<size_t> next_{0};
    std::atomic<bool> failed_{false};
};

bool folder_usable(const std::string& folder)
{
    struct stat status {};
    int error = 0;
    if (stat(folder.c_str(), &status) != 0)
        error = errno;
    else if (!S_ISDIR(status.st_mode))
        error = ENOTDIR;
    if (error == 0)
        return true;
    std::fprintf(stderr, "stl2nff-batch: %s: %s\n", folder.c_str(), error_text(error).c_str());
    return false;
}

}   // namespace

int main(int argc, char** argv)
{
    BatchOptions options;
    std::string error;
    if (!batch_parse(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
        std::fprintf(stderr, "stl2nff-batch: %s\nTry 'stl2nff-batch --help' for more information.\n", error.c_str());
        return status_usage;
    }
    if (options.help) {
        std::fputs(batch_usage_text(), stdout);
        // The text may still be buffered, so a failed write to standard output can show only at
        // the flush.
        return std::fflush(stdout) == 0 ? status_converted : status_failed;
    }
    if (options.version) {
        std::fputs(batch_version_line(), stdout);
        return std::fflush(stdout) == 0 ? status_converted : status_failed;
    }
    if (!options.folder.empty() && !folder_usable(options.folder))
        return status_failed;
    // Installed before any worker can open an output.
    output_cleanup_install();
    Batch batch(options, batch_jobs(options));
    return batch.run();
}
