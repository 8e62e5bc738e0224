// Host file calls on Linux: opens (never waiting, or as streams), reads and
// writes, fstat, close, stat, lstat, readdir, unlink, unnamed files, fsync,
// rename, and in held folders the *at calls (openat, fstatat, fdopendir,
// readlinkat, renameat, renameat2 without replacing, unlinkat, mkdirat) and
// the folder's limits, each returning the negated errno on failure; a path
// longer than PATH_MAX is reached folder by folder; a file is known by its
// device and inode.
#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Compared with f_type in host_folder_links_name_open_files, which needs the exact file system
// type.
constexpr long proc_file_system = 0x9fa0;   // statfs type of /proc, whose links are open descriptors

// The result of a call that gives -1 with errno set on failure.
int64_t result_of(int64_t result)
{
    // errno is read here, so no other call may come between the failing call and this one: -1 with
    // errno 2 (ENOENT) gives -2.
    return result < 0 ? -errno : result;
}

void fill_info(const struct stat& status, HostFileInfo* info)
{
    // The mask keeps the nine permission bits and the setuid, setgid and sticky bits; the type
    // bits go to kind instead. A regular file's 0100644 becomes 0644.
    info->mode = static_cast<uint32_t>(status.st_mode & 07777);
    info->owner = static_cast<uint32_t>(status.st_uid);
    info->group = static_cast<uint32_t>(status.st_gid);
    info->links = static_cast<uint64_t>(status.st_nlink);
    info->size = static_cast<int64_t>(status.st_size);
    info->device = static_cast<uint64_t>(status.st_dev);
    info->inode = static_cast<uint64_t>(status.st_ino);
    // Both times are nanoseconds since the epoch, widened to 64 bits before the multiply: 2 s and
    // 5 ns give 2000000005.
    info->modified = int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
    info->status_changed = int64_t{status.st_ctim.tv_sec} * 1000000000 + status.st_ctim.tv_nsec;
    info->is_directory = S_ISDIR(status.st_mode);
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
    else if (type == S_IFLNK)
        info->kind = HostFileKind::symbolic_link;
    else
        info->kind = HostFileKind::other;
}

// A path that may be longer than one system call takes (PATH_MAX): its
// leading folders opened in steps shorter than that limit, each from the one
// before, so that the rest is a short path from the last. Short paths take
// no step.
class PathAt {
public:
    // start is borrowed and stays open. rest_ points into the caller's text, so path must outlive
    // this object.
    PathAt(int start, const char* path) : folder_(start), rest_(path)
    {
        // PATH_MAX counts the terminating zero, so a path of exactly PATH_MAX characters is
        // already too long for one call.
        while (std::strlen(rest_) >= PATH_MAX) {
            std::string_view left(rest_, PATH_MAX - 1);
            // Cutting at the last slash that fits makes each step as long as possible without
            // splitting a name.
            size_t slash = left.find_last_of('/');
            if (slash == std::string_view::npos) {
                failure_ = -ENAMETOOLONG;   // one name longer than the limit
                return;
            }
            // A slash at position 0 means the root itself; an empty step would make openat fail
            // with ENOENT.
            std::string step(left.substr(0, slash == 0 ? 1 : slash));
            // O_PATH asks for no read permission on the folder, only the right to pass through the
            // folders before it. Symbolic links are followed, as in an ordinary path lookup.
            int next = openat(folder_, step.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (next < 0) {
                failure_ = -errno;
                return;
            }
            // The previous folder is closed only now because openat started from it. On the first
            // step owned_ is still false, so the caller's start is left open.
            release();
            folder_ = next;
            owned_ = true;
            rest_ += slash + 1;
        }
    }
    ~PathAt() { release(); }
    // A copy would close the same descriptor a second time.
    PathAt(const PathAt&) = delete;
    PathAt& operator=(const PathAt&) = delete;

    int folder() const { return folder_; }
    const char* rest() const { return rest_; }
    // To be checked before folder() and rest(): after a failure they describe only the point that
    // was reached.
    int failure() const { return failure_; }   // 0, or why the folders could not be reached

private:
    void release()
    {
        if (owned_)
            close(folder_);
        owned_ = false;
    }
    int folder_;
    const char* rest_;
    bool owned_ = false;
    int failure_ = 0;
};

// openat through a path of any length, retried when a signal interrupts it.
int open_path(int start, const char* path, int flags, mode_t mode = 0)
{
    PathAt at(start, path);
    if (at.failure() != 0)
        return at.failure();
    int descriptor;
    do {
        descriptor = openat(at.folder(), at.rest(), flags, mode);
    } while (descriptor < 0 && errno == EINTR);
    // The result is computed before at's destructor closes the last step's folder, so that close
    // cannot disturb errno. The new descriptor does not depend on the folder staying open.
    return descriptor < 0 ? -errno : descriptor;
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
    // O_NONBLOCK keeps the open of a FIFO from waiting for its other end; host_file_set_blocking
    // takes the flag off afterwards. O_NOCTTY keeps a terminal from becoming the controlling one,
    // and the umask reduces 0666 for a new file.
    return open_path(AT_FDCWD, path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
}

int host_file_set_blocking(int descriptor)
{
    // F_SETFL replaces the whole set of status flags, so the present ones are read first and only
    // O_NONBLOCK is removed.
    int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return -errno;
    return 0;
}

void host_fifo_wait(const char* path)
{
    // The descriptor serves only for the wait and is closed at once. A failed open also ends the
    // wait, and the caller is not told.
    int descriptor = open(path, O_RDONLY | O_CLOEXEC);   // waits for a writer
    if (descriptor >= 0)
        close(descriptor);
}

int64_t host_file_pread(int descriptor, void* destination, int64_t count, int64_t offset)
{
    ssize_t done;
    do {
        // pread leaves the descriptor's own position alone. It may give fewer bytes than asked
        // for, and 0 at the end of the file.
        done = pread(descriptor, destination, static_cast<size_t>(count), static_cast<off_t>(offset));
    } while (done < 0 && errno == EINTR);
    return done < 0 ? -errno : done;
}

int64_t host_file_pwrite(int descriptor, const void* source, int64_t count, int64_t offset)
{
    ssize_t done;
    do {
        // The count written may be smaller than asked; the caller has to continue from offset plus
        // the result.
        done = pwrite(descriptor, source, static_cast<size_t>(count), static_cast<off_t>(offset));
    } while (done < 0 && errno == EINTR);
    return done < 0 ? -errno : done;
}

int host_file_info(int descriptor, HostFileInfo* info)
{
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        return -errno;
    fill_info(status, info);
    return 0;
}

bool host_file_size_is_contents(int descriptor)
{
    // proc, sysfs, debugfs, tracefs, securityfs, cgroup, cgroup2, configfs
    static constexpr long made_up_sizes[] = {0x9fa0,     0x62656572, 0x64626720, 0x74726163,
                                             0x73636673, 0x27e0eb,   0x63677270, 0x62656570};
    struct statfs file_system {};
    // When the type cannot be found out, the size is taken as real, as on an ordinary file system.
    if (fstatfs(descriptor, &file_system) != 0)
        return true;
    for (long type : made_up_sizes)
        if (static_cast<long>(file_system.f_type) == type)
            return false;
    return true;
}

int host_file_close(int descriptor)
{
    // Linux releases the descriptor even when close reports EINTR: no retry.
    return close(descriptor) != 0 ? -errno : 0;
}

int host_path_info(const char* path, bool follow_links, HostFileInfo* info)
{
    // The folders on the way are followed through links in either case; follow_links decides only
    // about the last name.
    PathAt at(AT_FDCWD, path);
    if (at.failure() != 0)
        return at.failure();
    struct stat status;
    if (fstatat(at.folder(), at.rest(), &status, follow_links ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return -errno;
    fill_info(status, info);
    return 0;
}

int host_folder_entries(const char* folder, std::vector<std::string>* names)
{
    // An empty name stands for the current folder, since opendir would reject it.
    DIR* listing = opendir(folder[0] != 0 ? folder : ".");
    if (listing == nullptr)
        return -errno;
    names->clear();
    while (const dirent* entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // The name is copied because the next readdir may overwrite the entry.
        names->emplace_back(entry->d_name);
    }
    closedir(listing);
    return 0;
}

bool host_same_file(const HostFileInfo& a, const HostFileInfo& b)
{
    // Device and inode both zero count as no identity, so two infos with those values never match,
    // not even an info with itself.
    return a.device == b.device && a.inode == b.inode && (a.device != 0 || a.inode != 0);
}

int host_file_unlink(const char* path)
{
    // Only the name goes: a symbolic link is removed rather than its target, and a file still open
    // keeps its contents until its last descriptor is closed.
    return unlink(path) != 0 ? -errno : 0;
}

int host_file_open_for_reading(const char* path)
{
    // Without O_NONBLOCK, opening a FIFO here waits for a writer.
    return open_path(AT_FDCWD, path, O_RDONLY | O_CLOEXEC);
}

int host_file_open_for_writing(const char* path, bool truncate)
{
    // Without O_CREAT a missing file is an error (-ENOENT) and is not made.
    return open_path(AT_FDCWD, path, O_WRONLY | O_CLOEXEC | (truncate ? O_TRUNC : 0));
}

int host_folders_make(const char* path)
{
    // Each name from the start or the last folder reached, made when
    // missing and then held, so that the path's length is no limit.
    std::string_view left = path;
    // AT_FDCWD also marks that there is nothing to close. It differs from the -1 of a failed open,
    // which is tested below.
    int folder = AT_FDCWD;
    if (!left.empty() && left[0] == '/') {
        folder = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        left.remove_prefix(1);
    }
    int failure = folder == -1 ? -errno : 0;
    while (failure == 0 && !left.empty()) {
        size_t slash = left.find('/');
        // When no slash is left, npos as the length takes the whole remainder. "a//b" gives "a",
        // an empty name that is skipped, and "b".
        std::string name(left.substr(0, slash));
        left.remove_prefix(slash == std::string_view::npos ? left.size() : slash + 1);
        if (name.empty())
            continue;
        // An existing name is no failure yet: if it is not a folder, the openat below reports that
        // through O_DIRECTORY.
        if (mkdirat(folder, name.c_str(), 0777) != 0 && errno != EEXIST) {
            failure = -errno;
            break;
        }
        int next = openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0)
            failure = -errno;
        if (folder != AT_FDCWD)
            close(folder);
        // After a failure the old folder is already closed, so the marker keeps the close after
        // the loop from closing it again.
        folder = next < 0 ? AT_FDCWD : next;
    }
    if (folder != AT_FDCWD)
        close(folder);
    return failure;
}

// O_TMPFILE in $TMPDIR (or /tmp), or a file made there and at once unlinked
// where O_TMPFILE is not supported.
int host_file_make_unnamed()
{
    const char* folder = std::getenv("TMPDIR");
    std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    // O_TMPFILE makes a file without a name, which vanishes with its last descriptor. Any failure
    // leads to the named attempt below, whose error is the one reported.
    int descriptor = open(path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor >= 0)
        return descriptor;
    std::string pattern = path + "/stl2nff-spool.XXXXXX";
    // mkostemp writes the chosen letters over the X's in place, so the later unlink finds the real
    // name in pattern.
    descriptor = mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0)
        return -errno;
    unlink(pattern.c_str());
    return descriptor;
}

int64_t host_file_read(int descriptor, void* destination, int64_t count)
{
    ssize_t done;
    do {
        // Reads from the descriptor's own position and moves it, unlike host_file_pread; 0 means
        // the end.
        done = read(descriptor, destination, static_cast<size_t>(count));
    } while (done < 0 && errno == EINTR);
    return result_of(done);
}

int64_t host_file_write(int descriptor, const void* source, int64_t count)
{
    ssize_t done;
    do {
        done = write(descriptor, source, static_cast<size_t>(count));
    } while (done < 0 && errno == EINTR);
    return result_of(done);
}

int64_t host_file_write_pieces(int descriptor, const HostPiece* pieces, int count)
{
    iovec vectors[host_most_pieces];
    // Pieces beyond host_most_pieces are left out of this call. The result counts bytes written,
    // from which the caller works out what remains.
    count = count < host_most_pieces ? count : host_most_pieces;
    // iovec has no const form; writev only reads the bytes.
    for (int i = 0; i < count; ++i)
        vectors[i] = {const_cast<void*>(pieces[i].bytes), static_cast<size_t>(pieces[i].count)};
    ssize_t done;
    do {
        done = writev(descriptor, vectors, count);
    } while (done < 0 && errno == EINTR);
    return result_of(done);
}

bool host_file_is_terminal(int descriptor)
{
    return isatty(descriptor) == 1;
}

int host_file_sync(int descriptor)
{
    // This covers the file's contents and attributes; a new or changed name needs the folder
    // synced too, through host_folder_sync_held.
    return fsync(descriptor) != 0 ? -errno : 0;
}

int host_file_rename(const char* from, const char* to)
{
    // An existing file at to is replaced in one step, and both names must lie on the same file
    // system.
    return rename(from, to) != 0 ? -errno : 0;
}

int host_file_truncate(int descriptor, int64_t size)
{
    return ftruncate(descriptor, static_cast<off_t>(size)) != 0 ? -errno : 0;
}

uint32_t host_file_user()
{
    return static_cast<uint32_t>(geteuid());
}

uint32_t host_new_file_mode()
{
    // The mask can only be read by setting it, so the second call puts it back. With a mask of 022
    // the result is 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

void host_file_set_mode(int descriptor, uint32_t mode)
{
    fchmod(descriptor, static_cast<mode_t>(mode));
}

void host_file_take_mode_and_owner(int descriptor, const HostFileInfo& old)
{
    struct stat now {};
    fstat(descriptor, &now);
    bool owner = now.st_uid == old.owner;
    bool group = now.st_gid == old.group;
    // Giving both away usually needs privilege. The second attempt passes -1 to leave the owner
    // alone, as a user may still hand a file to one of their own groups.
    if (!owner || !group) {
        if (fchown(descriptor, old.owner, old.group) == 0)
            owner = group = true;
        else if (!group && fchown(descriptor, static_cast<uid_t>(-1), old.group) == 0)
            group = true;
    }
    // The mode comes last because fchown can clear the setuid and setgid bits. Those bits are
    // carried over only if owner and group both match, so that they never act for someone else:
    // 04755 becomes 0755 otherwise.
    fchmod(descriptor, old.mode & (owner && group ? 07777 : 0777));
}

// ---- Held folders: a descriptor opened O_DIRECTORY and the *at calls ----

int host_folder_hold(const char* path)
{
    return host_folder_hold_at(AT_FDCWD, path);
}

int host_folder_hold_at(int folder, const char* path)
{
    // O_RDONLY rather than O_PATH, because host_folder_sync_held calls fsync on the held
    // descriptor, which an O_PATH one does not allow.
    return open_path(folder, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int host_folder_hold_below(int folder, const char* name)
{
    // O_NOFOLLOW makes the open fail when the last name is a symbolic link; links earlier in the
    // path are still followed.
    return open_path(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Opening "." anew, rather than duplicating the descriptor, gives the listing its own read
// position, so it starts at the first entry on each call.
int host_folder_entries_at(int folder, std::vector<std::string>* names)
{
    // readdir needs a descriptor of its own: closing the listing closes it.
    int own = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0)
        return -errno;
    DIR* listing = fdopendir(own);
    // Only a successful fdopendir takes over the descriptor, so here it is still ours to close,
    // after errno has been saved.
    if (listing == nullptr) {
        int failure = -errno;
        close(own);
        return failure;
    }
    names->clear();
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before each call because other calls in the loop may set it.
    errno = 0;
    while (const dirent* entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names->emplace_back(entry->d_name);
        errno = 0;
    }
    // Zero after a normal end. It is read before closedir can change errno; on failure names holds
    // the entries read so far.
    int failure = -errno;
    closedir(listing);
    return failure;
}

void host_folder_release(int folder)
{
    // Negative values are ignored, so the result of a failed hold may be passed here.
    if (folder >= 0)
        close(folder);
}

std::string host_name_key(const std::string& name)
{
    // Names count as different as soon as one byte differs: "A" and "a" have separate keys.
    return name;
}

int host_name_info_at(int folder, const char* name, HostFileInfo* info)
{
    struct stat status {};
    // A symbolic link is described itself, not what it points to.
    if (fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return -errno;
    fill_info(status, info);
    return 0;
}

int host_name_target_info_at(int folder, const char* name, HostFileInfo* info)
{
    struct stat status {};
    // Links are followed here, so a link whose target is missing gives -ENOENT.
    if (fstatat(folder, name, &status, 0) != 0)
        return -errno;
    fill_info(status, info);
    return 0;
}

int host_folder_info(int folder, HostFileInfo* info)
{
    return host_file_info(folder, info);
}

int host_link_target_at(int folder, const char* name, std::string* target)
{
    std::vector<char> text(PATH_MAX + 1);
    ssize_t length = readlinkat(folder, name, text.data(), text.size());
    if (length < 0)
        return -errno;
    // readlinkat cuts a long target without saying so and adds no terminating zero. The extra byte
    // of room shows it: a completely filled buffer may hold a cut text and is refused.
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
    // An error and a file system without a limit both give -1, so 0 means that no limit is known.
    long limit = fpathconf(folder, _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : 0;
}

int host_file_make_temporary_at(int folder, std::string* pattern)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    // Time, process number and address make it likely that concurrent callers start from different
    // states. Uniqueness does not rest on this but on O_EXCL below.
    uint64_t state = static_cast<uint64_t>(now) ^ (uint64_t{static_cast<uint32_t>(getpid())} << 32) ^
                     reinterpret_cast<uintptr_t>(pattern);
    // pattern must have at least six characters, or the subtraction wraps. The last six are
    // overwritten and hold the chosen name on return: for "out.XXXXXX" at is 4.
    size_t at = pattern->size() - 6;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        for (size_t i = 0; i < 6; ++i) {
            // A linear congruential step modulo 2^64. The letter comes from the high bits, since
            // the low bits of such a generator repeat after short periods.
            state = state * 6364136223846793005u + 1442695040888963407u;
            (*pattern)[at + i] = letters[(state >> 33) % 62];
        }
        int descriptor = openat(folder, pattern->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        // Only a name already taken is worth another try; success or a different error ends the
        // loop.
        if (descriptor >= 0 || errno != EEXIST)
            return static_cast<int>(result_of(descriptor));
    }
    return -EEXIST;
}

int host_file_rename_at(int folder, const char* from, const char* to)
{
    return static_cast<int>(result_of(renameat(folder, from, folder, to)));
}

int host_file_rename_new_at(int folder, const char* from, const char* to)
{
    // Checking for the name and renaming are one step in the kernel, so a file that appears at to
    // meanwhile is not overwritten but gives -EEXIST.
    if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -errno;
    // The file system lacks the flag: a hard link fails with EEXIST where a
    // name exists, and the temporary name goes once the file has its own.
    if (linkat(folder, from, folder, to, 0) != 0)
        return -errno;
    // The result is not checked: the file already has its final name, and at worst the temporary
    // one stays beside it.
    unlinkat(folder, from, 0);
    return 0;
}

int host_file_unlink_at(int folder, const char* name)
{
    // With flags 0 this removes files and links but not folders.
    return static_cast<int>(result_of(unlinkat(folder, name, 0)));
}

int host_folder_sync_held(int folder)
{
    // EINVAL comes from file systems that cannot sync a folder and EROFS from read-only ones; both
    // count as done.
    if (fsync(folder) == 0 || errno == EINVAL || errno == EROFS)
        return 0;
    return -errno;
}

int host_wait_readable(int descriptor, int milliseconds)
{
    pollfd wanted = {descriptor, POLLIN, 0};
    for (;;) {
        // A negative time waits without limit. A hang-up or an error also counts as ready, so 1
        // means that a read would not wait, not that there are bytes to read.
        int ready = poll(&wanted, 1, milliseconds);
        if (ready >= 0)
            return ready > 0 ? 1 : 0;
        // After a signal the wait begins again with the full time.
        if (errno != EINTR)
            return -errno;
    }
}
