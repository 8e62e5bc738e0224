// A folder held open: the names in it looked up, made, renamed and removed
// through its descriptor (a handle on Windows), so that they stay in that
// folder wherever it is moved meanwhile and whatever takes its old name;
// beside them, whether a standard descriptor is open and a bounded wait for
// a stream's next bytes.
// Names are UTF-8 and hold no folder separator unless said. A failure comes
// back as the negated errno number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The folder that path names, its links followed, for looking up and
// changing its names: the descriptor or a failure (-ENOTDIR for a file).
int host_folder_hold(const char* path);
// The folder that path names relative to the held folder (or from the root
// when path starts with a separator), its links followed.
int host_folder_hold_at(int folder, const char* path);
void host_folder_release(int folder);

// A name as the folder's file system compares it: as it is on POSIX, in
// capitals on Windows, whose names differ not by letter case.
std::string host_name_key(const std::string& name);

// What a name in a held folder is, a symbolic link not followed.
struct HeldNameInfo {
    enum class Kind : int32_t { regular, directory, symbolic_link, other } kind = Kind::other;
    int64_t size = 0;
    uint64_t device = 0;   // with inode: one pair, one file
    uint64_t inode = 0;
    uint64_t links = 0;   // the names the file has (hard links)
    uint32_t mode = 0;    // permission bits, where the system has them
    uint32_t owner = 0;
    uint32_t group = 0;
};
// 0 or a failure (-ENOENT for a name the folder does not hold).
int host_name_info_at(int folder, const char* name, HeldNameInfo* info);
// The same for the held folder itself.
int host_folder_info(int folder, HeldNameInfo* info);
// The text of the symbolic link name: 0 or a failure.
int host_link_target_at(int folder, const char* name, std::string* target);
// Whether the links of the held folder name open files rather than paths (/proc/self/fd).
bool host_folder_links_name_open_files(int folder);
// The longest name the held folder takes, or 0 when unknown.
size_t host_folder_longest_name(int folder);

// A new file in the held folder named by pattern, whose last six
// characters ("XXXXXX") become a name no file there has yet; pattern holds
// the name made. The descriptor (for reading and writing, mode 0600 until
// set) or a failure.
int host_file_make_temporary_at(int folder, std::string* pattern);
// Renames from over to, both in the held folder, in one step: 0 or a failure.
int host_file_rename_at(int folder, const char* from, const char* to);
// Removes the name from the held folder: 0 or a failure.
int host_file_unlink_at(int folder, const char* name);
// The held folder's entries on the disk: 0 or a failure (a file system that
// cannot flush a folder is no failure).
int host_folder_sync_held(int folder);

// Whether the descriptor is open (one of 0, 1, 2 may have been closed when
// the program started).
bool host_descriptor_open(int descriptor);
// Waits up to milliseconds for bytes (or the end) to read from descriptor:
// 1 when a read would not wait, 0 when the time ran out, or a failure.
int host_wait_readable(int descriptor, int milliseconds);
