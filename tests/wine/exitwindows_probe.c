/* What the program does to shut Windows down, alone: enable the shutdown privilege, then
 * ExitWindowsEx with the shutdown flag and a planned reason, never forced. Used only by
 * scripts/windows/prove-exitwindows.sh inside a throwaway namespace. */
#include <stdio.h>
#include <windows.h>

int main(void)
{
    HANDLE token;
    TOKEN_PRIVILEGES tp;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return 2;
    if (!LookupPrivilegeValueW(NULL, L"SeShutdownPrivilege", &tp.Privileges[0].Luid))
        return 3;
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    AdjustTokenPrivileges(token, FALSE, &tp, 0, NULL, NULL);
    printf("AdjustTokenPrivileges: error %lu\n", GetLastError());
    fflush(stdout);
    BOOL ok = ExitWindowsEx(EWX_SHUTDOWN, SHTDN_REASON_MAJOR_OTHER | SHTDN_REASON_FLAG_PLANNED);
    printf("ExitWindowsEx: %d\n", ok);
    fflush(stdout);
    return 0;
}
