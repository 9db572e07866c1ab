#include "WindowsShutdown.h"

#include <string>
#include <string_view>

BOOL ShutdownCalls::OpenProcessToken(HANDLE process, DWORD access, PHANDLE token)
{
    return ::OpenProcessToken(process, access, token);
}

BOOL ShutdownCalls::LookupPrivilegeValueW(LPCWSTR system, LPCWSTR name, PLUID luid)
{
    return ::LookupPrivilegeValueW(system, name, luid);
}

BOOL ShutdownCalls::AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState,
                                          DWORD length, PTOKEN_PRIVILEGES previous,
                                          PDWORD returnLength)
{
    return ::AdjustTokenPrivileges(token, disableAll, newState, length, previous, returnLength);
}

BOOL ShutdownCalls::CloseHandle(HANDLE handle)
{
    return ::CloseHandle(handle);
}

BOOL ShutdownCalls::ExitWindowsEx(UINT flags, DWORD reason)
{
    return ::ExitWindowsEx(flags, reason);
}

void WindowsShutdown::EnableShutdownPrivilege()
{
    HANDLE token = nullptr;
    if (!calls_.OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                                 &token))
        return; // no token to adjust; the request is made all the same
    TOKEN_PRIVILEGES privileges{};
    if (calls_.LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) {
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        DWORD returned = 0;
        calls_.AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, &returned);
    }
    calls_.CloseHandle(token);
}

namespace {

std::string FailureLine(DWORD error, std::wstring_view text)
{
    // The system's text is in the user's language and ends in its own line break; a
    // long one may hold more. One line, in UTF-8, whatever the code page.
    std::wstring message;
    for (const wchar_t c : text) {
        if (c != L'\r' && c != L'\n' && c != L' ' && c != L'\t')
            message += c;
        else if (!message.empty() && message.back() != L' ')
            message += L' ';
    }
    if (!message.empty() && message.back() == L' ')
        message.pop_back();
    std::wstring line = L"tikmara: ExitWindowsEx failed: " + std::to_wstring(error);
    if (!message.empty())
        line += L' ' + message;
    line += L"\r\n";
    std::string utf8(size_t(WideCharToMultiByte(CP_UTF8, 0, line.data(), int(line.size()), nullptr,
                                                0, nullptr, nullptr)),
                     '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.data(), int(line.size()), utf8.data(), int(utf8.size()),
                        nullptr, nullptr);
    return utf8;
}

} // namespace

void WindowsShutdown::RequestShutdown()
{
    if (calls_.ExitWindowsEx(Flags, Reason))
        return;
    // No console window for this: one line for whoever started the program with its
    // standard error redirected, naming why Windows refused.
    const DWORD error = GetLastError();
    const HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
    if (!out || out == INVALID_HANDLE_VALUE)
        return;
    wchar_t text[512] = {};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, text, DWORD(std::size(text)), nullptr);
    const std::string line = FailureLine(error, std::wstring_view(text, n));
    DWORD written = 0;
    WriteFile(out, line.data(), DWORD(line.size()), &written, nullptr);
}
