// Host file calls on Linux: open (never waiting), pread, pwrite, fstat, close, stat, lstat,
// opendir/readdir and unlink, each returning -errno on failure; a file is
// known by its device and inode.
#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Wraps the POSIX file calls so that a failure comes back as a negative errno value. A descriptor
// from host_file_open starts out non-blocking, host_file_set_blocking makes it wait, and the
// positioned reads and writes neither use nor move its file offset. fill_info gives fstat, stat
// and lstat results the same form, so host_same_file can compare an open descriptor with a path.
void fill_info(const struct stat& status, HostFileInfo* info)
{
    info->size = static_cast<int64_t>(status.st_size);
    info->device = static_cast<uint64_t>(status.st_dev);
    info->inode = static_cast<uint64_t>(status.st_ino);
    info->is_directory = S_ISDIR(status.st_mode);
    // The type bits are one code, not separate flags, so the whole masked value is compared. A
    // symbolic link seen through lstat ends up as other.
    mode_t type = status.st_mode & S_IFMT;
    if (type == S_IFREG)
        info->kind = HostFileKind::regular;
    else if (type == S_IFDIR)
        info->kind = HostFileKind::directory;
    else if (type == S_IFCHR)
        info->kind = HostFileKind::character_device;
    else if (type == S_IFBLK)
        info->kind = HostFileKind::block_device;
    else if (type == S_IFIFO)
        info->kind = HostFileKind::fifo;
    else if (type == S_IFSOCK)
        info->kind = HostFileKind::socket;
    else
        info->kind = HostFileKind::other;
}

}   // namespace

int host_file_open(const char* path, bool read, bool write, bool create, bool truncate)
{
    int flags = O_RDONLY;
    if (read && write)
        flags = O_RDWR;
    else if (write)
        flags = O_WRONLY;
    if (create)
        flags |= O_CREAT;
    if (truncate)
        flags |= O_TRUNC;
    int descriptor;
    do {
        // O_CLOEXEC keeps the descriptor from leaking into programs started by exec. An open
        // interrupted by a signal is simply tried again.
        descriptor = open(path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    } while (descriptor < 0 && errno == EINTR);
    // Descriptor 0 is a valid result, so only a negative value means failure.
    return descriptor < 0 ? -errno : descriptor;
}

int host_file_set_blocking(int descriptor)
{
    // F_SETFL replaces the status flags as a whole, so they are read first and only O_NONBLOCK is
    // taken out.
    int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return -errno;
    return 0;
}

void host_fifo_wait(const char* path)
{
    int descriptor = open(path, O_RDONLY | O_CLOEXEC);   // waits for a writer
    if (descriptor >= 0)
        close(descriptor);
}

int64_t host_file_pread(int descriptor, void* destination, int64_t count, int64_t offset)
{
    ssize_t done;
    do {
        done = pread(descriptor, destination, static_cast<size_t>(count), static_cast<off_t>(offset));
    } while (done < 0 && errno == EINTR);
    // A short count is passed on as it is, and 0 means end of file; a caller that needs every byte
    // has to go on from the advanced offset.
    return done < 0 ? -errno : done;
}

int64_t host_file_pwrite(int descriptor, const void* source, int64_t count, int64_t offset)
{
    ssize_t done;
    do {
        done = pwrite(descriptor, source, static_cast<size_t>(count), static_cast<off_t>(offset));
    } while (done < 0 && errno == EINTR);
    return done < 0 ? -errno : done;
}

int host_file_info(int descriptor, HostFileInfo* info)
{
    struct stat status;
    // On failure info is left untouched.
    if (fstat(descriptor, &status) != 0)
        return -errno;
    fill_info(status, info);
    return 0;
}

int host_file_close(int descriptor)
{
    // Linux releases the descriptor even when close reports EINTR: no retry.
    return close(descriptor) != 0 ? -errno : 0;
}

int host_path_info(const char* path, bool follow_links, HostFileInfo* info)
{
    struct stat status;
    // For a link whose target is gone, stat fails while lstat still describes the link itself.
    int result = follow_links ? stat(path, &status) : lstat(path, &status);
    if (result != 0)
        return -errno;
    fill_info(status, info);
    return 0;
}

int host_folder_entries(const char* folder, std::vector<std::string>* names)
{
    // opendir fails on an empty path, hence the "." in its place.
    DIR* listing = opendir(folder[0] != 0 ? folder : ".");
    if (listing == nullptr)
        return -errno;
    // Clearing comes after the folder has opened, so a failed open leaves the caller's list as it
    // was.
    names->clear();
    while (const dirent* entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // The name is copied because a later readdir may overwrite the entry.
        names->emplace_back(entry->d_name);
    }
    closedir(listing);
    return 0;
}

bool host_same_file(const HostFileInfo& a, const HostFileInfo& b)
{
    // Inode numbers are unique only within one device, so both must match.
    return a.device == b.device && a.inode == b.inode;
}

int host_file_unlink(const char* path)
{
    // Only the name goes at once; the data stays while another hard link or an open descriptor
    // refers to it.
    return unlink(path) != 0 ? -errno : 0;
}
