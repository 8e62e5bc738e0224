// Atomic output with plain POSIX calls: the target's name followed link by
// link, mkostemp in the folder of the file it leads to (its name shortened to
// fit the folder's name limit), the old file's mode and owner or the mode a
// new file gets, fsync, rename, fsync of the folder. The ending signals are
// taken by one thread of their own (sigwait), which removes the temporary
// files under the same lock that creates and renames them.
#include "batch/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "batch/byte_io.h"

namespace {

constexpr long proc_file_system = 0x9fa0;   // statfs type of /proc, whose links are open descriptors
constexpr int most_links = 40;              // links followed before a name counts as a loop
constexpr size_t temporary_added = 8;       // "." before the name, ".XXXXXX" after it

struct Cleanup {
    std::mutex mutex;
    std::set<std::string> temporaries;   // the files to remove on an ending signal
    mode_t new_file_mode = 0644;
    bool sync = true;
};

Cleanup cleanup;

// The signals whose default action ends the process, but for the faults of
// the program itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS,
// SIGABRT), which keep their default action and core dump. SIGXFSZ is
// ignored instead, so that a write past the file size limit fails with
// "File too large".
sigset_t ending_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                              SIGVTALRM, SIGPROF, SIGIO, SIGPWR})
        sigaddset(&signals, signal_number);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        sigaddset(&signals, signal_number);
    return signals;
}

// Waits for an ending signal and ends the program by it.
void take_ending_signals()
{
    sigset_t signals = ending_signals();
    int signal_number = 0;
    while (sigwait(&signals, &signal_number) != 0) {
    }
    output_end_by_signal(signal_number);
}

std::string folder_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where a name leads, its symbolic links followed one by one.
struct Destination {
    enum class Kind : int32_t { missing, regular, other, descriptor } kind = Kind::missing;
    std::string path;   // the regular or missing file at the end of the links
    struct stat status {};
};

bool follow_links(const std::string& target, Destination* destination, int* error_number)
{
    std::string path = target;
    for (int links = 0;; ++links) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) {
            if (errno != ENOENT) {
                *error_number = errno;
                return false;
            }
            destination->kind = Destination::Kind::missing;
            destination->path = path;
            return true;
        }
        if (!S_ISLNK(status.st_mode)) {
            destination->kind = S_ISREG(status.st_mode) ? Destination::Kind::regular : Destination::Kind::other;
            destination->path = path;
            destination->status = status;
            return true;
        }
        if (links == most_links) {
            *error_number = ELOOP;
            return false;
        }
        // A link of /proc names an open file (a descriptor), not a path to follow.
        struct statfs file_system {};
        if (statfs(folder_of(path).c_str(), &file_system) == 0 && file_system.f_type == proc_file_system) {
            destination->kind = Destination::Kind::descriptor;
            return true;
        }
        std::vector<char> text(PATH_MAX + 1);
        ssize_t length = readlink(path.c_str(), text.data(), text.size());
        if (length < 0 || static_cast<size_t>(length) == text.size()) {
            *error_number = length < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        std::string link(text.data(), static_cast<size_t>(length));
        path = link[0] == '/' ? link : folder_of(path) + "/" + link;
    }
}

// The new file gets the old one's owner and group where the process may set
// them, and its permission bits (set-user and set-group bits only with both).
void take_mode_and_owner(int descriptor, const struct stat& old)
{
    struct stat now {};
    fstat(descriptor, &now);
    bool owner = now.st_uid == old.st_uid;
    bool group = now.st_gid == old.st_gid;
    if (!owner || !group) {
        if (fchown(descriptor, old.st_uid, old.st_gid) == 0)
            owner = group = true;
        else if (!group && fchown(descriptor, static_cast<uid_t>(-1), old.st_gid) == 0)
            group = true;
    }
    fchmod(descriptor, old.st_mode & (owner && group ? 07777 : 0777));
}

// Flushes a folder's entries to the disk; file systems that cannot are no failure.
bool sync_folder(const std::string& folder, std::string* error)
{
    int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return true;
    bool synced = fsync(descriptor) == 0 || errno == EINVAL || errno == EROFS || errno == EBADF;
    if (!synced)
        *error = error_text(errno);
    close(descriptor);
    return synced;
}

}   // namespace

void output_sync_set(bool sync)
{
    cleanup.sync = sync;
}

void output_cleanup_install()
{
    mode_t mask = umask(0);
    umask(mask);
    cleanup.new_file_mode = 0666 & ~mask;
    sigset_t signals = ending_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);   // every thread started later inherits it
    std::thread(take_ending_signals).detach();
}

void output_end_by_signal(int signal_number)
{
    // The lock stays held, so that no new file appears meanwhile.
    cleanup.mutex.lock();
    for (const std::string& path : cleanup.temporaries)
        unlink(path.c_str());
    signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);   // one pending for this thread ends it here
    raise(signal_number);
    _exit(128 + signal_number);
}

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::open(const std::string& target, const struct stat& input, std::string* error)
{
    struct stat existing {};
    if (target == "-") {
        if (fstat(STDOUT_FILENO, &existing) == 0 && same_file(existing, input)) {
            *error = "is the input file";
            return false;
        }
        descriptor_ = STDOUT_FILENO;
        standard_output_ = true;
        return true;
    }
    if (stat(target.c_str(), &existing) == 0) {
        if (same_file(existing, input)) {
            *error = "is the input file";
            return false;
        }
        if (S_ISDIR(existing.st_mode)) {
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
    if (S_ISDIR(destination.status.st_mode)) {
        *error = error_text(EISDIR);
        return false;
    }
    return open_direct(target, false, error);   // a device, a pipe or a socket: no file to put in its place
}

bool OutputFile::open_direct(const std::string& target, bool truncate, std::string* error)
{
    struct stat status {};
    struct stat output {};
    if (stat(target.c_str(), &status) == 0 && fstat(STDOUT_FILENO, &output) == 0 && same_file(status, output)) {
        descriptor_ = STDOUT_FILENO;   // kept as the shell opened it (appending, say)
        standard_output_ = true;
        return true;
    }
    bool regular = S_ISREG(status.st_mode);
    descriptor_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | (truncate && regular ? O_TRUNC : 0));
    if (descriptor_ < 0) {
        *error = error_text(errno);
        return false;
    }
    own_descriptor_ = true;
    return true;
}

bool OutputFile::open_temporary(const std::string& path, const struct stat* existing, std::string* error)
{
    std::string folder = folder_of(path);
    std::string name = name_of(path);
    long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    size_t longest = limit > static_cast<long>(temporary_added) ? static_cast<size_t>(limit) - temporary_added : 247;
    if (name.size() > longest)
        name.resize(longest);
    std::string pattern = folder + "/." + name + ".XXXXXX";
    std::lock_guard<std::mutex> lock(cleanup.mutex);
    descriptor_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor_ < 0) {
        *error = error_text(errno);
        return false;
    }
    own_descriptor_ = true;
    try {
        cleanup.temporaries.insert(pattern);
    } catch (...) {
        unlink(pattern.c_str());
        throw;   // the destructor closes the descriptor
    }
    temporary_ = pattern;
    final_ = path;
    if (existing != nullptr)
        take_mode_and_owner(descriptor_, *existing);
    else
        fchmod(descriptor_, cleanup.new_file_mode);
    return true;
}

void OutputFile::write_failed(int error_number)
{
    if (standard_output_ && error_number == EPIPE)
        output_end_by_signal(SIGPIPE);
}

bool OutputFile::commit(std::string* error)
{
    if (own_descriptor_) {
        if (!temporary_.empty() && cleanup.sync && fsync(descriptor_) != 0) {
            *error = error_text(errno);
            discard();
            return false;
        }
        int closed = close(descriptor_);
        own_descriptor_ = false;
        descriptor_ = -1;
        if (closed != 0) {
            *error = error_text(errno);
            discard();
            return false;
        }
    }
    if (temporary_.empty())
        return true;
    bool renamed = false;
    {
        std::lock_guard<std::mutex> lock(cleanup.mutex);
        renamed = rename(temporary_.c_str(), final_.c_str()) == 0;
        if (!renamed) {
            *error = error_text(errno);
            unlink(temporary_.c_str());
        }
        cleanup.temporaries.erase(temporary_);
        temporary_.clear();
    }
    return renamed && (!cleanup.sync || sync_folder(folder_of(final_), error));
}

void OutputFile::discard()
{
    if (own_descriptor_) {
        close(descriptor_);
        own_descriptor_ = false;
    }
    descriptor_ = -1;
    if (temporary_.empty())
        return;
    std::lock_guard<std::mutex> lock(cleanup.mutex);
    unlink(temporary_.c_str());
    cleanup.temporaries.erase(temporary_);
    temporary_.clear();
}
