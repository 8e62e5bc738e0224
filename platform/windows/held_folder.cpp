// Held folders on Windows: a handle on the folder opened without sharing the
// right to delete, so that the folder can be neither renamed nor removed
// while it is held, and the folder's path beside it, under which its names
// are reached. A held folder's number indexes a table of both.
#include "platform/held_folder.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <mutex>
#include <vector>

namespace {

struct HeldFolder {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring path;   // ends in a separator
};

struct HeldFolders {
    std::mutex mutex;
    std::vector<HeldFolder> table;
};

HeldFolders held;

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

// The negated errno number of the same condition as the last Windows error.
int failure()
{
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return -ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return -EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return -EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return -ENOSPC;
    case ERROR_DIRECTORY:
        return -ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
        return -ENAMETOOLONG;
    case ERROR_WRITE_PROTECT:
        return -EROFS;
    default:
        return -EIO;
    }
}

bool separator(wchar_t c)
{
    return c == L'/' || c == L'\\';
}

bool absolute(const std::wstring& path)
{
    return (!path.empty() && separator(path[0])) || (path.size() >= 2 && path[1] == L':');
}

// The path of name in the held folder, or an empty path for no such folder.
std::wstring path_in(int folder, const std::string& name)
{
    std::lock_guard<std::mutex> lock(held.mutex);
    if (folder < 0 || static_cast<size_t>(folder) >= held.table.size())
        return std::wstring();
    return held.table[static_cast<size_t>(folder)].path + wide(name);
}

int hold(const std::wstring& path)
{
    // No sharing of the right to delete: the folder stays where it is while held.
    HANDLE handle = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return failure();
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        CloseHandle(handle);
        return -ENOTDIR;
    }
    std::wstring kept = path;
    if (kept.empty() || !separator(kept.back()))
        kept += L'\\';
    std::lock_guard<std::mutex> lock(held.mutex);
    for (size_t i = 0; i < held.table.size(); ++i) {
        if (held.table[i].handle == INVALID_HANDLE_VALUE) {
            held.table[i] = {handle, kept};
            return static_cast<int>(i);
        }
    }
    held.table.push_back({handle, kept});
    return static_cast<int>(held.table.size() - 1);
}

void take(const BY_HANDLE_FILE_INFORMATION& information, HeldNameInfo* info)
{
    bool folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info->kind = folder ? HeldNameInfo::Kind::directory : HeldNameInfo::Kind::regular;
    info->size = static_cast<int64_t>((uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow);
    info->device = information.dwVolumeSerialNumber;
    info->inode = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    info->links = information.nNumberOfLinks;
    info->mode = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
}

int info_of(const std::wstring& path, HeldNameInfo* info)
{
    HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return failure();
    *info = HeldNameInfo{};
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        info->kind = HeldNameInfo::Kind::other;
        CloseHandle(handle);
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    int result = GetFileInformationByHandle(handle, &information) ? 0 : failure();
    if (result == 0)
        take(information, info);
    CloseHandle(handle);
    return result;
}

}   // namespace

int host_folder_hold(const char* path)
{
    std::wstring name = wide(path);
    return hold(name.empty() ? L"." : name);
}

int host_folder_hold_at(int folder, const char* path)
{
    std::wstring name = wide(path);
    if (absolute(name))
        return hold(name);
    std::wstring inside = path_in(folder, path);
    return inside.empty() && folder >= 0 ? -EBADF : hold(inside);
}

void host_folder_release(int folder)
{
    std::lock_guard<std::mutex> lock(held.mutex);
    if (folder < 0 || static_cast<size_t>(folder) >= held.table.size())
        return;
    CloseHandle(held.table[static_cast<size_t>(folder)].handle);
    held.table[static_cast<size_t>(folder)] = HeldFolder{};
}

std::string host_name_key(const std::string& name)
{
    std::wstring text = wide(name);
    if (!text.empty())
        CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
    return narrow(text);
}

int host_name_info_at(int folder, const char* name, HeldNameInfo* info)
{
    return info_of(path_in(folder, name), info);
}

int host_folder_info(int folder, HeldNameInfo* info)
{
    return info_of(path_in(folder, ""), info);
}

int host_link_target_at(int, const char*, std::string*)
{
    return -EINVAL;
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
            CreateFileW(path_in(folder, *pattern).c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
            continue;
        if (handle == INVALID_HANDLE_VALUE)
            return failure();
        int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
        if (descriptor < 0) {
            CloseHandle(handle);
            return -EMFILE;
        }
        return descriptor;
    }
    return -EEXIST;
}

int host_file_rename_at(int folder, const char* from, const char* to)
{
    if (MoveFileExW(path_in(folder, from).c_str(), path_in(folder, to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return failure();
}

int host_file_unlink_at(int folder, const char* name)
{
    return DeleteFileW(path_in(folder, name).c_str()) ? 0 : failure();
}

// Windows writes a folder's entries through with MOVEFILE_WRITE_THROUGH.
int host_folder_sync_held(int)
{
    return 0;
}

bool host_descriptor_open(int descriptor)
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    return handle != INVALID_HANDLE_VALUE && handle != reinterpret_cast<HANDLE>(-2) && handle != nullptr;
}

int host_wait_readable(int descriptor, int milliseconds)
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (GetFileType(handle) != FILE_TYPE_PIPE)
        return 1;   // a file or a device: a read does not wait for long
    for (ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);;) {
        DWORD available = 0;
        if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr))
            return 1;   // the writer has gone: the read gives the end
        if (available > 0)
            return 1;
        if (GetTickCount64() >= end)
            return 0;
        Sleep(1);
    }
}
