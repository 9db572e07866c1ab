#pragma once

#include "platform/Platform.h"

#include <windows.h>

// The system calls that the shutdown request makes, one virtual each, so that tests
// record them instead of shutting anything down.
class ShutdownCalls
{
public:
    virtual ~ShutdownCalls() = default;
    virtual BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token);
    virtual BOOL LookupPrivilegeValueW(LPCWSTR system, LPCWSTR name, PLUID luid);
    virtual BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState,
                                       DWORD length, PTOKEN_PRIVILEGES previous,
                                       PDWORD returnLength);
    virtual BOOL CloseHandle(HANDLE handle);
    virtual BOOL ExitWindowsEx(UINT flags, DWORD reason);
};

// Enables the process's shutdown privilege and asks Windows to shut down. Windows then
// asks every program whether the session may end (this one through its close query),
// so nothing is forced.
class WindowsShutdown final : public SystemShutdown
{
public:
    explicit WindowsShutdown(ShutdownCalls &calls) : calls_(calls) {}

    // Without the token, or the privilege's identifier, there is nothing to adjust.
    void EnableShutdownPrivilege() override;
    // A refusal is written as one line to standard error, if there is one.
    void RequestShutdown() override;

    // What the request asks for: a planned shutdown, never forced.
    static constexpr UINT Flags = EWX_SHUTDOWN;
    static constexpr DWORD Reason =
        SHTDN_REASON_MAJOR_OTHER | SHTDN_REASON_MINOR_OTHER | SHTDN_REASON_FLAG_PLANNED;

private:
    ShutdownCalls &calls_;
};
