// Text for the user on Windows, where the program has no console of its own:
// the standard handle when the starter gave one (a redirection to a file or
// a pipe), else the console of the program that started it (a Command Prompt
// or PowerShell), else a message box.
#include "platform/session_text.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace {

// Line ends as a Windows text file has them.
std::string crlf_text(const std::string& text)
{
    std::string lines;
    for (char c : text) {
        if (c == '\n')
            lines += '\r';
        lines += c;
    }
    return lines;
}

bool write_all(HANDLE handle, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr) ||
            written == 0)
            return false;
        done += written;
    }
    return true;
}

// The handle the starter gave, when it leads somewhere.
HANDLE given_handle(bool error)
{
    HANDLE handle = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || GetFileType(handle) == FILE_TYPE_UNKNOWN)
        return INVALID_HANDLE_VALUE;
    return handle;
}

// The starter's console, attached once; invalid when it has none.
HANDLE parent_console()
{
    static HANDLE console = [] {
        if (!AttachConsole(ATTACH_PARENT_PROCESS))
            return INVALID_HANDLE_VALUE;
        return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    }();
    return console;
}

}   // namespace

void session_text(const std::string& text, bool error)
{
    std::string lines = crlf_text(text);
    HANDLE handle = given_handle(error);
    if (handle != INVALID_HANDLE_VALUE && write_all(handle, lines))
        return;
    handle = parent_console();
    // The Command Prompt has shown its next prompt already (it does not wait
    // for a windowed program): the text starts on a line of its own.
    if (handle != INVALID_HANDLE_VALUE && write_all(handle, "\r\n" + lines))
        return;
    std::wstring wide = wide_from_program(text.c_str());
    MessageBoxW(nullptr, wide.c_str(), L"stl2nff", MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

const char* session_window_needs()
{
    return "It runs in a Windows desktop session and draws with OpenGL, which Windows\n"
           "provides.\n";
}

const char* session_status_one()
{
    return "1 when the window cannot be\nopened (no OpenGL mode with double buffering and a depth buffer).";
}
