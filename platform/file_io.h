// Host file calls: open, sequential and positioned reads and writes, file
// status and identity, close, name look-ups, folder listing, deletion,
// unnamed files, flushes to the disk and renames, mode bits and owners; and
// folders held open, in which temporary files are made, links read, names
// renamed and removed and the folder flushed. Names are UTF-8 on every system. Each is one
// system call (or a short run of them); a failure comes back as a negative
// result (platform/host_error.h), never through a global.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The kind of file a name or descriptor stands for.
enum class HostFileKind { regular, directory, character_device, block_device, fifo, socket, symbolic_link, other };

// What fstat, stat and lstat say about a file.
struct HostFileInfo {
    int64_t size = 0;
    uint64_t device = 0;   // with inode: one pair, one file
    uint64_t inode = 0;
    bool is_directory = false;
    HostFileKind kind = HostFileKind::other;
    uint32_t mode = 0;   // permission bits, where the system has them
    uint32_t owner = 0;
    uint32_t group = 0;
    uint64_t links = 1;   // the names the file has (hard links), where the system tells
    // When the file's bytes and its status last changed, in the system's own
    // steps (nanoseconds on POSIX, 100 ns on Windows); compared only with
    // each other, to see a file changed while it was open.
    int64_t modified = 0;
    int64_t status_changed = 0;
};

// The standard descriptors.
constexpr int host_standard_input = 0;
constexpr int host_standard_output = 1;
constexpr int host_standard_error = 2;

// Opens path for reading, writing or both (neither opens it read-only);
// create adds O_CREAT with mode 0666 (the umask applies), truncate O_TRUNC.
// The open never waits: it is made with O_NONBLOCK (a FIFO without a reader
// fails with ENXIO instead of waiting for one) and O_NOCTTY. Returns the
// descriptor or a failure.
int host_file_open(const char* path, bool read, bool write, bool create, bool truncate);

// Clears O_NONBLOCK again, so that reads and writes wait as usual: 0 or a failure.
int host_file_set_blocking(int descriptor);

// Paths may be longer than the system's limit for one call (PATH_MAX on
// Linux): such a path is reached in steps, each shorter than it.

// Opens path for reading, or an existing file for writing (emptied when
// truncate is set), as a stream: a FIFO waits for its other end, and reads
// and writes wait as usual. Returns the descriptor or a failure.
int host_file_open_for_reading(const char* path);
int host_file_open_for_writing(const char* path, bool truncate);

// A file without a name in the temporary folder ($TMPDIR, else /tmp), for
// reading and writing, gone when closed: the descriptor or a failure.
int host_file_make_unnamed();

// Opens the FIFO at path for reading, which blocks until another process
// opens it for writing, and closes it again: the hold of the window tests'
// open hook. Returns at once when path cannot be opened.
void host_fifo_wait(const char* path);

// One pread or pwrite at offset (retried only when a signal interrupts it
// before any byte moved). Returns the bytes moved or a failure. Several
// threads may read one descriptor at once, but for those of host_file_open,
// which on Windows go through the file pointer (moved only when it stands
// elsewhere, far cheaper under Wine): one thread at a time each, as the
// runtime's file layer uses them.
int64_t host_file_pread(int descriptor, void* destination, int64_t count, int64_t offset);
int64_t host_file_pwrite(int descriptor, const void* source, int64_t count, int64_t offset);

// One read or write at the descriptor's own position (retried as above):
// the bytes moved (0 at the end of the input) or a failure.
int64_t host_file_read(int descriptor, void* destination, int64_t count);
int64_t host_file_write(int descriptor, const void* source, int64_t count);

// Pieces of memory written in order by one call.
struct HostPiece {
    const void* bytes;
    int64_t count;
};
constexpr int host_most_pieces = 64;   // pieces one call takes at most
// Writes the first count pieces (at most host_most_pieces) in order at the
// descriptor's own position, with one system call where the system has one:
// the bytes written, which may stop short anywhere, or a failure.
int64_t host_file_write_pieces(int descriptor, const HostPiece* pieces, int count);

// Whether the descriptor is a terminal (a console on Windows).
bool host_file_is_terminal(int descriptor);

// The file's data on the disk: 0 or a failure.
int host_file_sync(int descriptor);

// Renames from over to in one step: 0 or a failure.
int host_file_rename(const char* from, const char* to);

// Sets the file's size: 0 or a failure.
int host_file_truncate(int descriptor, int64_t size);

// The user whose rights the process's file accesses are checked by (0 where
// the system has no such number).
uint32_t host_file_user();

// The permission bits a new file gets in this process.
uint32_t host_new_file_mode();
// Sets the file's permission bits (nothing where the system has none).
void host_file_set_mode(int descriptor, uint32_t mode);
// The file gets the owner and group of old where the process may set them,
// and its permission bits (set-user and set-group bits only with both).
void host_file_take_mode_and_owner(int descriptor, const HostFileInfo& old);

// Whether a regular file's size says how many bytes it holds: false for
// the files of /proc, /sys and the like, whose size is 0 or a page whatever
// they hold.
bool host_file_size_is_contents(int descriptor);

// fstat of an open descriptor: 0 or a failure.
int host_file_info(int descriptor, HostFileInfo* info);

// Closes the descriptor: 0 or a failure.
int host_file_close(int descriptor);

// stat (follow_links) or lstat of a path: 0 or a failure.
int host_path_info(const char* path, bool follow_links, HostFileInfo* info);

// True when two infos describe the same file, whichever names led to it (a
// name in another letter case, a path through "..", a symbolic or hard link);
// never for infos without an identity.
bool host_same_file(const HostFileInfo& a, const HostFileInfo& b);

// The entry names of a folder ("" is the working directory), "." and ".."
// left out. Returns 0 or a failure.
int host_folder_entries(const char* folder, std::vector<std::string>* names);

// Makes the folder path and those on the way to it where missing, as
// "mkdir -p" does (links to folders on the way are followed): 0 or a failure.
int host_folders_make(const char* path);

// Removes a file name: 0 or a failure.
int host_file_unlink(const char* path);

// ---- Held folders ----
// A folder held open by a descriptor (on Windows a handle that does not share
// the right to delete, so that the folder stays where it is): the names in
// it looked up, made, renamed and removed through it, so that they stay in
// that folder wherever it is moved meanwhile and whatever takes its old name.
// Names hold no folder separator unless said.

// The folder that path names, its links followed: the descriptor or a
// failure (ENOTDIR for a file).
int host_folder_hold(const char* path);
// The folder that path names relative to the held folder (from the root when
// it starts with a separator), its links followed.
int host_folder_hold_at(int folder, const char* path);
// The folder name in the held folder, held in turn, only when it is no
// symbolic link: the descriptor or a failure (ELOOP or ENOTDIR for a link).
int host_folder_hold_below(int folder, const char* name);
void host_folder_release(int folder);
// The entry names of the held folder, "." and ".." left out: 0 or a failure.
int host_folder_entries_at(int folder, std::vector<std::string>* names);
// A name as the folder's file system compares it: as it is on Linux, in
// capitals on Windows, whose names differ not by letter case.
std::string host_name_key(const std::string& name);
// lstat of a name in the held folder (a symbolic link not followed), or
// fstat of the held folder itself: 0 or a failure (ENOENT for a name the
// folder does not hold).
int host_name_info_at(int folder, const char* name, HostFileInfo* info);
int host_folder_info(int folder, HostFileInfo* info);
// stat of a name in the held folder, its links followed: 0 or a failure.
int host_name_target_info_at(int folder, const char* name, HostFileInfo* info);
// The text of the symbolic link name in the held folder: 0 or a failure.
int host_link_target_at(int folder, const char* name, std::string* target);
// Whether the links of the held folder name open files (/proc/self/fd).
bool host_folder_links_name_open_files(int folder);
// The longest name the held folder takes, or 0 when unknown.
size_t host_folder_longest_name(int folder);
// A new file in the held folder named by pattern, whose last six characters
// ("XXXXXX") become a name no file there has yet; pattern holds the name
// made. The descriptor (for reading and writing, mode 0600 until set) or a
// failure.
int host_file_make_temporary_at(int folder, std::string* pattern);
// Renames from over to, both in the held folder, in one step: 0 or a failure.
int host_file_rename_at(int folder, const char* from, const char* to);
// Renames from to to, both in the held folder, only while no file has the
// name to: 0, a failure of EEXIST when one has it, or another failure. A
// file system that cannot rename so gets a second name made only where
// none exists, and then loses the first.
int host_file_rename_new_at(int folder, const char* from, const char* to);
// Removes the name from the held folder: 0 or a failure.
int host_file_unlink_at(int folder, const char* name);
// The held folder's entries on the disk: 0 or a failure (a file system that
// cannot flush a folder is no failure).
int host_folder_sync_held(int folder);

// Waits up to milliseconds for bytes (or the end) to read from descriptor:
// 1 when a read would not wait, 0 when the time ran out, or a failure.
int host_wait_readable(int descriptor, int milliseconds);
