// Host services on Windows: Sleep with a 1 ms timer period, thread names
// with SetThreadDescription where the system has it, GetModuleFileNameW,
// SetCurrentDirectoryW and TerminateProcess (the clock and the threads
// themselves are in system_portable.cpp).
#include "platform/system.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/system_portable.h"
#include "platform/windows/wide_text.h"

namespace {

std::once_flag timer_period_once;

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

}   // namespace

void sleep_ms(int ms)
{
    if (sleep_replaced(ms))
        return;
    // The system timer ticks every 15.6 ms unless asked otherwise: the
    // waiting loops sleep 16 ms and less, so the period is set to 1 ms once,
    // for the life of the process.
    std::call_once(timer_period_once, [] { timeBeginPeriod(1); });
    if (ms <= 0)
        SwitchToThread();
    else
        Sleep(static_cast<DWORD>(ms));
}

void thread_name_set(const char* name)
{
    // SetThreadDescription came with Windows 10 1607: looked up, not linked.
    static const SetThreadDescriptionFn set_description = reinterpret_cast<SetThreadDescriptionFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set_description != nullptr)
        set_description(GetCurrentThread(), wide_from_program(name).c_str());
}

std::string executable_folder()
{
    std::wstring path(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size())
        return {};
    path.resize(n);
    size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos)
        return {};
    // "C:\" stays whole: "C:" alone names the drive's current folder.
    bool root = separator == 2 && path[1] == L':';
    return utf8_from_wide(path.substr(0, root ? separator + 1 : separator));
}

void environment_default(const char* name, const char* value)
{
    if (std::getenv(name) == nullptr)
        _putenv_s(name, value);
}

bool change_directory(const char* path)
{
    return SetCurrentDirectoryW(wide_from_utf8(path).c_str()) != 0;
}

void process_exit(int code)
{
    std::fflush(nullptr);
    // Ends every thread at once; unlike ExitProcess it runs no DLL detach
    // code that another thread might be blocking.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    ExitProcess(static_cast<UINT>(code));
}
