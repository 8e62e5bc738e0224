// The NFF file being written: a temporary file beside the target renamed
// over it only when complete and flushed to the disk, removed on a failure
// or a signal; standard output, or a name that leads to a device, a pipe, a
// socket or an open descriptor, written directly.
#pragma once

#include <string>

#include "platform/file_io.h"

// Where an output name leads, its symbolic links followed one by one, each
// from the folder the one before it is in: a regular or a missing file
// (named in a held folder), something else (a device, a pipe, a folder), or
// an open descriptor (a link of /proc/self/fd). A link in a sticky folder
// that all may write (/tmp) is followed only when the caller or the
// folder's owner owns it, as Linux's fs.protected_symlinks has it, whatever
// the machine's setting: another user's link there fails with EACCES.
struct OutputDestination {
    OutputDestination() = default;
    ~OutputDestination();   // releases the folder
    OutputDestination(const OutputDestination&) = delete;
    OutputDestination& operator=(const OutputDestination&) = delete;

    enum class Kind : int32_t { missing, regular, other, descriptor } kind = Kind::missing;
    int folder = -1;             // the held folder of the last name
    std::string name;            // the last name, in that folder
    HostFileInfo info;           // what the last name is, unless missing
    bool link_refused = false;   // stopped at another user's link in a sticky folder
};
// 0 or the errno number.
int output_destination(const std::string& target, OutputDestination* destination);
// A text that two output names share exactly when writing one would replace
// what the other leads to: the file's device and inode while it has one
// name; else the folder's and the name in it (a missing file, or one of
// several hard links, each replaced by a file of its own); the name itself
// for what is written directly or cannot be followed.
std::string output_identity(const std::string& target);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();   // removes an uncommitted temporary file
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens target ("-" for standard output), looked at through its symbolic
    // links: a link to a regular or a missing file is written through, the
    // link kept. False with the reason in error; input is the input file's
    // status, so that it is never the target.
    bool open(const std::string& target, const HostFileInfo& input, std::string* error);
    int descriptor() const { return descriptor_; }
    // Whether the descriptor is a new temporary file (not standard output, a device or a pipe).
    // Called with the errno number of a failed write: a broken pipe on standard
    // output ends the program quietly by SIGPIPE, as a filter does.
    void write_failed(int error_number);
    // Flushes the temporary file to the disk, closes it, gives it the old
    // file's mode and owner and renames it over the target; with
    // keep_existing it takes the target's name only while no file has it,
    // and else is removed, and existed() is true.
    bool commit(std::string* error, bool keep_existing = false);
    bool existed() const { return existed_; }
    // Closes and removes the temporary file; the target stays as it was.
    void discard();

private:
    bool open_direct(const std::string& target, bool truncate, std::string* error);
    bool open_temporary(OutputDestination& destination, bool replacing, std::string* error);

    int folder_ = -1;     // the held folder of the temporary file and of the file it replaces
    std::string final_;   // the name the temporary file is renamed to, in folder_
    std::string temporary_;
    int descriptor_ = -1;
    bool own_descriptor_ = false;
    bool standard_output_ = false;
    bool existed_ = false;
};

// Whether commit() flushes the data and the folder to the disk (the default).
void output_sync_set(bool sync);

// Takes every signal that would end the program (all but the faults of the
// program itself) on a thread of their own, which removes the temporary
// files before the program ends by that signal. Call before any other
// thread starts.
void output_cleanup_install();
// Removes the temporary files and ends the program by signal_number.
[[noreturn]] void output_end_by_signal(int signal_number);
