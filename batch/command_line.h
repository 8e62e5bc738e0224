// The command line of stl2nff-batch: options, the input and output names,
// and the output name made from an input name for -o FOLDER.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct BatchOptions {
    std::vector<std::string> inputs;
    std::string output;   // the one output without -o; "-" is standard output
    std::string folder;   // the -o folder, empty without -o
    unsigned jobs = 0;    // files at once; 0: the number of processors
    bool quiet = false;
    bool zero_based = false;
    bool no_sync = false;   // outputs not flushed to the disk before their rename
    bool help = false;
    bool version = false;
};

struct BatchJob {
    std::string input;
    std::string output;
};

// Reads the arguments after the program name. False with the message for a
// usage error.
bool batch_parse(const std::vector<std::string>& arguments, BatchOptions* options, std::string* error);

// Each input with its output name.
std::vector<BatchJob> batch_jobs(const BatchOptions& options);

// FOLDER/NAME.NFF for an input path: its last part with an ending ".stl"
// replaced letter by letter in the same case (".STL" gives ".NFF", ".stl"
// gives ".nff"), or ".nff" added when it has none.
std::string batch_output_name(std::string_view input, std::string_view folder);
