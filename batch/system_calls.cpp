// The operating system calls of stl2nff-batch: POSIX ones on Linux, and on
// Windows the Win32 file calls behind C run-time descriptors, with the
// Windows error codes turned into the errno numbers of the same conditions.
#include "batch/system_calls.h"

#if defined(_WIN32)

// windows.h first: shellapi.h takes its types from it.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#else

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

bool same_file(const FileStatus& a, const FileStatus& b)
{
    return a.device == b.device && a.file == b.file && (a.device != 0 || a.file != 0);
}

#if !defined(_WIN32)

namespace {

constexpr long proc_file_system = 0x9fa0;   // statfs type of /proc, whose links are open descriptors

void take(const struct stat& from, FileStatus* status)
{
    if (S_ISREG(from.st_mode))
        status->kind = FileStatus::Kind::regular;
    else if (S_ISDIR(from.st_mode))
        status->kind = FileStatus::Kind::directory;
    else if (S_ISLNK(from.st_mode))
        status->kind = FileStatus::Kind::link;
    else
        status->kind = FileStatus::Kind::other;
    status->size = static_cast<uint64_t>(from.st_size);
    status->device = static_cast<uint64_t>(from.st_dev);
    status->file = static_cast<uint64_t>(from.st_ino);
    status->mode = static_cast<uint32_t>(from.st_mode & 07777);
    status->owner = static_cast<uint32_t>(from.st_uid);
    status->group = static_cast<uint32_t>(from.st_gid);
}

// strerror_r in either of its forms: the GNU one returns the text, the
// POSIX one fills the buffer and returns 0.
[[maybe_unused]] const char* error_text_of(const char* text, const char*)
{
    return text;
}

[[maybe_unused]] const char* error_text_of(int result, const char* buffer)
{
    return result == 0 ? buffer : "Unknown error";
}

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

}   // namespace

std::string name_shown(const std::string& name)
{
    return name;
}

const char name_separators[] = "/";
const int broken_pipe_signal = SIGPIPE;

int name_status(const std::string& path, FileStatus* status)
{
    struct stat found {};
    if (stat(path.c_str(), &found) != 0)
        return errno;
    take(found, status);
    return 0;
}

int link_status(const std::string& path, FileStatus* status)
{
    struct stat found {};
    if (lstat(path.c_str(), &found) != 0)
        return errno;
    take(found, status);
    return 0;
}

int descriptor_status(int descriptor, FileStatus* status)
{
    struct stat found {};
    if (fstat(descriptor, &found) != 0)
        return errno;
    take(found, status);
    return 0;
}

int open_for_reading(const std::string& path)
{
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

int open_for_writing(const std::string& path, bool truncate)
{
    return open(path.c_str(), O_WRONLY | O_CLOEXEC | (truncate ? O_TRUNC : 0));
}

int make_temporary_file(std::string* pattern)
{
    return mkostemp(pattern->data(), O_CLOEXEC);
}

// O_TMPFILE in $TMPDIR (or /tmp), or a file made there and at once unlinked
// where O_TMPFILE is not supported.
int make_unnamed_file()
{
    const char* folder = std::getenv("TMPDIR");
    std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    int descriptor = open(path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor >= 0)
        return descriptor;
    std::string pattern = path + "/stl2nff-spool.XXXXXX";
    descriptor = mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor >= 0)
        unlink(pattern.c_str());
    return descriptor;
}

int close_file(int descriptor)
{
    return close(descriptor);
}

int64_t read_some(int descriptor, void* out, size_t count)
{
    return read(descriptor, out, count);
}

int64_t read_at(int descriptor, void* out, size_t count, uint64_t offset)
{
    return pread(descriptor, out, count, static_cast<off_t>(offset));
}

int64_t write_some(int descriptor, const void* bytes, size_t count)
{
    return write(descriptor, bytes, count);
}

bool flush_to_disk(int descriptor)
{
    return fsync(descriptor) == 0;
}

int flush_folder(const std::string& folder)
{
    int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return 0;
    int error_number = 0;
    if (fsync(descriptor) != 0 && errno != EINVAL && errno != EROFS && errno != EBADF)
        error_number = errno;
    close(descriptor);
    return error_number;
}

int rename_file(const std::string& from, const std::string& to)
{
    return rename(from.c_str(), to.c_str());
}

void remove_file(const std::string& path)
{
    unlink(path.c_str());
}

int read_link(const std::string& path, std::string* target)
{
    std::vector<char> text(PATH_MAX + 1);
    ssize_t length = readlink(path.c_str(), text.data(), text.size());
    if (length < 0 || static_cast<size_t>(length) == text.size())
        return length < 0 ? errno : ENAMETOOLONG;
    target->assign(text.data(), static_cast<size_t>(length));
    return 0;
}

bool links_name_open_files(const std::string& folder)
{
    struct statfs file_system {};
    return statfs(folder.c_str(), &file_system) == 0 && file_system.f_type == proc_file_system;
}

size_t longest_name(const std::string& folder)
{
    long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : 0;
}

uint32_t new_file_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

void set_mode(int descriptor, uint32_t mode)
{
    fchmod(descriptor, static_cast<mode_t>(mode));
}

void take_mode_and_owner(int descriptor, const FileStatus& old)
{
    struct stat now {};
    fstat(descriptor, &now);
    bool owner = now.st_uid == old.owner;
    bool group = now.st_gid == old.group;
    if (!owner || !group) {
        if (fchown(descriptor, old.owner, old.group) == 0)
            owner = group = true;
        else if (!group && fchown(descriptor, static_cast<uid_t>(-1), old.group) == 0)
            group = true;
    }
    fchmod(descriptor, old.mode & (owner && group ? 07777 : 0777));
}

int reserve_space(int descriptor, uint64_t offset, uint64_t length)
{
    return posix_fallocate(descriptor, static_cast<off_t>(offset), static_cast<off_t>(length));
}

void* map_file(int descriptor, uint64_t offset, size_t size)
{
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, static_cast<off_t>(offset));
    return base == MAP_FAILED ? nullptr : base;
}

void unmap_file(void* base, size_t size)
{
    munmap(base, size);
}

int truncate_file(int descriptor, uint64_t size)
{
    return ftruncate(descriptor, static_cast<off_t>(size));
}

void* zeroed_pages(size_t size)
{
    // Mapped a huge page larger and trimmed to start at a huge page's
    // boundary, so that the system can back all of it with huge pages.
    constexpr size_t huge_page = size_t{2} << 20;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size = (size + page - 1) / page * page;
    void* mapped = mmap(nullptr, size + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    char* start = static_cast<char*>(mapped);
    char* base = start + (huge_page - reinterpret_cast<uintptr_t>(start) % huge_page) % huge_page;
    if (base > start)
        munmap(start, static_cast<size_t>(base - start));
    if (start + huge_page > base)
        munmap(base + size, static_cast<size_t>(start + huge_page - base));
#ifdef MADV_HUGEPAGE
    madvise(base, size, MADV_HUGEPAGE);
#endif
    return base;
}

void release_pages(void* base, size_t size)
{
    munmap(base, size);
}

const char* last_byte(const char* begin, char c, size_t size)
{
    return static_cast<const char*>(memrchr(begin, c, size));
}

bool is_terminal(int descriptor)
{
    return isatty(descriptor) == 1;
}

void wait_while_equal(std::atomic<uint32_t>& word, uint32_t old)
{
    word.wait(old, std::memory_order_acquire);   // a futex
}

void wake_all_waiting(std::atomic<uint32_t>& word)
{
    word.notify_all();
}

bool open_standard_descriptors()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor: this one, as the lower ones are open.
        int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened != descriptor)
            return false;
    }
    return true;
}

void ignore_file_size_signal()
{
    signal(SIGXFSZ, SIG_IGN);
}

void take_ending_signals(void (*on_ending)(int signal_number))
{
    sigset_t signals = ending_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);   // every thread started later inherits it
    std::thread([on_ending] {
        sigset_t waited = ending_signals();
        int signal_number = 0;
        while (sigwait(&waited, &signal_number) != 0) {
        }
        on_ending(signal_number);
    }).detach();
}

void end_by_signal(int signal_number)
{
    signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);   // one pending for this thread ends it here
    raise(signal_number);
    _exit(128 + signal_number);
}

std::vector<std::string> program_arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::filesystem::path path_of(const std::string& name)
{
    return std::filesystem::path(name);
}

std::string name_of_path(const std::filesystem::path& path)
{
    return path.string();
}

std::string error_code_text(const std::error_code& code)
{
    return code.message();
}

// strerror_r, not strerror: messages are made on the worker threads, and
// strerror may return a buffer shared by all of them. errno is kept.
std::string system_error_text(int error_number)
{
    int saved = errno;
    char buffer[256];
    std::string text = error_text_of(strerror_r(error_number, buffer, sizeof buffer), buffer);
    errno = saved;
    return text;
}

#else   // Windows

namespace {

// Wide names for the W calls, and UTF-8 back.
std::wstring wide(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

std::string narrow(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr, nullptr);
    return result;
}

// The errno number of the same condition as a Windows error code.
int errno_of(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CANNOT_MAKE:
    case ERROR_NETWORK_ACCESS_DENIED:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_COMMITMENT_LIMIT:
        return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
        return EOPNOTSUPP;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    case ERROR_BUSY:
        return EBUSY;
    default:
        return EIO;
    }
}

// Sets errno from the last Windows error; gives -1 for the caller to return.
int failed()
{
    errno = errno_of(GetLastError());
    return -1;
}

HANDLE handle_of(int descriptor)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

// A C run-time descriptor that owns handle, or -1 with errno set.
int descriptor_of(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE)
        return failed();
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return descriptor;
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int handle_status(HANDLE handle, FileStatus* status)
{
    *status = FileStatus{};
    DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
        if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR)
            return errno_of(GetLastError());
        status->kind = FileStatus::Kind::other;
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) {
        // Some handles a file was inherited on (Wine's standard input from a
        // file) tell their size and kind but not their identity.
        FILE_STANDARD_INFO standard{};
        if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
            return errno_of(GetLastError());
        status->kind = standard.Directory ? FileStatus::Kind::directory : FileStatus::Kind::regular;
        status->size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
        status->mode = 0666;
        return 0;
    }
    bool folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status->kind = folder ? FileStatus::Kind::directory : FileStatus::Kind::regular;
    status->size = (uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    status->device = information.dwVolumeSerialNumber;
    status->file = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    status->mode = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    return 0;
}

void (*ending_call)(int) = nullptr;

// Ctrl+C, Ctrl+Break, the console closing, the user logging off or the
// system shutting down: the temporary files go before the program does.
BOOL WINAPI console_event(DWORD event)
{
    if (ending_call == nullptr)
        return FALSE;
    ending_call(static_cast<int>(event));
    return TRUE;
}

}   // namespace

std::string name_shown(const std::string& name)
{
    std::string shown = name;
    std::replace(shown.begin(), shown.end(), '/', '\\');
    return shown;
}

const char name_separators[] = "/\\";
const int broken_pipe_signal = -1;   // no such signal: a closed pipe ends the program with status 1

int name_status(const std::string& path, FileStatus* status)
{
    // No access asked for: the status of anything, a folder or a device too.
    HANDLE handle =
        CreateFileW(wide(path).c_str(), 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return errno_of(GetLastError());
    int error_number = handle_status(handle, status);
    CloseHandle(handle);
    return error_number;
}

// Windows follows its links itself when a file is opened.
int link_status(const std::string& path, FileStatus* status)
{
    return name_status(path, status);
}

int descriptor_status(int descriptor, FileStatus* status)
{
    HANDLE handle = handle_of(descriptor);
    if (handle == INVALID_HANDLE_VALUE)
        return EBADF;
    return handle_status(handle, status);
}

int open_for_reading(const std::string& path)
{
    return descriptor_of(CreateFileW(wide(path).c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

int open_for_writing(const std::string& path, bool truncate)
{
    HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE && truncate && GetFileType(handle) == FILE_TYPE_DISK) {
        FILE_END_OF_FILE_INFO end{};
        SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end);
    }
    return descriptor_of(handle);
}

int make_temporary_file(std::string* pattern)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    uint64_t state = GetTickCount64() ^ (uint64_t{GetCurrentProcessId()} << 32) ^ reinterpret_cast<uintptr_t>(pattern);
    size_t at = pattern->size() - 6;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        for (size_t i = 0; i < 6; ++i) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            (*pattern)[at + i] = letters[(state >> 33) % 62];
        }
        // Shared for deleting: an ending program removes it while a thread still writes it.
        HANDLE handle =
            CreateFileW(wide(*pattern).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
            continue;
        return descriptor_of(handle);
    }
    errno = EEXIST;
    return -1;
}

int make_unnamed_file()
{
    wchar_t folder[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH)
        return failed();
    std::string pattern = narrow(std::wstring(folder, length)) + "stl2nff-spool.XXXXXX";
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    uint64_t state = GetTickCount64() ^ (uint64_t{GetCurrentProcessId()} << 32);
    size_t at = pattern.size() - 6;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        for (size_t i = 0; i < 6; ++i) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            pattern[at + i] = letters[(state >> 33) % 62];
        }
        // Removed by the system when its last handle closes, however the program ends.
        HANDLE handle = CreateFileW(wide(pattern).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
            continue;
        return descriptor_of(handle);
    }
    errno = EEXIST;
    return -1;
}

int close_file(int descriptor)
{
    return _close(descriptor) == 0 ? 0 : -1;
}

int64_t read_some(int descriptor, void* out, size_t count)
{
    DWORD done = 0;
    DWORD asked = static_cast<DWORD>(count < (1u << 30) ? count : (1u << 30));
    if (!ReadFile(handle_of(descriptor), out, asked, &done, nullptr)) {
        DWORD code = GetLastError();
        if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF)
            return 0;   // the writer closed the pipe: the end of the stream
        errno = errno_of(code);
        return -1;
    }
    return done;
}

int64_t read_at(int descriptor, void* out, size_t count, uint64_t offset)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    DWORD asked = static_cast<DWORD>(count < (1u << 30) ? count : (1u << 30));
    if (!ReadFile(handle_of(descriptor), out, asked, &done, &at)) {
        DWORD code = GetLastError();
        if (code == ERROR_HANDLE_EOF)
            return 0;
        errno = errno_of(code);
        return -1;
    }
    return done;
}

int64_t write_some(int descriptor, const void* bytes, size_t count)
{
    DWORD done = 0;
    DWORD asked = static_cast<DWORD>(count < (1u << 30) ? count : (1u << 30));
    if (!WriteFile(handle_of(descriptor), bytes, asked, &done, nullptr))
        return failed();
    return done;
}

bool flush_to_disk(int descriptor)
{
    if (FlushFileBuffers(handle_of(descriptor)))
        return true;
    failed();
    return false;
}

// Windows writes a folder's entries through with MOVEFILE_WRITE_THROUGH.
int flush_folder(const std::string&)
{
    return 0;
}

int rename_file(const std::string& from, const std::string& to)
{
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return failed();
}

void remove_file(const std::string& path)
{
    DeleteFileW(wide(path).c_str());
}

int read_link(const std::string&, std::string*)
{
    return EINVAL;
}

bool links_name_open_files(const std::string&)
{
    return false;
}

size_t longest_name(const std::string&)
{
    return 255;
}

uint32_t new_file_mode()
{
    return 0666;
}

// Windows files have no mode bits to give; a new file gets its folder's permissions.
void set_mode(int, uint32_t) {}

void take_mode_and_owner(int, const FileStatus&) {}

// Windows offers no reservation that makes a later store into a mapping safe
// from a full disk, so the mapped output is refused and written in order.
int reserve_space(int, uint64_t, uint64_t)
{
    return EOPNOTSUPP;
}

void* map_file(int, uint64_t, size_t)
{
    errno = ENODEV;
    return nullptr;
}

void unmap_file(void*, size_t) {}

int truncate_file(int descriptor, uint64_t size)
{
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (SetFileInformationByHandle(handle_of(descriptor), FileEndOfFileInfo, &end, sizeof end))
        return 0;
    return failed();
}

void* zeroed_pages(size_t size)
{
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void release_pages(void* base, size_t)
{
    VirtualFree(base, 0, MEM_RELEASE);
}

const char* last_byte(const char* begin, char c, size_t size)
{
    for (const char* at = begin + size; at != begin;) {
        if (*--at == c)
            return at;
    }
    return nullptr;
}

bool is_terminal(int descriptor)
{
    DWORD mode = 0;
    return GetConsoleMode(handle_of(descriptor), &mode) != 0;
}

// The system's own wait on an address: the C++ library's fallback for
// systems without a futex can miss a wake-up.
void wait_while_equal(std::atomic<uint32_t>& word, uint32_t old)
{
    WaitOnAddress(reinterpret_cast<volatile VOID*>(&word), &old, sizeof old, INFINITE);
}

void wake_all_waiting(std::atomic<uint32_t>& word)
{
    WakeByAddressAll(reinterpret_cast<PVOID>(&word));
}

bool open_standard_descriptors()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        HANDLE handle = handle_of(descriptor);
        if (handle == INVALID_HANDLE_VALUE || handle == reinterpret_cast<HANDLE>(-2) || handle == nullptr) {
            HANDLE null_device = CreateFileW(L"NUL", descriptor == 0 ? GENERIC_READ : GENERIC_WRITE, share_all, nullptr,
                                             OPEN_EXISTING, 0, nullptr);
            int opened = descriptor_of(null_device);
            if (opened < 0)
                return false;
            if (opened != descriptor) {
                bool moved = _dup2(opened, descriptor) == 0;
                _close(opened);
                if (!moved)
                    return false;
            }
        }
        _setmode(descriptor, _O_BINARY);   // the same bytes as on Linux: no CR added or taken
    }
    // The progress line is redrawn with the erase-to-end-of-line control,
    // which a console takes as a control only when asked to.
    DWORD mode = 0;
    HANDLE error_handle = handle_of(stderr_descriptor);
    if (GetConsoleMode(error_handle, &mode))
        SetConsoleMode(error_handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    return true;
}

void ignore_file_size_signal() {}

void take_ending_signals(void (*on_ending)(int signal_number))
{
    ending_call = on_ending;
    SetConsoleCtrlHandler(console_event, TRUE);
}

void end_by_signal(int signal_number)
{
    ExitProcess(signal_number == broken_pipe_signal ? 1u : static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

std::vector<std::string> program_arguments(int, char**)
{
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(narrow(words[i]));
    LocalFree(words);
    return arguments;
}

std::filesystem::path path_of(const std::string& name)
{
    return std::filesystem::path(wide(name));
}

// With "/" between the folders, as on Linux: the names -r finds read and
// name objects the same on both systems, and Windows takes "/" as well.
std::string name_of_path(const std::filesystem::path& path)
{
    return narrow(path.generic_wstring());
}

// A Windows error code (the system category) as its errno number's text.
std::string error_code_text(const std::error_code& code)
{
    if (code.category() == std::system_category())
        return system_error_text(errno_of(static_cast<DWORD>(code.value())));
    if (code.category() == std::generic_category())
        return system_error_text(code.value());
    return code.message();
}

// The texts of Linux's C library for the conditions the Windows codes map to.
std::string system_error_text(int error_number)
{
    switch (error_number) {
    case EPERM:
        return "Operation not permitted";
    case ENOENT:
        return "No such file or directory";
    case EINTR:
        return "Interrupted system call";
    case EIO:
        return "Input/output error";
    case EBADF:
        return "Bad file descriptor";
    case EAGAIN:
        return "Resource temporarily unavailable";
    case ENOMEM:
        return "Cannot allocate memory";
    case EACCES:
        return "Permission denied";
    case EBUSY:
        return "Device or resource busy";
    case EEXIST:
        return "File exists";
    case EXDEV:
        return "Invalid cross-device link";
    case ENODEV:
        return "No such device";
    case ENOTDIR:
        return "Not a directory";
    case EISDIR:
        return "Is a directory";
    case EINVAL:
        return "Invalid argument";
    case EMFILE:
        return "Too many open files";
    case EFBIG:
        return "File too large";
    case ENOSPC:
        return "No space left on device";
    case ESPIPE:
        return "Illegal seek";
    case EROFS:
        return "Read-only file system";
    case EPIPE:
        return "Broken pipe";
    case ENAMETOOLONG:
        return "File name too long";
    case ENOTEMPTY:
        return "Directory not empty";
    case ELOOP:
        return "Too many levels of symbolic links";
    case EOPNOTSUPP:
        return "Operation not supported";
    default:
        return "Unknown error " + std::to_string(error_number);
    }
}

#endif
