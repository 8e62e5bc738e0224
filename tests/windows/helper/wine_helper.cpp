// A small Windows program the Windows tests run under Wine beside
// stl2nff.exe, for what only another Windows program can do:
//   wine_helper box FLAGS CAPTION TEXT   a message box (MessageBoxW with the
//                                        flags, "\n" in TEXT a line break);
//                                        prints the button pressed
//   wine_helper delete PATH              DeleteFileW; prints 0, or the error
//   wine_helper hold PATH MARK MS        opens PATH shared with no one, makes
//                                        the file MARK, holds PATH for MS ms
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring with_line_breaks(const wchar_t* text)
{
    std::wstring lines;
    for (const wchar_t* c = text; *c != L'\0'; ++c) {
        if (c[0] == L'\\' && c[1] == L'n') {
            lines += L'\n';
            ++c;
        } else {
            lines += *c;
        }
    }
    return lines;
}

int hold(const wchar_t* path, const wchar_t* mark, const wchar_t* ms)
{
    HANDLE held =
        CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::printf("%lu\n", GetLastError());
        return 1;
    }
    HANDLE marker = CreateFileW(mark, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE)
        CloseHandle(marker);
    Sleep(static_cast<DWORD>(std::wcstoul(ms, nullptr, 10)));
    CloseHandle(held);
    return 0;
}

}   // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 2)
        return 2;
    std::wstring command = argv[1];
    if (command == L"box" && argc == 5) {
        UINT flags = static_cast<UINT>(std::wcstoul(argv[2], nullptr, 10));
        int answer = MessageBoxW(nullptr, with_line_breaks(argv[4]).c_str(), argv[3], flags);
        std::printf("%d\n", answer);
        return 0;
    }
    if (command == L"delete" && argc == 3) {
        std::printf("%lu\n", DeleteFileW(argv[2]) ? 0ul : GetLastError());
        return 0;
    }
    if (command == L"hold" && argc == 5)
        return hold(argv[2], argv[3], argv[4]);
    return 2;
}
