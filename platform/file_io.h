// Host file calls for the OS file layer: open, positioned read and write,
// file status, close, name look-ups, folder listing, the identity of a file
// and deletion. Each is one POSIX call (or one walk of a folder); failures come
// back as the negated errno, never through a global.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The kind of file a name or descriptor stands for.
enum class HostFileKind { regular, directory, character_device, block_device, fifo, socket, other };

// What fstat, stat and lstat say about a file, as far as the file layer asks.
struct HostFileInfo {
    int64_t size;
    uint64_t device;
    uint64_t inode;
    bool is_directory;
    HostFileKind kind;
};

// Opens path for reading, writing or both (neither opens it read-only);
// create adds O_CREAT with mode 0666 (the umask applies), truncate O_TRUNC.
// The open never waits: it is made with O_NONBLOCK (a FIFO without a reader
// fails with ENXIO instead of waiting for one) and O_NOCTTY. Returns the
// descriptor or -errno.
int host_file_open(const char* path, bool read, bool write, bool create, bool truncate);

// Clears O_NONBLOCK again, so that reads and writes wait as usual: 0 or -errno.
int host_file_set_blocking(int descriptor);

// Opens the FIFO at path for reading, which blocks until another process
// opens it for writing, and closes it again: the hold of the window tests'
// open hook. Returns at once when path cannot be opened.
void host_fifo_wait(const char* path);

// One pread or pwrite at offset (retried only when a signal interrupts it
// before any byte moved). Returns the bytes moved or -errno.
int64_t host_file_pread(int descriptor, void* destination, int64_t count, int64_t offset);
int64_t host_file_pwrite(int descriptor, const void* source, int64_t count, int64_t offset);

// fstat of an open descriptor: 0 or -errno.
int host_file_info(int descriptor, HostFileInfo* info);

// Closes the descriptor: 0 or -errno.
int host_file_close(int descriptor);

// stat (follow_links) or lstat of a path: 0 or -errno.
int host_path_info(const char* path, bool follow_links, HostFileInfo* info);

// True when two infos describe the same file, whichever names led to it (a
// name in another letter case, a path through "..", a symbolic or hard link).
bool host_same_file(const HostFileInfo& a, const HostFileInfo& b);

// The entry names of a folder ("" is the working directory), "." and ".."
// left out. Returns 0 or -errno.
int host_folder_entries(const char* folder, std::vector<std::string>* names);

// Removes a file name: 0 or -errno.
int host_file_unlink(const char* path);
