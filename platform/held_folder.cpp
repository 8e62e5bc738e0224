// Held folders on POSIX: a descriptor opened O_DIRECTORY, and the *at calls
// (fstatat, readlinkat, openat, renameat, unlinkat) relative to it.
#include "platform/held_folder.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace {

constexpr long proc_file_system = 0x9fa0;   // statfs type of /proc, whose links are open descriptors

// Splits st_mode in two: the type bits choose the kind, and the mask 07777 keeps the permission
// bits with set-user, set-group and sticky. A mode of 0100644 thus gives a regular file with mode
// 0644.
void take(const struct stat& from, HeldNameInfo* info)
{
    if (S_ISREG(from.st_mode))
        info->kind = HeldNameInfo::Kind::regular;
    else if (S_ISDIR(from.st_mode))
        info->kind = HeldNameInfo::Kind::directory;
    else if (S_ISLNK(from.st_mode))
        info->kind = HeldNameInfo::Kind::symbolic_link;
    else
        info->kind = HeldNameInfo::Kind::other;
    info->size = static_cast<int64_t>(from.st_size);
    info->device = static_cast<uint64_t>(from.st_dev);
    info->inode = static_cast<uint64_t>(from.st_ino);
    info->links = static_cast<uint64_t>(from.st_nlink);
    info->mode = static_cast<uint32_t>(from.st_mode & 07777);
    info->owner = static_cast<uint32_t>(from.st_uid);
    info->group = static_cast<uint32_t>(from.st_gid);
}

}   // namespace

int host_folder_hold(const char* path)
{
    // AT_FDCWD makes a relative path start at the working directory.
    return host_folder_hold_at(AT_FDCWD, path);
}

int host_folder_hold_at(int folder, const char* path)
{
    // O_DIRECTORY refuses anything but a folder with ENOTDIR, and O_CLOEXEC keeps the descriptor
    // out of programs started by exec.
    int descriptor = openat(folder, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return descriptor >= 0 ? descriptor : -errno;
}

void host_folder_release(int folder)
{
    // A negative value is a failed hold, so callers may release the result without testing it
    // first.
    if (folder >= 0)
        close(folder);
}

std::string host_name_key(const std::string& name)
{
    return name;
}

int host_name_info_at(int folder, const char* name, HeldNameInfo* info)
{
    struct stat found {};
    if (fstatat(folder, name, &found, AT_SYMLINK_NOFOLLOW) != 0)
        return -errno;
    take(found, info);
    return 0;
}

int host_folder_info(int folder, HeldNameInfo* info)
{
    struct stat found {};
    if (fstat(folder, &found) != 0)
        return -errno;
    take(found, info);
    return 0;
}

int host_link_target_at(int folder, const char* name, std::string* target)
{
    std::vector<char> text(PATH_MAX + 1);
    ssize_t length = readlinkat(folder, name, text.data(), text.size());
    if (length < 0)
        return -errno;
    // readlinkat cuts a long text short without an error and adds no terminating null. A
    // completely filled buffer may therefore hold only part of the target and counts as too long.
    if (static_cast<size_t>(length) == text.size())
        return -ENAMETOOLONG;
    target->assign(text.data(), static_cast<size_t>(length));
    return 0;
}

bool host_folder_links_name_open_files(int folder)
{
    struct statfs file_system {};
    return fstatfs(folder, &file_system) == 0 && file_system.f_type == proc_file_system;
}

size_t host_folder_longest_name(int folder)
{
    // fpathconf gives -1 both for an error and for no fixed limit; either becomes 0.
    long limit = fpathconf(folder, _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : 0;
}

int host_file_make_temporary_at(int folder, std::string* pattern)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    // The clock, process number and address only make clashes rare between callers; O_EXCL below
    // is what guarantees a new name.
    uint64_t state = static_cast<uint64_t>(now) ^ (uint64_t{static_cast<uint32_t>(getpid())} << 32) ^
                     reinterpret_cast<uintptr_t>(pattern);
    // The pattern must have at least six characters, as this unsigned subtraction would wrap round
    // otherwise.
    size_t at = pattern->size() - 6;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        for (size_t i = 0; i < 6; ++i) {
            // One step of a linear congruential generator, whose low bits repeat soonest; the
            // letter is therefore picked from the bits above the lowest 33.
            state = state * 6364136223846793005u + 1442695040888963407u;
            (*pattern)[at + i] = letters[(state >> 33) % 62];
        }
        int descriptor = openat(folder, pattern->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor >= 0)
            return descriptor;
        // Only a taken name is worth another try; other errors would meet the next name too.
        if (errno != EEXIST)
            return -errno;
    }
    return -EEXIST;
}

int host_file_rename_at(int folder, const char* from, const char* to)
{
    return renameat(folder, from, folder, to) == 0 ? 0 : -errno;
}

int host_file_unlink_at(int folder, const char* name)
{
    // With flags 0 a folder is not removed.
    return unlinkat(folder, name, 0) == 0 ? 0 : -errno;
}

int host_folder_sync_held(int folder)
{
    if (fsync(folder) == 0 || errno == EINVAL || errno == EROFS)
        return 0;
    return -errno;
}

bool host_descriptor_open(int descriptor)
{
    // F_GETFD changes nothing, and only EBADF says that the descriptor is closed.
    return fcntl(descriptor, F_GETFD) != -1 || errno != EBADF;
}

int host_wait_readable(int descriptor, int milliseconds)
{
    pollfd wanted = {descriptor, POLLIN, 0};
    for (;;) {
        int ready = poll(&wanted, 1, milliseconds);
        // poll also counts a hang-up as ready, so the end of a pipe gives 1.
        if (ready >= 0)
            return ready > 0 ? 1 : 0;
        if (errno != EINTR)
            return -errno;
    }
}
