// Atomic output in one held folder: the output's name followed link by link
// from the folder that holds it (another user's link in a sticky shared
// folder refused), each step through the descriptor of the folder reached;
// a new temporary file made in the last one (its name shortened to fit the
// folder's name limit), the old file's mode and owner as that folder shows
// it, or the mode a new file gets; a flush to the disk, the rename (for -n
// one that replaces nothing) and a flush of the folder, all through that
// descriptor, so that a folder swapped or moved meanwhile changes nothing.
// The ending signals are taken on a thread of their own, which removes the
// temporary files under the same lock that creates and renames them.
#include "batch/output/output_file.h"

#include <cerrno>
#include <mutex>
#include <set>
#include <utility>

#include "batch/base/whole_writes.h"
#include "platform/host_error.h"
#include "platform/process_host.h"

namespace {

constexpr int most_links = 40;          // links followed before a name counts as a loop
constexpr size_t temporary_added = 8;   // "." before the name, ".XXXXXX" after it

struct Cleanup {
    std::mutex mutex;
    std::set<std::pair<int, std::string>> temporaries;   // held folder, name: removed on an ending signal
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

// In a folder that is sticky and writable by all, a link is followed only
// when it is the caller's or the folder owner's: another user's link there
// could aim the write at any file the caller may write.
bool link_may_be_followed(int folder, const HostFileInfo& link)
{
    constexpr uint32_t sticky = 01000;
    constexpr uint32_t others_write = 0002;
    HostFileInfo held;
    if (host_folder_info(folder, &held) != 0)
        return false;
    bool shared = (held.mode & sticky) != 0 && (held.mode & others_write) != 0;
    return !shared || link.owner == host_file_user() || link.owner == held.owner;
}

std::string name_of(const std::string& path)
{
    size_t slash = path.find_last_of(host_name_separators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}   // namespace

OutputDestination::~OutputDestination()
{
    host_folder_release(folder);
}

int output_destination(const std::string& target, OutputDestination* destination)
{
    using Kind = OutputDestination::Kind;
    int folder = host_folder_hold(folder_of(target).c_str());
    if (folder < 0)
        return host_error_number(folder);
    std::string name = name_of(target);
    for (int links = 0;; ++links) {
        host_folder_release(destination->folder);
        destination->folder = folder;
        destination->name = name;
        if (name.empty() || name == "." || name == "..")   // a folder's own name, as "out/" is
            return EISDIR;
        int failure = host_name_info_at(folder, name.c_str(), &destination->info);
        if (failure < 0 && host_error_number(failure) == ENOENT) {
            destination->kind = Kind::missing;
            return 0;
        }
        if (failure < 0)
            return host_error_number(failure);
        if (destination->info.kind != HostFileKind::symbolic_link) {
            destination->kind = destination->info.kind == HostFileKind::regular ? Kind::regular : Kind::other;
            return 0;
        }
        if (links == most_links)
            return ELOOP;
        if (!link_may_be_followed(folder, destination->info)) {
            destination->link_refused = true;
            return EACCES;
        }
        // A link of /proc names an open file (a descriptor), not a path to follow.
        if (host_folder_links_name_open_files(folder)) {
            destination->kind = Kind::descriptor;
            return 0;
        }
        std::string link;
        failure = host_link_target_at(folder, name.c_str(), &link);
        if (failure < 0)
            return host_error_number(failure);
        folder = host_folder_hold_at(folder, folder_of(link).c_str());
        if (folder < 0)
            return host_error_number(folder);
        name = name_of(link);
    }
}

std::string output_identity(const std::string& target)
{
    OutputDestination destination;
    if (target == "-" || output_destination(target, &destination) != 0)
        return "name " + target;
    HostFileInfo folder;
    auto pair = [](uint64_t device, uint64_t inode) { return std::to_string(device) + ":" + std::to_string(inode); };
    switch (destination.kind) {
    case OutputDestination::Kind::regular:
        if (destination.info.links == 1)
            return "file " + pair(destination.info.device, destination.info.inode);
        [[fallthrough]];   // one of several names, each replaced by a file of its own
    case OutputDestination::Kind::missing:
        if (host_folder_info(destination.folder, &folder) != 0)
            break;
        return "in " + pair(folder.device, folder.inode) + " " + host_name_key(destination.name);
    case OutputDestination::Kind::other:
    case OutputDestination::Kind::descriptor:
        break;
    }
    return "name " + target;
}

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
    for (const auto& [folder, name] : cleanup.temporaries)
        host_file_unlink_at(folder, name.c_str());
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
        if (host_standard_closed(host_standard_output)) {
            *error = error_text(EBADF);
            return false;
        }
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
    OutputDestination destination;
    int error_number = output_destination(target, &destination);
    if (error_number != 0) {
        *error = error_text(error_number);
        if (destination.link_refused)
            *error += " (a link of another user in a sticky folder that all may write is not followed)";
        return false;
    }
    switch (destination.kind) {
    case OutputDestination::Kind::missing:
        return open_temporary(destination, false, error);
    case OutputDestination::Kind::regular:
        if (host_same_file(destination.info, input)) {   // as the held folder shows it
            *error = "is the input file";
            return false;
        }
        return open_temporary(destination, true, error);
    case OutputDestination::Kind::descriptor:
        return open_direct(target, true, error);
    case OutputDestination::Kind::other:
        break;
    }
    if (destination.info.kind == HostFileKind::directory) {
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

bool OutputFile::open_temporary(OutputDestination& destination, bool replacing, std::string* error)
{
    std::string name = destination.name;
    size_t limit = host_folder_longest_name(destination.folder);
    size_t longest = limit > temporary_added ? limit - temporary_added : 247;
    if (name.size() > longest)
        name.resize(longest);
    std::string pattern = "." + name + ".XXXXXX";
    std::lock_guard<std::mutex> lock(cleanup.mutex);
    descriptor_ = host_file_make_temporary_at(destination.folder, &pattern);
    if (descriptor_ < 0) {
        *error = host_error_text(descriptor_);
        descriptor_ = -1;
        return false;
    }
    own_descriptor_ = true;
    try {
        cleanup.temporaries.emplace(destination.folder, pattern);
    } catch (...) {
        host_file_unlink_at(destination.folder, pattern.c_str());
        throw;   // the destructor closes the descriptor
    }
    folder_ = std::exchange(destination.folder, -1);
    temporary_ = pattern;
    final_ = destination.name;
    if (replacing)
        host_file_take_mode_and_owner(descriptor_, destination.info);
    else
        host_file_set_mode(descriptor_, cleanup.new_file_mode);
    return true;
}

void OutputFile::write_failed(int error_number)
{
    if (standard_output_ && error_number == EPIPE)
        output_end_by_signal(host_broken_pipe_signal);
}

bool OutputFile::commit(std::string* error, bool keep_existing)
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
    int renamed = 0;
    {
        std::lock_guard<std::mutex> lock(cleanup.mutex);
        renamed = keep_existing ? host_file_rename_new_at(folder_, temporary_.c_str(), final_.c_str())
                                : host_file_rename_at(folder_, temporary_.c_str(), final_.c_str());
        if (renamed < 0) {
            existed_ = keep_existing && host_error_number(renamed) == EEXIST;
            *error = host_error_text(renamed);
            host_file_unlink_at(folder_, temporary_.c_str());
        }
        cleanup.temporaries.erase({folder_, temporary_});
        temporary_.clear();
    }
    int synced = renamed == 0 && cleanup.sync ? host_folder_sync_held(folder_) : 0;
    if (synced < 0)
        *error = host_error_text(synced);
    host_folder_release(std::exchange(folder_, -1));
    return renamed == 0 && synced == 0;
}

void OutputFile::discard()
{
    if (own_descriptor_) {
        host_file_close(descriptor_);
        own_descriptor_ = false;
    }
    descriptor_ = -1;
    if (!temporary_.empty()) {
        std::lock_guard<std::mutex> lock(cleanup.mutex);
        host_file_unlink_at(folder_, temporary_.c_str());
        cleanup.temporaries.erase({folder_, temporary_});
        temporary_.clear();
    }
    host_folder_release(std::exchange(folder_, -1));
}
