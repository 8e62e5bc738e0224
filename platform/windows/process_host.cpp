// The process on Windows: the null device on missing standard handles, binary
// standard streams, Ctrl+C, Ctrl+Break and the console closing taken by a
// console control handler, and the arguments from CommandLineToArgvW.
#include "platform/process_host.h"

// windows.h first: shellapi.h takes its types from it.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>

#include "platform/windows/wide_text.h"

namespace {

bool standard_closed[3] = {false, false, false};   // which of 0, 1, 2 were closed at the start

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

// A C run-time descriptor on the null device in place of a missing one.
bool null_device_on(int descriptor)
{
    HANDLE null_device =
        CreateFileW(L"NUL", descriptor == 0 ? GENERIC_READ : GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (null_device == INVALID_HANDLE_VALUE)
        return false;
    int opened = _open_osfhandle(reinterpret_cast<intptr_t>(null_device), _O_BINARY);
    if (opened < 0) {
        CloseHandle(null_device);
        return false;
    }
    if (opened == descriptor)
        return true;
    bool moved = _dup2(opened, descriptor) == 0;
    _close(opened);
    return moved;
}

}   // namespace

const char host_name_separators[] = "/\\";

std::string host_name_shown(const std::string& name)
{
    std::string shown = name;
    std::replace(shown.begin(), shown.end(), '/', '\\');
    return shown;
}
const int host_broken_pipe_signal = -1;   // no such signal: a closed pipe ends the program with status 1

bool host_standard_closed(int descriptor)
{
    return descriptor >= 0 && descriptor <= 2 && standard_closed[descriptor];
}

bool host_process_start()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
        bool missing = handle == INVALID_HANDLE_VALUE || handle == reinterpret_cast<HANDLE>(-2) || handle == nullptr;
        standard_closed[descriptor] = missing;
        if (missing && !null_device_on(descriptor))
            return false;
        _setmode(descriptor, _O_BINARY);   // the same bytes as on Linux: no CR added or taken
    }
    // The progress line is redrawn with the erase-to-end-of-line control,
    // which a console takes as a control only when asked to.
    DWORD mode = 0;
    HANDLE error_handle = reinterpret_cast<HANDLE>(_get_osfhandle(2));
    if (GetConsoleMode(error_handle, &mode))
        SetConsoleMode(error_handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    return true;
}

void host_ending_signals_take(void (*on_ending)(int signal_number))
{
    ending_call = on_ending;
    SetConsoleCtrlHandler(console_event, TRUE);
}

void host_end_by_signal(int signal_number)
{
    ExitProcess(signal_number == host_broken_pipe_signal ? 1u : static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

unsigned host_processors_usable()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0)
        return 1;
    unsigned count = 0;
    for (; process != 0; process &= process - 1)
        ++count;
    return count;
}

std::vector<std::string> host_program_arguments(int, char**)
{
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(utf8_from_wide(words[i], wcslen(words[i])));
    LocalFree(words);
    return arguments;
}

std::filesystem::path host_path_of(const std::string& name)
{
    return std::filesystem::path(wide_from_utf8(name));
}

// With "/" between the folders, as on Linux: the names -r finds read and
// name objects the same on both systems, and Windows takes "/" as well.
std::string host_name_of_path(const std::filesystem::path& path)
{
    return utf8_from_wide(path.generic_wstring());
}
