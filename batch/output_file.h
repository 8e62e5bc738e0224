// The NFF file being written: a temporary file in the target folder renamed
// over the target only when complete, removed on a failure or an interrupt;
// standard output, or a target that is a device or a pipe, written directly.
#pragma once

#include <sys/stat.h>

#include <string>

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();   // removes an uncommitted temporary file
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens target ("-" for standard output). False with the reason in error;
    // input is the input file's status, so that it is never the target.
    bool open(const std::string& target, const struct stat& input, std::string* error);
    int descriptor() const { return descriptor_; }
    // Whether the descriptor is a new temporary file (not standard output, a device or a pipe).
    bool is_temporary() const { return !temporary_.empty(); }
    // Closes and renames the temporary file over the target.
    bool commit(std::string* error);
    // Closes and removes the temporary file; the target stays as it was.
    void discard();

private:
    std::string target_;
    std::string temporary_;
    int descriptor_ = -1;
    int slot_ = -1;   // the interrupt cleanup's entry for the temporary file
    bool own_descriptor_ = false;
};

// Takes SIGINT, SIGTERM and SIGHUP on a thread of their own that removes the
// temporary files before the program ends by that signal. Call before any
// other thread starts.
void output_cleanup_install();
