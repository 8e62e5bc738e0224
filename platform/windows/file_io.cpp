// Host file calls on Windows: CreateFileW, ReadFile and WriteFile (at the
// file pointer, moved there when it is elsewhere, at an offset of their own,
// or in order), GetFileInformationByHandle, CloseHandle, FindFirstFileW,
// DeleteFileW, MoveFileExW and FlushFileBuffers, with UTF-8 names.
// Descriptors are small numbers standing for handles (0, 1 and 2 for the C
// run-time's standard ones), and failures are those of the one Windows error
// table (windows/host_error.h).
#include "platform/file_io.h"

#include <windows.h>

#include <io.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/host_error.h"
#include "platform/windows/host_error.h"
#include "platform/windows/wide_text.h"

namespace {

// The open handles; descriptor n stands for handles[n - first_descriptor],
// whose file pointer stands at pointers[n - first_descriptor] (-1: not known;
// own_offsets: every transfer names its offset itself).
constexpr int first_descriptor = 3;
constexpr int64_t own_offsets = -2;
struct HandleTable {
    std::mutex lock;
    std::vector<HANDLE> handles;
    std::vector<int64_t> pointers;
};
HandleTable table;

// A descriptor for handle; with follow_pointer its positioned transfers go
// through the file pointer (see seek_to), else through an offset of their own.
int descriptor_add(HANDLE handle, bool follow_pointer)
{
    std::lock_guard<std::mutex> guard(table.lock);
    int64_t pointer = follow_pointer ? 0 : own_offsets;
    for (size_t i = 0; i < table.handles.size(); ++i) {
        if (table.handles[i] == INVALID_HANDLE_VALUE) {
            table.handles[i] = handle;
            table.pointers[i] = pointer;
            return static_cast<int>(i) + first_descriptor;
        }
    }
    table.handles.push_back(handle);
    table.pointers.push_back(pointer);
    return static_cast<int>(table.handles.size()) - 1 + first_descriptor;
}

HANDLE descriptor_handle(int descriptor)
{
    if (descriptor >= 0 && descriptor < first_descriptor)
        return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    std::lock_guard<std::mutex> guard(table.lock);
    size_t index = static_cast<size_t>(descriptor - first_descriptor);
    if (descriptor < first_descriptor || index >= table.handles.size())
        return INVALID_HANDLE_VALUE;
    return table.handles[index];
}

HANDLE descriptor_release(int descriptor)
{
    std::lock_guard<std::mutex> guard(table.lock);
    size_t index = static_cast<size_t>(descriptor - first_descriptor);
    if (descriptor < first_descriptor || index >= table.handles.size())
        return INVALID_HANDLE_VALUE;
    HANDLE handle = table.handles[index];
    table.handles[index] = INVALID_HANDLE_VALUE;
    return handle;
}

int failure(DWORD error)
{
    return windows_failure(error);
}

int last_failure()
{
    return windows_last_failure();
}

// A descriptor for a handle just made, or the failure that made none.
int descriptor_made(HANDLE handle)
{
    return handle == INVALID_HANDLE_VALUE ? last_failure() : descriptor_add(handle, false);
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The largest count of one ReadFile or WriteFile call on a stream.
constexpr int64_t largest_stream_transfer = int64_t{1} << 30;

// A new file with a name no file has yet: the last six characters of
// pattern made up until the creation succeeds.
HANDLE create_new(std::string* pattern, DWORD share, DWORD flags)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    uint64_t state = GetTickCount64() ^ (uint64_t{GetCurrentProcessId()} << 32) ^ reinterpret_cast<uintptr_t>(pattern);
    size_t at = pattern->size() - 6;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        for (size_t i = 0; i < 6; ++i) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            (*pattern)[at + i] = letters[(state >> 33) % 62];
        }
        HANDLE handle = CreateFileW(wide_from_utf8(*pattern).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                    CREATE_NEW, flags, nullptr);
        if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return handle;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

int fill_info(HANDLE handle, HostFileInfo* info)
{
    *info = HostFileInfo{};
    DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_CHAR) {
        info->kind = HostFileKind::character_device;
        return 0;
    }
    if (type == FILE_TYPE_PIPE) {
        info->kind = HostFileKind::fifo;
        return 0;
    }
    if (type != FILE_TYPE_DISK) {
        DWORD error = GetLastError();
        return error != NO_ERROR ? failure(error) : 0;
    }
    BY_HANDLE_FILE_INFORMATION status;
    if (!GetFileInformationByHandle(handle, &status)) {
        // Some handles a file was inherited on (Wine's standard input from a
        // file) tell their size and kind but not their identity.
        FILE_STANDARD_INFO standard{};
        if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
            return last_failure();
        info->is_directory = standard.Directory != 0;
        info->kind = info->is_directory ? HostFileKind::directory : HostFileKind::regular;
        info->size = static_cast<int64_t>(standard.EndOfFile.QuadPart);
        info->mode = 0666;
        return 0;
    }
    info->mode = (status.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    info->size = static_cast<int64_t>((static_cast<uint64_t>(status.nFileSizeHigh) << 32) | status.nFileSizeLow);
    info->device = status.dwVolumeSerialNumber;
    info->inode = (static_cast<uint64_t>(status.nFileIndexHigh) << 32) | status.nFileIndexLow;
    info->links = status.nNumberOfLinks;
    // The change time of the file's status is in its basic information only.
    FILE_BASIC_INFO basic{};
    info->modified = static_cast<int64_t>((static_cast<uint64_t>(status.ftLastWriteTime.dwHighDateTime) << 32) |
                                          status.ftLastWriteTime.dwLowDateTime);
    info->status_changed = GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)
                               ? static_cast<int64_t>(basic.ChangeTime.QuadPart)
                               : info->modified;
    info->is_directory = (status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info->kind = info->is_directory ? HostFileKind::directory : HostFileKind::regular;
    return 0;
}

// Whether the descriptor's positioned transfers go through its file pointer:
// those of host_file_open, whose file the runtime's file layer reads and
// writes from one thread at a time. The others (the standard descriptors, the
// streams and temporary files, whose file several threads may read at once)
// name their offset in an OVERLAPPED record, which needs no pointer.
bool follows_pointer(int descriptor)
{
    std::lock_guard<std::mutex> guard(table.lock);
    size_t index = static_cast<size_t>(descriptor - first_descriptor);
    return descriptor >= first_descriptor && index < table.handles.size() && table.pointers[index] != own_offsets;
}

OVERLAPPED at_offset(int64_t offset)
{
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    return position;
}

// Moves the file pointer to the offset unless it stands there, for a
// transfer at the pointer that follows. A transfer given its offset in an
// OVERLAPPED record costs a round trip to Wine's server each (about 45 us
// against under 1 us); Windows itself takes both alike. Pipes and devices
// have no pointer: their offset is ignored, as Windows ignores it.
bool seek_to(int descriptor, HANDLE handle, int64_t offset)
{
    std::lock_guard<std::mutex> guard(table.lock);
    int64_t& pointer = table.pointers[static_cast<size_t>(descriptor - first_descriptor)];
    if (pointer == offset)
        return true;
    LARGE_INTEGER position;
    position.QuadPart = offset;
    pointer = SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) ? offset : -1;
    return pointer == offset || GetFileType(handle) != FILE_TYPE_DISK;
}

// Where a transfer from the offset left the file pointer: done bytes on, or
// not known after a failure.
void pointer_moved(int descriptor, int64_t offset, int64_t done)
{
    std::lock_guard<std::mutex> guard(table.lock);
    table.pointers[static_cast<size_t>(descriptor - first_descriptor)] = done >= 0 ? offset + done : -1;
}

// A transfer in order moves the file pointer where the table does not follow it.
void pointer_moved_elsewhere(int descriptor)
{
    if (follows_pointer(descriptor))
        pointer_moved(descriptor, 0, -1);
}

DWORD transfer_size(int64_t count)
{
    return count > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<DWORD>(count < 0 ? 0 : count);
}

}   // namespace

int host_file_open(const char* path, bool read, bool write, bool create, bool truncate)
{
    DWORD access = 0;
    if (read || !write)
        access |= GENERIC_READ;
    if (write)
        access |= GENERIC_WRITE;
    DWORD disposition = OPEN_EXISTING;
    if (create && truncate)
        disposition = CREATE_ALWAYS;
    else if (create)
        disposition = OPEN_ALWAYS;
    else if (truncate)
        disposition = TRUNCATE_EXISTING;
    // Other programs may read and write the file while it is open, but not
    // delete or rename it (that fails with a sharing violation): the file the
    // program writes stays where its name says until it is closed. Sharing
    // between the program's own records is checked by the file layer.
    HANDLE handle = CreateFileW(wide_from_utf8(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return last_failure();
    return descriptor_add(handle, true);
}

int host_file_set_blocking(int descriptor)
{
    return descriptor_handle(descriptor) == INVALID_HANDLE_VALUE ? -EBADF : 0;
}

void host_fifo_wait(const char*)
{
    // Windows has no FIFO at a path name: the hold is a Linux test's.
}

int64_t host_file_pread(int descriptor, void* destination, int64_t count, int64_t offset)
{
    HANDLE handle = descriptor_handle(descriptor);
    if (handle == INVALID_HANDLE_VALUE)
        return -EBADF;
    if (!follows_pointer(descriptor)) {
        OVERLAPPED position = at_offset(offset);
        DWORD done = 0;
        if (ReadFile(handle, destination, transfer_size(count), &done, &position))
            return done;
        DWORD error = GetLastError();
        return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE ? 0 : failure(error);
    }
    if (!seek_to(descriptor, handle, offset))
        return last_failure();
    DWORD done = 0;
    if (!ReadFile(handle, destination, transfer_size(count), &done, nullptr)) {
        DWORD error = GetLastError();
        pointer_moved(descriptor, offset, -1);
        if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE)
            return 0;
        return failure(error);
    }
    pointer_moved(descriptor, offset, done);
    return done;
}

int64_t host_file_pwrite(int descriptor, const void* source, int64_t count, int64_t offset)
{
    HANDLE handle = descriptor_handle(descriptor);
    if (handle == INVALID_HANDLE_VALUE)
        return -EBADF;
    if (!follows_pointer(descriptor)) {
        OVERLAPPED position = at_offset(offset);
        DWORD done = 0;
        return WriteFile(handle, source, transfer_size(count), &done, &position) ? done : last_failure();
    }
    if (!seek_to(descriptor, handle, offset))
        return last_failure();
    DWORD done = 0;
    if (!WriteFile(handle, source, transfer_size(count), &done, nullptr)) {
        DWORD error = GetLastError();
        pointer_moved(descriptor, offset, -1);
        return failure(error);
    }
    pointer_moved(descriptor, offset, done);
    return done;
}

int host_file_info(int descriptor, HostFileInfo* info)
{
    HANDLE handle = descriptor_handle(descriptor);
    if (handle == INVALID_HANDLE_VALUE)
        return -EBADF;
    return fill_info(handle, info);
}

// Windows has no files whose size differs from what they hold.
bool host_file_size_is_contents(int)
{
    return true;
}

int host_file_close(int descriptor)
{
    HANDLE handle = descriptor_release(descriptor);
    if (handle == INVALID_HANDLE_VALUE)
        return -EBADF;
    return CloseHandle(handle) ? 0 : last_failure();
}

int host_path_info(const char* path, bool follow_links, HostFileInfo* info)
{
    if (path[0] == '\0')
        return -ENOENT;
    // No access asked: the status of a file another program holds open, or
    // of a folder (backup semantics), can be read all the same.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle = CreateFileW(wide_from_utf8(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return last_failure();
    int result = fill_info(handle, info);
    CloseHandle(handle);
    return result;
}

int host_folder_entries(const char* folder, std::vector<std::string>* names)
{
    std::wstring pattern = wide_from_utf8(folder[0] != 0 ? folder : ".");
    if (pattern.back() != L'\\' && pattern.back() != L'/' && pattern.back() != L':')
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) {   // an empty root folder
            names->clear();
            return 0;
        }
        return failure(error);
    }
    names->clear();
    do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        names->push_back(utf8_from_wide(name));
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return 0;
}

bool host_same_file(const HostFileInfo& a, const HostFileInfo& b)
{
    // Only files on a disk carry a volume serial number and a file index;
    // devices and pipes have neither, so they are never the same file here.
    bool a_on_disk = a.kind == HostFileKind::regular || a.kind == HostFileKind::directory;
    bool b_on_disk = b.kind == HostFileKind::regular || b.kind == HostFileKind::directory;
    bool identified = a.device != 0 || a.inode != 0;
    return a_on_disk && b_on_disk && identified && a.device == b.device && a.inode == b.inode;
}

int host_folders_make(const char* path)
{
    std::error_code failure;
    std::filesystem::create_directories(std::filesystem::path(wide_from_utf8(path)), failure);
    if (!failure)
        return 0;
    if (failure.category() == std::system_category())
        return windows_failure(static_cast<DWORD>(failure.value()));
    return host_failure(failure.value());
}

int host_file_unlink(const char* path)
{
    return DeleteFileW(wide_from_utf8(path).c_str()) ? 0 : last_failure();
}

int host_file_open_for_reading(const char* path)
{
    return descriptor_made(CreateFileW(wide_from_utf8(path).c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

int host_file_open_for_writing(const char* path, bool truncate)
{
    HANDLE handle = CreateFileW(wide_from_utf8(path).c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE && truncate && GetFileType(handle) == FILE_TYPE_DISK) {
        FILE_END_OF_FILE_INFO end{};
        SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end);
    }
    return descriptor_made(handle);
}

int host_file_make_unnamed()
{
    wchar_t folder[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH)
        return last_failure();
    std::string pattern = utf8_from_wide(folder, length) + "stl2nff-spool.XXXXXX";
    // Removed by the system when its last handle closes, however the program ends.
    return descriptor_made(
        create_new(&pattern, FILE_SHARE_DELETE, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE));
}

int64_t host_file_read(int descriptor, void* destination, int64_t count)
{
    pointer_moved_elsewhere(descriptor);
    DWORD done = 0;
    DWORD asked = static_cast<DWORD>(count < largest_stream_transfer ? count : largest_stream_transfer);
    if (!ReadFile(descriptor_handle(descriptor), destination, asked, &done, nullptr)) {
        DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF)
            return 0;   // the writer closed the pipe: the end of the stream
        return failure(error);
    }
    return done;
}

int64_t host_file_write(int descriptor, const void* source, int64_t count)
{
    pointer_moved_elsewhere(descriptor);
    DWORD done = 0;
    DWORD asked = static_cast<DWORD>(count < largest_stream_transfer ? count : largest_stream_transfer);
    if (!WriteFile(descriptor_handle(descriptor), source, asked, &done, nullptr))
        return last_failure();
    return done;
}

// Windows gathers only unbuffered writes of whole pages: the pieces are
// written one call each, stopping at a short write or a failure after the
// first piece.
int64_t host_file_write_pieces(int descriptor, const HostPiece* pieces, int count)
{
    int64_t written = 0;
    for (int i = 0; i < count && i < host_most_pieces; ++i) {
        int64_t done = host_file_write(descriptor, pieces[i].bytes, pieces[i].count);
        if (done < 0)
            return written > 0 ? written : done;
        written += done;
        if (done < pieces[i].count)
            break;
    }
    return written;
}

bool host_file_is_terminal(int descriptor)
{
    DWORD mode = 0;
    return GetConsoleMode(descriptor_handle(descriptor), &mode) != 0;
}

int host_file_sync(int descriptor)
{
    return FlushFileBuffers(descriptor_handle(descriptor)) ? 0 : last_failure();
}

int host_file_rename(const char* from, const char* to)
{
    if (MoveFileExW(wide_from_utf8(from).c_str(), wide_from_utf8(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return last_failure();
}

int host_file_truncate(int descriptor, int64_t size)
{
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (SetFileInformationByHandle(descriptor_handle(descriptor), FileEndOfFileInfo, &end, sizeof end))
        return 0;
    return last_failure();
}

// Windows checks accesses by security identifiers, which have no number.
uint32_t host_file_user()
{
    return 0;
}

uint32_t host_new_file_mode()
{
    return 0666;
}

// Windows files have no mode bits to give; a new file gets its folder's permissions.
void host_file_set_mode(int, uint32_t) {}

void host_file_take_mode_and_owner(int, const HostFileInfo&) {}

// ---- Held folders: a handle that does not share the right to delete, so
// that the folder can be neither renamed nor removed while it is held, and
// the folder's path, under which its names are reached ----

namespace {

struct HeldFolders {
    std::mutex lock;
    std::map<int, std::string> paths;   // a held folder's descriptor: its path, ending in a separator
};
HeldFolders held;

bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

// The path of name in the held folder ("" for no such folder).
std::string path_in(int folder, const std::string& name)
{
    std::lock_guard<std::mutex> guard(held.lock);
    auto found = held.paths.find(folder);
    return found == held.paths.end() ? std::string() : found->second + name;
}

// Holds the folder at path; a junction or folder link there is held only when
// links are followed (else ELOOP, as an open without following links gives).
int hold(const std::string& path, bool follow_links = true)
{
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle = CreateFileW(wide_from_utf8(path.empty() ? "." : path).c_str(), FILE_LIST_DIRECTORY,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return last_failure();
    FILE_BASIC_INFO basic{};
    if (!follow_links && GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        CloseHandle(handle);
        return host_failure(ELOOP);
    }
    HostFileInfo info;
    if (fill_info(handle, &info) != 0 || info.kind != HostFileKind::directory) {
        CloseHandle(handle);
        return host_failure(ENOTDIR);
    }
    int descriptor = descriptor_add(handle, false);
    std::string kept = path.empty() ? "." : path;
    if (!is_separator(kept.back()))
        kept += '\\';
    std::lock_guard<std::mutex> guard(held.lock);
    held.paths[descriptor] = kept;
    return descriptor;
}

}   // namespace

int host_folder_hold(const char* path)
{
    return hold(path);
}

int host_folder_hold_below(int folder, const char* name)
{
    std::string inside = path_in(folder, name);
    return inside.empty() ? host_failure(EBADF) : hold(inside, false);
}

int host_folder_entries_at(int folder, std::vector<std::string>* names)
{
    std::string inside = path_in(folder, "");
    return inside.empty() ? host_failure(EBADF) : host_folder_entries(inside.c_str(), names);
}

int host_name_target_info_at(int folder, const char* name, HostFileInfo* info)
{
    std::string path = path_in(folder, name);
    return path.empty() ? host_failure(EBADF) : host_path_info(path.c_str(), true, info);
}

int host_folder_hold_at(int folder, const char* path)
{
    std::string name = path;
    bool absolute = (!name.empty() && is_separator(name[0])) || (name.size() >= 2 && name[1] == ':');
    if (absolute)
        return hold(name);
    std::string inside = path_in(folder, name);
    return inside.empty() ? host_failure(EBADF) : hold(inside);
}

void host_folder_release(int folder)
{
    {
        std::lock_guard<std::mutex> guard(held.lock);
        if (held.paths.erase(folder) == 0)
            return;
    }
    CloseHandle(descriptor_release(folder));
}

std::string host_name_key(const std::string& name)
{
    std::wstring text = wide_from_utf8(name);
    if (!text.empty())
        CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return utf8_from_wide(text);
}

int host_name_info_at(int folder, const char* name, HostFileInfo* info)
{
    std::string path = path_in(folder, name);
    // Reparse points are followed: Windows follows them for the rename too.
    return path.empty() ? host_failure(EBADF) : host_path_info(path.c_str(), true, info);
}

int host_folder_info(int folder, HostFileInfo* info)
{
    return host_file_info(folder, info);
}

int host_link_target_at(int, const char*, std::string*)
{
    return host_failure(EINVAL);
}

bool host_folder_links_name_open_files(int)
{
    return false;
}

size_t host_folder_longest_name(int)
{
    return 255;
}

int host_file_make_temporary_at(int folder, std::string* pattern)
{
    std::string inside = path_in(folder, "");
    if (inside.empty())
        return host_failure(EBADF);
    std::string path = inside + *pattern;
    // Shared for deleting: an ending program removes it while a thread still writes it.
    int descriptor = descriptor_made(create_new(&path, FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_ATTRIBUTE_NORMAL));
    *pattern = path.substr(inside.size());
    return descriptor;
}

int host_file_rename_at(int folder, const char* from, const char* to)
{
    return host_file_rename(path_in(folder, from).c_str(), path_in(folder, to).c_str());
}

int host_file_rename_new_at(int folder, const char* from, const char* to)
{
    // Without MOVEFILE_REPLACE_EXISTING an existing name fails the move.
    if (MoveFileExW(wide_from_utf8(path_in(folder, from)).c_str(), wide_from_utf8(path_in(folder, to)).c_str(),
                    MOVEFILE_WRITE_THROUGH))
        return 0;
    return last_failure();
}

int host_file_unlink_at(int folder, const char* name)
{
    return host_file_unlink(path_in(folder, name).c_str());
}

// Windows writes a folder's entries through with MOVEFILE_WRITE_THROUGH.
int host_folder_sync_held(int)
{
    return 0;
}

int host_wait_readable(int descriptor, int milliseconds)
{
    HANDLE handle = descriptor_handle(descriptor);
    if (GetFileType(handle) != FILE_TYPE_PIPE)
        return 1;   // a file or a device: a read does not wait for long
    for (ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);;) {
        DWORD available = 0;
        if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0)
            return 1;   // bytes to read, or the writer has gone: the read gives the end
        if (GetTickCount64() >= end)
            return 0;
        Sleep(1);
    }
}
