// What a run says about its files, in input order: each file's messages
// and report line held until every file before it has finished, so that
// the lines are the same whatever -j is; and names as JSON strings.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/cli/progress.h"

class OrderedReports {
public:
    OrderedReports(ProgressLine& progress, size_t files) : progress_(progress), held_(files) {}

    // "stl2nff-batch: NAME: REASON" for file number file, on standard error.
    void message(size_t file, const std::string& name, const std::string& reason);
    // A line of file number file for standard output (its JSON object). A
    // broken pipe ends the program by SIGPIPE, as a filter ends; after any
    // other failed write no more lines are written and output_error() names it.
    void output_line(size_t file, std::string line);
    // The errno number of the first failed write of a line, or 0.
    int output_error();
    // File number file has said everything: what is held of it and of the
    // finished files after it is printed once those before it are.
    void finished(size_t file);

private:
    struct Held {
        std::vector<std::pair<std::string, std::string>> messages;
        std::string output;
        bool finished = false;
    };
    void print_messages(Held& held);
    void print_output(Held& held);

    ProgressLine& progress_;
    std::mutex mutex_;
    std::vector<Held> held_;
    size_t first_unfinished_ = 0;   // its messages are printed as they come
    int output_error_ = 0;
};

// A text as a JSON string: UTF-8 as it is, the controls escaped, each byte
// that starts no UTF-8 character as U+FFFD.
std::string json_string(std::string_view text);
// The text's bytes in lower-case hexadecimal when it is not all UTF-8 (so
// that json_string lost them), or "" when it is.
std::string json_bytes_if_lost(std::string_view text);
