// The operating system as stl2nff-batch sees it, in one place: files by
// descriptor (opened, read at offsets, written, flushed, mapped), the status
// of names and descriptors, temporary files and renames, the terminal, the
// ending signals, the start-up state and the program's arguments. Names are
// UTF-8. A failure gives an errno number (in errno, or returned), and
// system_error_text gives the same text for it on every system.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

constexpr int stdin_descriptor = 0;
constexpr int stdout_descriptor = 1;
constexpr int stderr_descriptor = 2;

// The characters that end a folder's part of a name.
extern const char name_separators[];

// A name the program made with "/" between its folders (a file -r found, its
// output), as messages show it: as it is, or on Windows with "\\".
std::string name_shown(const std::string& name);

// What a name or a descriptor leads to.
struct FileStatus {
    enum class Kind : int32_t { regular, directory, link, other } kind = Kind::other;
    uint64_t size = 0;
    uint64_t device = 0;   // with file: one pair, one file
    uint64_t file = 0;
    uint32_t mode = 0;   // permission bits, where the system has them
    uint32_t owner = 0;
    uint32_t group = 0;
};

// Whether two statuses are of the same file.
bool same_file(const FileStatus& a, const FileStatus& b);
// 0 or the errno number: the status of what a name leads to, its links followed.
int name_status(const std::string& path, FileStatus* status);
// The same for the name itself: a symbolic link is a link.
int link_status(const std::string& path, FileStatus* status);
int descriptor_status(int descriptor, FileStatus* status);

// A descriptor, or -1 with errno set.
int open_for_reading(const std::string& path);
// An existing file for writing, cut to nothing when truncate is set.
int open_for_writing(const std::string& path, bool truncate);
// A new file named by pattern, whose last six characters ("XXXXXX") become
// a name no file has yet; pattern holds the name made.
int make_temporary_file(std::string* pattern);
// A file without a name in the temporary folder, for reading and writing.
int make_unnamed_file();
// 0, or -1 with errno set.
int close_file(int descriptor);

// Bytes read (0 at the end) or written, or -1 with errno set.
int64_t read_some(int descriptor, void* out, size_t count);
int64_t read_at(int descriptor, void* out, size_t count, uint64_t offset);
int64_t write_some(int descriptor, const void* bytes, size_t count);

// The data of a file on the disk; false with errno set.
bool flush_to_disk(int descriptor);
// A folder's entries on the disk; 0 or the errno number (file systems that
// cannot flush a folder are no failure).
int flush_folder(const std::string& folder);
// Renames from over to in one step; 0, or -1 with errno set.
int rename_file(const std::string& from, const std::string& to);
void remove_file(const std::string& path);

// The target of a symbolic link; 0 or the errno number.
int read_link(const std::string& path, std::string* target);
// Whether the links in a folder name open files rather than paths (/proc).
bool links_name_open_files(const std::string& folder);
// The longest name the folder takes, or 0 when unknown.
size_t longest_name(const std::string& folder);

// The mode bits a new file gets in this process.
uint32_t new_file_mode();
void set_mode(int descriptor, uint32_t mode);
// The new file gets the old one's owner and group where the process may set
// them, and its permission bits (set-user and set-group bits only with both).
void take_mode_and_owner(int descriptor, const FileStatus& old);

// Disk space for bytes [offset, offset + length); 0 or the errno number.
int reserve_space(int descriptor, uint64_t offset, uint64_t length);
// size bytes of the file at offset mapped for reading and writing, shared
// with the file; nullptr with errno set.
void* map_file(int descriptor, uint64_t offset, size_t size);
void unmap_file(void* base, size_t size);
// 0, or -1 with errno set.
int truncate_file(int descriptor, uint64_t size);
// Zeroed memory, starting at a huge page's boundary and on huge pages where
// the system grants them; nullptr when there is none.
void* zeroed_pages(size_t size);
void release_pages(void* base, size_t size);

// The last byte equal to c among the size bytes at begin, or nullptr.
const char* last_byte(const char* begin, char c, size_t size);

bool is_terminal(int descriptor);

// Waits until word no longer holds old or a wake-up comes (it may also end
// early: the caller looks again), on the system's own wait so that no
// wake-up is lost; and wakes every thread that waits on word.
void wait_while_equal(std::atomic<uint32_t>& word, uint32_t old);
void wake_all_waiting(std::atomic<uint32_t>& word);

// Opens each of the standard descriptors that is closed on the null device,
// so that no file the program opens takes its place (and receives its
// messages), and makes standard input and output carry bytes as they are.
// False when the null device cannot be opened.
bool open_standard_descriptors();
// A write past the file size limit fails with "File too large" instead of
// ending the program.
void ignore_file_size_signal();

// The signal that a write to a closed pipe stands for.
extern const int broken_pipe_signal;
// Takes every request to end the program (the signals whose default action
// ends it, but for the program's own faults; Ctrl+C, Ctrl+Break and the
// console closing) on a thread of its own, which calls on_ending with it.
// Call before any other thread starts.
void take_ending_signals(void (*on_ending)(int signal_number));
// Ends the program as signal_number would have.
[[noreturn]] void end_by_signal(int signal_number);

// The program's arguments as UTF-8, without the program's name.
std::vector<std::string> program_arguments(int argc, char** argv);
// A UTF-8 name as a path, and back.
std::filesystem::path path_of(const std::string& name);
std::string name_of_path(const std::filesystem::path& path);

// The text of an errno number, as the messages show it.
std::string system_error_text(int error_number);
// The same for an error of the C++ library.
std::string error_code_text(const std::error_code& code);
