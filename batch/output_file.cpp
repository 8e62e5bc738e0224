// Atomic output with plain POSIX calls: mkostemp in the target's folder, the
// permission bits a new file gets, rename on success. The interrupt signals
// are taken by one thread of their own (sigwait), which removes the
// temporary files under the same lock that creates and renames them.
#include "batch/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <thread>

#include "batch/byte_io.h"

namespace {

struct Cleanup {
    std::mutex mutex;
    std::set<std::string> temporaries;   // the files to remove on an interrupt
    mode_t new_file_mode = 0644;
};

Cleanup cleanup;

sigset_t interrupt_signals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, signal_number);
    return signals;
}

// Waits for an interrupt, removes the temporary files and ends the program by
// that signal; the lock stays held so that no new file appears meanwhile.
void take_interrupts()
{
    sigset_t signals = interrupt_signals();
    int signal_number = 0;
    while (sigwait(&signals, &signal_number) != 0) {
    }
    cleanup.mutex.lock();
    for (const std::string& path : cleanup.temporaries)
        unlink(path.c_str());
    signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
    _exit(128 + signal_number);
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

}   // namespace

void output_cleanup_install()
{
    mode_t mask = umask(0);
    umask(mask);
    cleanup.new_file_mode = 0666 & ~mask;
    sigset_t signals = interrupt_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);   // every thread started later inherits it
    std::thread(take_interrupts).detach();
}

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::open(const std::string& target, const struct stat& input, std::string* error)
{
    target_ = target;
    struct stat existing {};
    if (target == "-") {
        if (fstat(STDOUT_FILENO, &existing) == 0 && existing.st_dev == input.st_dev &&
            existing.st_ino == input.st_ino) {
            *error = "is the input file";
            return false;
        }
        descriptor_ = STDOUT_FILENO;
        return true;
    }
    if (stat(target.c_str(), &existing) == 0) {
        if (existing.st_dev == input.st_dev && existing.st_ino == input.st_ino) {
            *error = "is the input file";
            return false;
        }
        if (S_ISDIR(existing.st_mode)) {
            *error = error_text(EISDIR);
            return false;
        }
        if (!S_ISREG(existing.st_mode)) {   // a device or a pipe: no file to put in its place
            descriptor_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
            if (descriptor_ < 0) {
                *error = error_text(errno);
                return false;
            }
            own_descriptor_ = true;
            return true;
        }
    }
    std::string pattern = folder_of(target) + "/." + name_of(target) + ".XXXXXX";
    std::lock_guard<std::mutex> lock(cleanup.mutex);
    descriptor_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor_ < 0) {
        *error = error_text(errno);
        return false;
    }
    temporary_ = pattern;
    own_descriptor_ = true;
    cleanup.temporaries.insert(temporary_);
    fchmod(descriptor_, cleanup.new_file_mode);
    return true;
}

bool OutputFile::commit(std::string* error)
{
    if (own_descriptor_) {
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
    std::lock_guard<std::mutex> lock(cleanup.mutex);
    bool renamed = rename(temporary_.c_str(), target_.c_str()) == 0;
    if (!renamed) {
        *error = error_text(errno);
        unlink(temporary_.c_str());
    }
    cleanup.temporaries.erase(temporary_);
    temporary_.clear();
    return renamed;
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
