#include "WindowsShutdown.h"

#include <cstdio>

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
        token = nullptr; // the look-up still decides, as designed; the adjustment then fails
    TOKEN_PRIVILEGES privileges{};
    if (calls_.LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) {
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        DWORD returned = 0;
        calls_.AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, &returned);
    }
    if (token)
        calls_.CloseHandle(token);
}

void WindowsShutdown::RequestShutdown()
{
    if (calls_.ExitWindowsEx(Flags, Reason))
        return;
    // No console window for this: one line for whoever started the program with its
    // standard error redirected, naming why Windows refused.
    const DWORD error = GetLastError();
    if (!GetStdHandle(STD_ERROR_HANDLE))
        return;
    wchar_t text[512] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                   text, DWORD(std::size(text)), nullptr);
    std::fwprintf(stderr, L"tikmara: ExitWindowsEx failed: %lu %ls\n", error, text);
    std::fflush(stderr);
}
