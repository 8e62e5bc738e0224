// Host file calls on Windows: CreateFileW, ReadFile and WriteFile at an
// offset (the file pointer moved there when it is elsewhere),
// GetFileInformationByHandle, CloseHandle, FindFirstFileW and DeleteFileW, with names converted from the program's
// Windows-1252 bytes. Descriptors are small numbers standing for handles, and failures come back as the negated errno
// that matches the Windows error, so the file layer reads them as it reads the Linux ones.
#include "platform/file_io.h"

#include <windows.h>

#include <cerrno>
#include <mutex>

#include "platform/windows/wide_text.h"

namespace {

// The open handles; descriptor n stands for handles[n - first_descriptor],
// whose file pointer stands at pointers[n - first_descriptor] (-1: not known).
constexpr int first_descriptor = 3;
struct HandleTable {
    std::mutex lock;
    std::vector<HANDLE> handles;
    std::vector<int64_t> pointers;
};
HandleTable table;

int descriptor_add(HANDLE handle)
{
    std::lock_guard<std::mutex> guard(table.lock);
    for (size_t i = 0; i < table.handles.size(); ++i) {
        if (table.handles[i] == INVALID_HANDLE_VALUE) {
            table.handles[i] = handle;
            table.pointers[i] = 0;
            return static_cast<int>(i) + first_descriptor;
        }
    }
    table.handles.push_back(handle);
    table.pointers.push_back(0);
    return static_cast<int>(table.handles.size()) - 1 + first_descriptor;
}

HANDLE descriptor_handle(int descriptor)
{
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

// The errno that says what a Windows error says, negated. A missing folder
// on the way reads as a missing name, as on Linux: the file layer tells the
// two apart by looking at the folder.
int failure(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        return -ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_DELETE_PENDING:
        return -EACCES;
    case ERROR_TOO_MANY_OPEN_FILES:
        return -EMFILE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return -ENOSPC;
    case ERROR_NOT_READY:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return -ENODEV;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return -EEXIST;
    case ERROR_FILENAME_EXCED_RANGE:
        return -ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
        return -EINVAL;
    case ERROR_DIRECTORY:
        return -ENOTDIR;
    case ERROR_INVALID_HANDLE:
        return -EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return -ENOMEM;
    default:
        return -EIO;
    }
}

int last_failure()
{
    return failure(GetLastError());
}

int fill_info(HANDLE handle, HostFileInfo* info)
{
    *info = HostFileInfo{0, 0, 0, false, HostFileKind::other};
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
    if (!GetFileInformationByHandle(handle, &status))
        return last_failure();
    info->size = static_cast<int64_t>((static_cast<uint64_t>(status.nFileSizeHigh) << 32) | status.nFileSizeLow);
    info->device = status.dwVolumeSerialNumber;
    info->inode = (static_cast<uint64_t>(status.nFileIndexHigh) << 32) | status.nFileIndexLow;
    info->is_directory = (status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info->kind = info->is_directory ? HostFileKind::directory : HostFileKind::regular;
    return 0;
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
    HANDLE handle = CreateFileW(wide_from_program(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return last_failure();
    return descriptor_add(handle);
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
    HANDLE handle =
        CreateFileW(wide_from_program(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return last_failure();
    int result = fill_info(handle, info);
    CloseHandle(handle);
    return result;
}

int host_folder_entries(const char* folder, std::vector<std::string>* names)
{
    std::wstring pattern = wide_from_program(folder[0] != 0 ? folder : ".");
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
        names->push_back(program_from_wide(name));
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
    return a_on_disk && b_on_disk && a.device == b.device && a.inode == b.inode;
}

int host_file_unlink(const char* path)
{
    return DeleteFileW(wide_from_program(path).c_str()) ? 0 : last_failure();
}
