// stl2nff-batch: converts STL files to NFF files from the command line, up
// to -j files at once, with exit status 0 (all converted or skipped), 1 (any
// failed) or 2 (usage error).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "batch/base/parallel_loop.h"
#include "batch/base/quote.h"
#include "batch/base/whole_writes.h"
#include "batch/cli/command_line.h"
#include "batch/cli/file_conversion.h"
#include "batch/cli/progress.h"
#include "batch/cli/reports.h"
#include "batch/cli/usage.h"
#include "batch/cli/window_name.h"
#include "batch/input/byte_source.h"
#include "batch/input/stl_input.h"
#include "batch/output/byte_sink.h"
#include "batch/output/output_file.h"
#include "batch/writing/conversion.h"
#include "batch/writing/nff_format.h"
#include "nff/nff_rules.h"
#include "platform/file_io.h"
#include "platform/host_error.h"
#include "platform/process_host.h"
#include "strings/num_chars.h"

namespace {

constexpr int status_converted = 0;
constexpr int status_failed = 1;
constexpr int status_usage = 2;

// A message made without allocating, for when memory has run out.
void write_plain_error(const char* text)
{
    size_t left = std::strlen(text);
    while (left != 0) {
        int64_t done = host_file_write(host_standard_error, text, static_cast<int64_t>(left));
        if (done <= 0)
            return;
        text += done;
        left -= static_cast<size_t>(done);
    }
}

// A job that is not run: its output is already another input's.
struct Conflict {
    bool found = false;
    std::string with;
};

std::vector<Conflict> output_conflicts(const std::vector<BatchJob>& jobs)
{
    std::vector<Conflict> conflicts(jobs.size());
    std::map<std::string, size_t> first_of;
    for (size_t i = 0; i < jobs.size(); ++i) {
        auto [at, added] = first_of.emplace(output_identity(jobs[i].output), i);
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
    return stl_kind(source, &ignored, &read) == StlKind::binary && read && stl_count_field(source, count, &ignored);
}

// A coordinate of the box as its shortest exact text; JSON has no infinities.
std::string box_number(float value, bool json)
{
    if (json && !std::isfinite(value))
        return "null";
    char text[num_chars_room_single];
    char* end = nff_coordinate_text(value, true, text);
    std::string number(text, end);
    if (json) {   // JSON wants a digit before the point and a lower-case exponent
        size_t point = number[0] == '-' ? 1 : 0;
        if (number[point] == '.')
            number.insert(number.begin() + static_cast<std::ptrdiff_t>(point), '0');
        for (char& c : number)
            c = c == 'E' ? 'e' : c;
    }
    return number;
}

std::string box_corner(const float* corner, bool json)
{
    std::string out = json ? "[" : "(";
    for (int a = 0; a < 3; ++a) {
        if (a > 0)
            out += json ? ", " : " ";
        out += box_number(corner[a], json);
    }
    return out + (json ? "]" : ")");
}

// The outcome of one input, for the reports.
struct Outcome {
    size_t file = 0;   // its number among the inputs
    enum class Status : int32_t { converted, failed, skipped } status = Status::failed;
    std::string error;
    ConversionReport report;
    double seconds = 0;
};

// Adds the count fields of the binary inputs to the progress total; ASCII
// inputs add theirs once they are parsed.
std::vector<bool> count_binary_inputs(const std::vector<BatchJob>& jobs, ProgressLine& progress)
{
    std::vector<bool> counted(jobs.size(), false);
    for (size_t i = 0; i < jobs.size(); ++i) {
        // Only regular files: opening a FIFO would wait for its writer.
        HostFileInfo named;
        if (jobs[i].input == "-" || host_path_info(jobs[i].input.c_str(), true, &named) != 0 ||
            named.kind != HostFileKind::regular)
            continue;
        int descriptor = host_file_open_for_reading(jobs[i].input.c_str());
        HostFileInfo status;
        if (descriptor < 0)
            continue;
        if (host_file_info(descriptor, &status) == 0 && status.kind == HostFileKind::regular) {
            FileSource source(descriptor, static_cast<uint64_t>(status.size));
            int32_t count = 0;
            if (binary_count(source, &count)) {
                progress.triangles_total += static_cast<uint64_t>(count > 0 ? count : 0);
                counted[i] = true;
            }
        }
        host_file_close(descriptor);
    }
    return counted;
}

class Batch {
public:
    Batch(const BatchOptions& options, std::vector<BatchJob> jobs)
        : options_(options), jobs_(std::move(jobs)), conflicts_(output_conflicts(jobs_)),
          progress_(host_file_is_terminal(host_standard_error) && !options.quiet, jobs_.size()),
          reports_(progress_, jobs_.size())
    {
        if (host_file_is_terminal(host_standard_error) && !options.quiet)
            counted_ = count_binary_inputs(jobs_, progress_);
        else
            counted_.assign(jobs_.size(), false);
    }

    int run()
    {
        // The processors this process may run on: a file pinned to one by
        // taskset runs on one thread.
        unsigned processors = host_processors_usable();
        unsigned jobs = options_.jobs != 0 ? options_.jobs : processors;
        // -j counts every thread: files at once times the threads of each.
        unsigned workers = static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(jobs, jobs_.size())));
        threads_per_file_ = std::max(1u, jobs / workers);
        // A file at a time a thread; where the system gives fewer threads,
        // those that started and this one do the work. What fails a file
        // is caught with it: only running out of memory in between stops
        // the run, on every thread.
        ThreadFailure failure;
        parallel_chunks(workers, {jobs_.size(), 1}, failure, [this](unsigned, uint64_t file, uint64_t) {
            convert_file(static_cast<size_t>(file));
            return true;
        });
        if (failure.failed())
            throw std::bad_alloc();
        return failed_.load() ? status_failed : status_converted;
    }

    // The errno number of a --json line that could not be written, or 0.
    int report_error() { return reports_.output_error(); }

    // "N converted, N failed, N skipped", with other failures, such as
    // what -r found and could not convert.
    std::string summary(size_t other_failures) const
    {
        return std::to_string(converted_.load()) + " converted, " + std::to_string(failures_.load() + other_failures) +
               " failed, " + std::to_string(skipped_.load()) + " skipped";
    }

private:
    // Converts file i and reports it.
    void convert_file(size_t i)
    {
        Outcome outcome;
        outcome.file = i;
        auto started = std::chrono::steady_clock::now();
        convert_guarded(i, &outcome);
        ++progress_.files_done;
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (outcome.status == Outcome::Status::failed)
            failed_ = true;
        ++(outcome.status == Outcome::Status::converted ? converted_
           : outcome.status == Outcome::Status::failed  ? failures_
                                                        : skipped_);
        report_guarded(i, outcome);
    }

    // A file's report lines (-v, --json), then what the files after it
    // held. No exception leaves a thread of the run: with no memory for the
    // lines the run says so plainly and fails, and the other files go on.
    void report_guarded(size_t index, const Outcome& outcome)
    {
        try {
            report(jobs_[index], outcome);
        } catch (const std::bad_alloc&) {
            failed_ = true;
            write_plain_error("stl2nff-batch: memory exhausted\n");
        }
        try {
            reports_.finished(index);
        } catch (const std::bad_alloc&) {
            failed_ = true;
            write_plain_error("stl2nff-batch: memory exhausted\n");
        }
    }

    // A file that runs out of memory or threads fails alone: its output
    // file is discarded as the exception leaves convert(), and the others go on.
    void convert_guarded(size_t index, Outcome* outcome)
    {
        int error_number = 0;   // 0: memory exhausted
        try {
            return convert(index, outcome);
        } catch (const std::bad_alloc&) {
        } catch (const std::system_error& failure) {
            error_number = failure.code().value();
        }
        try {
            fail(outcome, shown_input(jobs_[index]), error_number == 0 ? "memory exhausted" : error_text(error_number));
        } catch (...) {
            outcome->status = Outcome::Status::failed;
            write_plain_error("stl2nff-batch: memory exhausted\n");
        }
    }

    void report(const BatchJob& job, const Outcome& outcome)
    {
        const ConversionReport& r = outcome.report;
        if (options_.verbose && outcome.status == Outcome::Status::converted) {
            auto counted = [](uint64_t n, const char* one, const char* more) {
                return stl_grouped(n) + " " + (n == 1 ? one : more);
            };
            std::string line = "converted to " + quote_name(shown_output(job)) + ": " +
                               counted(static_cast<uint64_t>(r.triangles), "triangle", "triangles") + ", " +
                               counted(r.vertices, "vertex", "vertices") + ", ";
            line += r.tally.any ? "box " + box_corner(r.tally.low, false) + " to " + box_corner(r.tally.high, false)
                                : std::string("no box");
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.3f s", outcome.seconds);
            line += ", " + stl_grouped(r.tally.degenerate) + " degenerate, ";
            if (options_.colours)
                line += counted(r.coloured, "facet", "facets") + " coloured, ";
            line += seconds;
            for (const std::string& note : r.notes)
                reports_.message(outcome.file, shown_input(job), note);
            reports_.message(outcome.file, shown_input(job), line);
        }
        if (!options_.json)
            return;
        const char* status = outcome.status == Outcome::Status::converted ? "converted"
                             : outcome.status == Outcome::Status::failed  ? "failed"
                                                                          : "skipped";
        bool converted = outcome.status == Outcome::Status::converted;
        std::string line = "{\"input\": " + json_string(job.input);
        // A name that is not all UTF-8 also as its bytes, so that it can be recovered.
        if (std::string bytes = json_bytes_if_lost(job.input); !bytes.empty())
            line += ", \"input_bytes\": \"" + bytes + "\"";
        line += ", \"output\": " + json_string(job.output);
        if (std::string bytes = json_bytes_if_lost(job.output); !bytes.empty())
            line += ", \"output_bytes\": \"" + bytes + "\"";
        line += std::string(", \"status\": \"") + status +
                "\", \"error\": " + (outcome.error.empty() ? "null" : json_string(outcome.error));
        line += ", \"warnings\": [";
        for (size_t i = 0; i < r.warnings.size(); ++i)
            line += (i == 0 ? "" : ", ") + json_string(r.warnings[i]);
        line += "]";
        auto number = [converted](uint64_t value) { return converted ? std::to_string(value) : std::string("null"); };
        line +=
            ", \"triangles\": " + number(static_cast<uint64_t>(r.triangles)) + ", \"vertices\": " + number(r.vertices);
        line += ", \"bounding_box\": ";
        line += converted && r.tally.any ? "{\"min\": " + box_corner(r.tally.low, true) +
                                               ", \"max\": " + box_corner(r.tally.high, true) + "}"
                                         : std::string("null");
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.6f", outcome.seconds);
        line += ", \"degenerate\": " + number(r.tally.degenerate);
        line += ", \"coloured\": " + (options_.colours ? number(r.coloured) : std::string("null"));
        line += ", \"seconds\": " + std::string(seconds) + "}\n";
        reports_.output_line(outcome.file, std::move(line));
    }

    // The names as messages show them: those -r made as the system spells
    // names to its users, those given as they were given.
    static std::string shown_input(const BatchJob& job)
    {
        return job.input == "-" ? "standard input" : job.make_folder ? host_name_shown(job.input) : job.input;
    }
    static std::string shown_output(const BatchJob& job)
    {
        return job.output == "-" ? "standard output" : job.make_folder ? host_name_shown(job.output) : job.output;
    }

    void fail(Outcome* outcome, const std::string& name, const std::string& reason)
    {
        reports_.message(outcome->file, name, reason);
        outcome->status = Outcome::Status::failed;
        outcome->error = name + ": " + reason;
    }

    void skip_existing(size_t index, const BatchJob& job, Outcome* outcome)
    {
        reports_.message(index, job.output, "exists; not overwritten (--no-clobber)");
        outcome->status = Outcome::Status::skipped;
    }

    void convert(size_t index, Outcome* outcome)
    {
        const BatchJob& job = jobs_[index];
        if (conflicts_[index].found)
            return fail(outcome, job.input,
                        "its output " + quote_name(job.output) + " is also the output of " +
                            quote_name(conflicts_[index].with));
        HostFileInfo existing;
        if (options_.no_clobber && job.output != "-" && host_path_info(job.output.c_str(), false, &existing) == 0)
            return skip_existing(index, job, outcome);
        if (job.input == "-" && host_standard_closed(host_standard_input))
            return fail(outcome, shown_input(job), error_text(EBADF));
        int descriptor = job.input == "-" ? host_standard_input : host_file_open_for_reading(job.input.c_str());
        if (descriptor < 0)
            return fail(outcome, job.input, host_error_text(descriptor));
        try {
            convert_open(job, index, descriptor, outcome);
        } catch (...) {
            if (descriptor != host_standard_input)
                host_file_close(descriptor);
            throw;
        }
        if (descriptor != host_standard_input)
            host_file_close(descriptor);
    }

    void convert_open(const BatchJob& job, size_t index, int descriptor, Outcome* outcome)
    {
        HostFileInfo input;
        int status_failure = host_file_info(descriptor, &input);
        if (status_failure != 0)
            return fail(outcome, shown_input(job), host_error_text(status_failure));
        if (input.kind == HostFileKind::directory)
            return fail(outcome, shown_input(job),
                        error_text(EISDIR) +
                            (options_.recursive ? "" : "; -r converts the STL files under it (with -o FOLDER)"));
        std::string output_name = shown_output(job);
        std::string error;
        // The window's object name comes from its typed bytes: the name's
        // characters in Windows-1252.
        std::string stl_name = job.input;
        if (options_.as_window && !batch_window_name(job.input, &stl_name, &error))
            return fail(outcome, shown_input(job), error);
        if (job.make_folder) {
            size_t slash = job.output.find_last_of('/');
            int made = slash == std::string::npos ? 0 : host_folders_make(job.output.substr(0, slash).c_str());
            if (made < 0)
                return fail(outcome, output_name, host_error_text(made));
        }
        OutputFile output;
        if (!output.open(job.output, input, &error))
            return fail(outcome, output_name, error);
        FileSink sink(output.descriptor());
        ReportingSink reporting(sink, output);
        ConversionSettings settings = options_.as_window ? window_settings() : ConversionSettings{};
        settings.one_based = settings.one_based || options_.one_based;
        settings.merge = options_.merge;
        settings.lossless = options_.lossless;
        settings.count_from_size = options_.count_from_size;
        settings.surface = {options_.colours, options_.normals, options_.two_sided, options_.crease_given,
                            options_.crease};
        settings.object_name = options_.name_given ? options_.name : job.input == "-" ? "stdin" : "";
        // A name whose last folder ends in a separator other than "/" (a
        // backslash on Windows) is named after its last part as well.
        size_t last = job.input.find_last_of(host_name_separators);
        if (settings.object_name.empty() && !options_.as_window && last != std::string::npos && job.input[last] != '/')
            settings.object_name = nff_file_object_name(job.input.substr(last + 1));
        settings.threads = threads_per_file_;
        bool output_failed = false;
        settings.output_failed = &output_failed;
        settings.triangles_done = &progress_.triangles_done;
        settings.triangles_total = counted_[index] ? nullptr : &progress_.triangles_total;
        settings.bytes_done = &progress_.bytes_done;
        settings.report = &outcome->report;
        settings.warn = [this, &job, index](const std::string& warning) {
            reports_.message(index, shown_input(job), warning);
        };
        bool converted = false;
        // A file whose size is not its contents (/proc, /sys) is read as a stream.
        if (input.kind == HostFileKind::regular && host_file_size_is_contents(descriptor)) {
            FileSource source(descriptor, static_cast<uint64_t>(input.size), !options_.as_window);
            converted = batch_convert(source, stl_name, reporting, settings, &error);
            // An input rewritten while it was read is not converted as some
            // mix of its old and new bytes (the window's reading takes what
            // it finds).
            if (converted && !options_.as_window && !file_unchanged(descriptor, input, &error))
                return fail(outcome, shown_input(job), error);
        } else {
            converted = batch_convert_stream(descriptor, stl_name, reporting, settings, &error);
        }
        if (!converted)
            return fail(outcome, reporting.failed || output_failed ? output_name : shown_input(job), error);
        if (!sink.flush(&error)) {
            output.write_failed(sink.failed_error_number());
            return fail(outcome, output_name, error);
        }
        // With -n the output takes its name only while no file has it: a
        // file that appeared during the conversion is kept, and this one skipped.
        if (!output.commit(&error, options_.no_clobber)) {
            if (output.existed())
                return skip_existing(index, job, outcome);
            return fail(outcome, output_name, error);
        }
        outcome->status = Outcome::Status::converted;
    }

    // Tells a failed write (named by the output) from a failed read.
    struct ReportingSink : ByteSink {
        ReportingSink(ByteSink& sink, OutputFile& file) : inner(sink), output(file) {}
        bool write(const char* bytes, size_t count, std::string* error) override
        {
            return reported(inner.write(bytes, count, error));
        }
        bool write_pieces(std::span<const std::string_view> pieces, std::string* error) override
        {
            return reported(inner.write_pieces(pieces, error));
        }
        bool reported(bool written)
        {
            failed = !written;
            if (failed)
                output.write_failed(inner.failed_error_number());
            return written;
        }
        ByteSink& inner;
        OutputFile& output;
        bool failed = false;
    };

    const BatchOptions& options_;
    std::vector<BatchJob> jobs_;
    std::vector<Conflict> conflicts_;
    ProgressLine progress_;
    OrderedReports reports_;
    std::vector<bool> counted_;
    unsigned threads_per_file_ = 1;
    std::atomic<bool> failed_{false};
    std::atomic<size_t> converted_{0};
    std::atomic<size_t> failures_{0};
    std::atomic<size_t> skipped_{0};
};

bool folder_usable(const std::string& folder)
{
    HostFileInfo status;
    int error = host_error_number(host_path_info(folder.c_str(), true, &status));
    if (error == 0 && status.kind != HostFileKind::directory)
        error = ENOTDIR;
    if (error == 0)
        return true;
    std::fprintf(stderr, "stl2nff-batch: %s: %s\n", quote_name(folder).c_str(), error_text(error).c_str());
    return false;
}

// Adds the names of the --files-from list to the inputs, read as a stream.
bool read_list(BatchOptions* options)
{
    bool standard_input = options->files_from == "-";
    int descriptor = standard_input ? host_standard_input : host_file_open_for_reading(options->files_from.c_str());
    int error = descriptor < 0 ? host_error_number(descriptor) : 0;
    if (standard_input && host_standard_closed(host_standard_input))
        error = EBADF;
    ListNames names(options->null_separated);
    bool too_long = false;
    std::vector<char> buffer(1 << 16);
    while (error == 0 && !too_long) {
        int64_t done = host_file_read(descriptor, buffer.data(), static_cast<int64_t>(buffer.size()));
        if (done < 0)
            error = host_error_number(done);
        if (done <= 0)
            break;
        too_long = !names.take(std::string_view(buffer.data(), static_cast<size_t>(done)), &options->inputs);
    }
    too_long = too_long || !names.finish(&options->inputs);
    if (descriptor >= 0 && !standard_input)
        host_file_close(descriptor);
    if (error != 0 || too_long) {
        std::fprintf(
            stderr, "stl2nff-batch: %s: %s\n",
            standard_input ? "standard input" : quote_name(options->files_from).c_str(),
            too_long
                ? ("a name in the list is longer than " + stl_grouped(batch_longest_listed_name) + " bytes").c_str()
                : error_text(error).c_str());
        return false;
    }
    return true;
}

// Whether a name leads through its links to this process's descriptor 0,
// as /dev/stdin, /dev/fd/0 and /proc/self/fd/0 do.
bool names_standard_input(const std::string& name)
{
    OutputDestination destination;
    return output_destination(name, &destination) == 0 && destination.kind == OutputDestination::Kind::descriptor &&
           destination.name == "0";
}

int usage_error(const std::string& error)
{
    std::fprintf(stderr, "stl2nff-batch: %s\nTry 'stl2nff-batch --help' for more information.\n", error.c_str());
    return status_usage;
}

int run(int argc, char** argv)
{
    BatchOptions options;
    std::string error;
    if (!batch_parse(host_program_arguments(argc, argv), &options, &error))
        return usage_error(error);
    if (options.help) {
        std::fputs(batch_usage_text(), stdout);
        return std::fflush(stdout) == 0 ? status_converted : status_failed;
    }
    if (options.version) {
        std::fputs(batch_version_line(), stdout);
        return std::fflush(stdout) == 0 ? status_converted : status_failed;
    }
    if (!options.folder.empty() && !folder_usable(options.folder))
        return status_failed;
    bool dash_given = std::find(options.inputs.begin(), options.inputs.end(), "-") != options.inputs.end();
    if (!options.files_from.empty() && dash_given && names_standard_input(options.files_from)) {
        return usage_error(batch_standard_input_twice);
    }
    if (!options.files_from.empty() && !read_list(&options))
        return status_failed;
    std::vector<std::string> errors;
    std::vector<BatchJob> jobs = batch_jobs(options, &errors);
    for (const std::string& message : errors)
        std::fprintf(stderr, "stl2nff-batch: %s\n", message.c_str());
    output_cleanup_install();
    output_sync_set(!options.no_sync);
    size_t files = jobs.size() + errors.size();
    int status = status_converted;
    std::string summary;
    int report_error = 0;
    {
        Batch batch(options, std::move(jobs));
        status = batch.run();
        summary = batch.summary(errors.size());
        report_error = batch.report_error();
    }   // the progress line cleared
    // The reports are output too: one that could not be written fails the run.
    if (report_error != 0) {
        std::fprintf(stderr, "stl2nff-batch: standard output: the --json reports could not be written: %s\n",
                     error_text(report_error).c_str());
        status = status_failed;
    }
    if (files == 0 && options.recursive)
        std::fprintf(stderr, "stl2nff-batch: nothing to convert: no file under the folders given ends in .stl\n");
    status = errors.empty() ? status : status_failed;
    // -q says nothing of a run that went well.
    if (files > 1 && !(options.quiet && status == status_converted))
        std::fprintf(stderr, "stl2nff-batch: %s\n", summary.c_str());
    return status;
}

// What the heap must give at the start for a run to get as far as telling
// of its failures.
constexpr size_t heap_needed_to_start = 64 << 10;

}   // namespace

int main(int argc, char** argv)
{
    if (!host_process_start())
        return status_failed;
    // Under a limit so low that the heap gives nothing at all, not even the
    // room an exception is thrown in, the run ends here with the message.
    void* heap = std::malloc(heap_needed_to_start);
    if (heap == nullptr) {
        write_plain_error("stl2nff-batch: memory exhausted\n");
        return status_failed;
    }
    std::free(heap);
    // No exception leaves main: running out of memory or threads before the
    // files (or past what one file can take) ends the run with a message.
    // The output files of the unwound conversions are removed on the way.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        write_plain_error("stl2nff-batch: memory exhausted\n");
    } catch (const std::system_error& failure) {
        try {
            std::string text = "stl2nff-batch: " + error_text(failure.code().value()) + "\n";
            write_plain_error(text.c_str());
        } catch (...) {
            write_plain_error("stl2nff-batch: memory exhausted\n");
        }
    }
    return status_failed;
}
