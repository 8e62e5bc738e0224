// Atomic output: the target's name followed link by link, a new temporary
// file in the folder of the file it leads to (its name shortened to fit the
// folder's name limit), the old file's mode and owner or the mode a new file
// gets, a flush to the disk, the rename, a flush of the folder. The ending
// signals are taken on a thread of their own, which removes the temporary
// files under the same lock that creates and renames them.
#include "batch/output/output_file.h"

#include <cerrno>
#include <mutex>
#include <set>

#include "batch/input/byte_io.h"
#include "platform/host_error.h"
#include "platform/process_host.h"

namespace {

constexpr int most_links = 40;          // links followed before a name counts as a loop
constexpr size_t temporary_added = 8;   // "." before the name, ".XXXXXX" after it

struct Cleanup {
    std::mutex mutex;
    std::set<std::string> temporaries;   // the files to remove on an ending signal
    uint32_t new_file_mode = 0644;
    bool sync = true;
};

Cleanup cleanup;

std::string folder_of(const std::string& path)
{
    size_t slash = path.find_last_of(host_name_separators);
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path)
{
    size_t slash = path.find_last_of(host_name_separators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where a name leads, its symbolic links followed one by one.
struct Destination {
    enum class Kind : int32_t { missing, regular, other, descriptor } kind = Kind::missing;
    std::string path;   // the regular or missing file at the end of the links
    HostFileInfo status;
};

bool follow_links(const std::string& target, Destination* destination, int* error_number)
{
    std::string path = target;
    for (int links = 0;; ++links) {
        HostFileInfo status;
        int failure = host_path_info(path.c_str(), false, &status);
        if (failure != 0) {
            if (host_error_number(failure) != ENOENT) {
                *error_number = host_error_number(failure);
                return false;
            }
            destination->kind = Destination::Kind::missing;
            destination->path = path;
            return true;
        }
        if (status.kind != HostFileKind::symbolic_link) {
            destination->kind =
                status.kind == HostFileKind::regular ? Destination::Kind::regular : Destination::Kind::other;
            destination->path = path;
            destination->status = status;
            return true;
        }
        if (links == most_links) {
            *error_number = ELOOP;
            return false;
        }
        // A link of /proc names an open file (a descriptor), not a path to follow.
        if (host_links_name_open_files(folder_of(path).c_str())) {
            destination->kind = Destination::Kind::descriptor;
            return true;
        }
        std::string link;
        failure = host_link_target(path.c_str(), &link);
        if (failure != 0) {
            *error_number = host_error_number(failure);
            return false;
        }
        path = link[0] == '/' ? link : folder_of(path) + "/" + link;
    }
}

// Flushes a folder's entries to the disk; file systems that cannot are no failure.
bool sync_folder(const std::string& folder, std::string* error)
{
    int failure = host_folder_sync(folder.c_str());
    if (failure != 0)
        *error = host_error_text(failure);
    return failure == 0;
}

}   // namespace

void output_sync_set(bool sync)
{
    cleanup.sync = sync;
}

void output_cleanup_install()
{
    cleanup.new_file_mode = host_new_file_mode();
    host_ending_signals_take(output_end_by_signal);
}

void output_end_by_signal(int signal_number)
{
    // The lock stays held, so that no new file appears meanwhile.
    cleanup.mutex.lock();
    for (const std::string& path : cleanup.temporaries)
        host_file_unlink(path.c_str());
    host_end_by_signal(signal_number);
}

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::open(const std::string& target, const HostFileInfo& input, std::string* error)
{
    HostFileInfo existing;
    if (target == "-") {
        if (host_file_info(host_standard_output, &existing) == 0 && host_same_file(existing, input)) {
            *error = "is the input file";
            return false;
        }
        descriptor_ = host_standard_output;
        standard_output_ = true;
        return true;
    }
    if (host_path_info(target.c_str(), true, &existing) == 0) {
        if (host_same_file(existing, input)) {
            *error = "is the input file";
            return false;
        }
        if (existing.kind == HostFileKind::directory) {
            *error = error_text(EISDIR);
            return false;
        }
    }
    Destination destination;
    int error_number = 0;
    if (!follow_links(target, &destination, &error_number)) {
        *error = error_text(error_number);
        return false;
    }
    switch (destination.kind) {
    case Destination::Kind::missing:
        return open_temporary(destination.path, nullptr, error);
    case Destination::Kind::regular:
        return open_temporary(destination.path, &destination.status, error);
    case Destination::Kind::descriptor:
        return open_direct(target, true, error);
    case Destination::Kind::other:
        break;
    }
    if (destination.status.kind == HostFileKind::directory) {
        *error = error_text(EISDIR);
        return false;
    }
    return open_direct(target, false, error);   // a device, a pipe or a socket: no file to put in its place
}

bool OutputFile::open_direct(const std::string& target, bool truncate, std::string* error)
{
    HostFileInfo status;
    HostFileInfo output;
    if (host_path_info(target.c_str(), true, &status) == 0 && host_file_info(host_standard_output, &output) == 0 &&
        host_same_file(status, output)) {
        descriptor_ = host_standard_output;   // kept as the shell opened it (appending, say)
        standard_output_ = true;
        return true;
    }
    bool regular = status.kind == HostFileKind::regular;
    descriptor_ = host_file_open_for_writing(target.c_str(), truncate && regular);
    if (descriptor_ < 0) {
        *error = host_error_text(descriptor_);
        descriptor_ = -1;
        return false;
    }
    own_descriptor_ = true;
    return true;
}

bool OutputFile::open_temporary(const std::string& path, const HostFileInfo* existing, std::string* error)
{
    std::string folder = folder_of(path);
    std::string name = name_of(path);
    size_t limit = host_longest_name(folder.c_str());
    size_t longest = limit > temporary_added ? limit - temporary_added : 247;
    if (name.size() > longest)
        name.resize(longest);
    std::string pattern = folder + "/." + name + ".XXXXXX";
    std::lock_guard<std::mutex> lock(cleanup.mutex);
    descriptor_ = host_file_make_temporary(&pattern);
    if (descriptor_ < 0) {
        *error = host_error_text(descriptor_);
        descriptor_ = -1;
        return false;
    }
    own_descriptor_ = true;
    try {
        cleanup.temporaries.insert(pattern);
    } catch (...) {
        host_file_unlink(pattern.c_str());
        throw;   // the destructor closes the descriptor
    }
    temporary_ = pattern;
    final_ = path;
    if (existing != nullptr)
        host_file_take_mode_and_owner(descriptor_, *existing);
    else
        host_file_set_mode(descriptor_, cleanup.new_file_mode);
    return true;
}

void OutputFile::write_failed(int error_number)
{
    if (standard_output_ && error_number == EPIPE)
        output_end_by_signal(host_broken_pipe_signal);
}

bool OutputFile::commit(std::string* error)
{
    if (own_descriptor_) {
        int flushed = !temporary_.empty() && cleanup.sync ? host_file_sync(descriptor_) : 0;
        if (flushed != 0) {
            *error = host_error_text(flushed);
            discard();
            return false;
        }
        int closed = host_file_close(descriptor_);
        own_descriptor_ = false;
        descriptor_ = -1;
        if (closed != 0) {
            *error = host_error_text(closed);
            discard();
            return false;
        }
    }
    if (temporary_.empty())
        return true;
    bool renamed = false;
    {
        std::lock_guard<std::mutex> lock(cleanup.mutex);
        int failure = host_file_rename(temporary_.c_str(), final_.c_str());
        renamed = failure == 0;
        if (!renamed) {
            *error = host_error_text(failure);
            host_file_unlink(temporary_.c_str());
        }
        cleanup.temporaries.erase(temporary_);
        temporary_.clear();
    }
    return renamed && (!cleanup.sync || sync_folder(folder_of(final_), error));
}

void OutputFile::discard()
{
    if (own_descriptor_) {
        host_file_close(descriptor_);
        own_descriptor_ = false;
    }
    descriptor_ = -1;
    if (temporary_.empty())
        return;
    std::lock_guard<std::mutex> lock(cleanup.mutex);
    host_file_unlink(temporary_.c_str());
    cleanup.temporaries.erase(temporary_);
    temporary_.clear();
}
