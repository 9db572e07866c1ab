/*
 * Checks the Windows services against the system that they wrap: locale fields by the texts made
 * from them, the tick count by other clocks, the execution state by what the system answers. The
 * shutdown runs on a recording subclass that hands the token calls to its base class but answers
 * ExitWindowsEx itself, so order and arguments can be read afterwards. Two tests depend on their
 * surroundings and skip otherwise: one changes the user's locale settings and runs only under
 * wine, the other needs a program's path in TIKMARA_EXE.
 */
#include "core/TextFormats.h"
#include "platform/windows/WindowsPlatform.h"
#include "platform/windows/WindowsRegional.h"
#include "platform/windows/WindowsShutdown.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <windows.h>

#include <algorithm>

// The Windows services themselves, as far as they show without a desktop: the regional
// fields of a few locales, the tick count, the shutdown's system calls (recorded, and
// ExitWindowsEx never made), the sleep inhibitor's execution state.

namespace {

// The real token calls, recorded; ExitWindowsEx only recorded.
class RecordingCalls final : public ShutdownCalls
{
public:
    // The arguments are noted before the failure switch is looked at, so a failing run can be
    // checked too. On a made failure the caller's token is left as it was and openedToken stays
    // null.
    BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) override
    {
        calls << QStringLiteral("open");
        openAccess = access;
        // GetCurrentProcess gives a constant pudo-handle, so comparing the values is enough.
        openedCurrentProcess = process == GetCurrentProcess();
        if (failOpen) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        const BOOL opened = ShutdownCalls::OpenProcessToken(process, access, token);
        // Read after the base call, which fills it in; the tests match it with the token adjusted
        // and the token closed.
        openedToken = *token;
        return opened;
    }
    BOOL LookupPrivilegeValueW(LPCWSTR system, LPCWSTR name, PLUID luid) override
    {
        calls << QStringLiteral("lookup");
        // Kept as a bare pointer, which is enough to compare with null. The privilege's name is
        // copied, so it can be read after the call.
        lookupSystem = system;
        lookupName = QString::fromWCharArray(name);
        if (failLookup) {
            SetLastError(ERROR_NO_SUCH_PRIVILEGE);
            return FALSE;
        }
        return ShutdownCalls::LookupPrivilegeValueW(system, name, luid);
    }
    BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState,
                               DWORD length, PTOKEN_PRIVILEGES previous,
                               PDWORD returnLength) override
    {
        calls << QStringLiteral("adjust");
        adjustedToken = token;
        adjustDisableAll = disableAll;
        // TOKEN_PRIVILEGES declares an array of one entry, so this copies the count and the first
        // privilege; further entries would not be recorded.
        adjusted = *newState;
        adjustLength = length;
        adjustPrevious = previous;
        adjustReturnLength = returnLength != nullptr;
        return ShutdownCalls::AdjustTokenPrivileges(token, disableAll, newState, length, previous,
                                                    returnLength);
    }
    BOOL CloseHandle(HANDLE handle) override
    {
        calls << QStringLiteral("close");
        // Only the handle's value is kept: after the call it may be compared, but no longer used.
        closedToken = handle;
        return ShutdownCalls::CloseHandle(handle);
    }
    BOOL ExitWindowsEx(UINT flags, DWORD reason) override
    {
        calls << QStringLiteral("exit");
        exitFlags = flags;
        exitReason = reason;
        // 0 stands for an accepted request; another value becomes the last error of a refusal.
        // Neither way reaches the base class, so the machine that runs the tests stays up.
        if (exitError) {
            SetLastError(exitError);
            return FALSE;
        }
        return TRUE; // never the real call
    }

    bool failOpen = false;
    bool failLookup = false;
    DWORD exitError = 0; // ExitWindowsEx refuses with this
    HANDLE openedToken = nullptr;
    HANDLE adjustedToken = nullptr;
    HANDLE closedToken = nullptr;
    QStringList calls;
    DWORD openAccess = 0;
    bool openedCurrentProcess = false;
    // lookupSystem, adjustDisableAll and adjustLength start at values that the test does not
    // expect (it wants null, FALSE and 0), so a call that was never made cannot pass for a right
    // one.
    LPCWSTR lookupSystem = L"unset";
    QString lookupName;
    BOOL adjustDisableAll = TRUE;
    TOKEN_PRIVILEGES adjusted{};
    DWORD adjustLength = 1;
    PTOKEN_PRIVILEGES adjustPrevious = nullptr;
    bool adjustReturnLength = false;
    UINT exitFlags = 0;
    DWORD exitReason = 0;
};

// Whether the process's own token has the shutdown privilege enabled now.
bool ShutdownPrivilegeEnabled()
{
    // The calls in here are the system's own, not the recorder's, so the answer is independent of
    // what was recorded. A token that cannot be opened or a privilege that is not found counts as
    // not enabled.
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    LUID luid{};
    PRIVILEGE_SET set{};
    set.PrivilegeCount = 1;
    set.Control = PRIVILEGE_SET_ALL_NECESSARY;
    BOOL enabled = FALSE;
    if (LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &luid)) {
        set.Privilege[0].Luid = luid;
        // A token can hold a privilege that is switched off. PrivilegeCheck answers whether it is
        // enabled, which is the state that the adjustment has to bring about.
        PrivilegeCheck(token, &set, &enabled);
    }
    CloseHandle(token);
    return enabled;
}

} // namespace

// The tests make their own service objects and need no init or cleanup. What they share is the
// process: its token, its standard error handle and the thread's execution state. The shutdown
// privilege, once enabled, stays so for the tests that follow.
class WindowsServicesTest : public QObject
{
    Q_OBJECT

private slots:
    void regionalFields_data();
    void regionalFields();
    void userDefaultIsTheUsersLocale();
    void usersOwnChangeIsRead();
    void tickCountIsTheUptime();
    void shutdownPrivilegeThenExitWindowsEx();
    void failedStepsSkipTheAdjustment_data();
    void failedStepsSkipTheAdjustment();
    void refusalIsOneUtf8Line();
    void sleepInhibitorSetsTheExecutionState();
    void programResources();
};

// Each locale's texts as Windows's own data gives them; where wine's data (taken from
// CLDR) differs, its form is listed second.
void WindowsServicesTest::regionalFields_data()
{
    // Each list holds the accepted forms of one text; the check passes when the result is one of
    // them.
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("dateText"); // of 2026-12-05
    QTest::addColumn<QStringList>("morning");  // 08:05:09
    QTest::addColumn<QStringList>("evening");  // 20:05:09

    // The row's name is also the locale name handed to Windows, so it cannot be free text.
    QTest::newRow("zh-CN") << "zh" << QStringList{"2026/12/5"} << QStringList{"8:05:09", "08:05:09"}
                           << QStringList{"20:05:09"};
    QTest::newRow("en-US") << "en" << QStringList{"12/5/2026"} << QStringList{"8:05:09 AM"}
                           << QStringList{"8:05:09 PM"};
    QTest::newRow("de-DE") << "de" << QStringList{"05.12.2026", "5.12.2026"}
                           << QStringList{"08:05:09"} << QStringList{"20:05:09"};
    QTest::newRow("ja-JP") << "ja" << QStringList{"2026/12/05", "2026/12/5"}
                           << QStringList{"8:05:09"} << QStringList{"20:05:09"};
}

void WindowsServicesTest::regionalFields()
{
    QFETCH(QString, language);
    QFETCH(QStringList, dateText);
    QFETCH(QStringList, morning);
    QFETCH(QStringList, evening);
    const std::wstring name = QString::fromLatin1(QTest::currentDataTag()).toStdWString();
    const LocaleInfoFields f = ReadLocaleInfo(name.c_str());
    QCOMPARE(f.language, language);
    const RegionalSettings s = RegionalSettingsFromLocaleInfo(f);
    // A wrong text can come from reading the fields or from formatting them; the raw fields in the
    // failure message help to tell which.
    const QString detail =
        QStringLiteral("picture %1, separators %2 %3, zero %4, clock %5")
            .arg(f.shortDate, f.dateSeparator, f.timeSeparator, f.leadingZero, f.clock);
    QVERIFY2(dateText.contains(DateText(QDate(2026, 12, 5), s)), qPrintable(detail));
    QVERIFY2(morning.contains(TimeText(QTime(8, 5, 9), s)), qPrintable(detail));
    QVERIFY2(evening.contains(TimeText(QTime(20, 5, 9), s)), qPrintable(detail));
    QCOMPARE(f.longMonthNames.size(), 12);
    QCOMPARE(f.shortDayNames.size(), 7);
    // A null QString equals an empty one, so a month without a name fails here.
    QVERIFY(!f.longMonthNames.contains(QString()));
}

// The user's settings as the older, LCID-based call reads them too.
void WindowsServicesTest::userDefaultIsTheUsersLocale()
{
    // GetLocaleInfoW counts the closing null, so the text has n - 1 characters: for "/" it returns
    // 2. On failure it returns 0, which gives an empty string.
    auto byId = [](LCTYPE type) {
        wchar_t buffer[128] = {};
        const int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, 128);
        return n > 0 ? QString::fromWCharArray(buffer, n - 1) : QString();
    };
    // Without a name this has to read the user's own settings, changes included, as
    // LOCALE_USER_DEFAULT does.
    const LocaleInfoFields f = ReadLocaleInfo();
    QCOMPARE(f.shortDate, byId(LOCALE_SSHORTDATE));
    QCOMPARE(f.dateSeparator, byId(LOCALE_SDATE));
    QCOMPARE(f.timeSeparator, byId(LOCALE_STIME));
    QCOMPARE(f.leadingZero, byId(LOCALE_ITLZERO));
    QCOMPARE(f.clock, byId(LOCALE_ITIME));
    QCOMPARE(f.am, byId(LOCALE_S1159));
    QCOMPARE(f.pm, byId(LOCALE_S2359));
    QCOMPARE(f.markPosition, byId(LOCALE_ITIMEMARKPOSN));
    WindowsRegionalSettings source;
    // A new source has its settings at once, without a Reload().
    QCOMPARE(source.Current(), RegionalSettingsFromLocaleInfo(f));
}

// Whether this runs under wine, in a prefix of its own that no user owns.
static bool UnderWine()
{
    // wine's ntdll exports wine_get_version and Windows's does not. The library is loaded in every
    // process, and GetModuleHandleW takes no reference, so there is nothing to free.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The order matters: source is made before the settings change and asked once more before
// Reload(), which shows that it keeps what it read. SetLocaleInfoW changes the user's stored
// settings, and nothing here puts them back, so later tests in the run see the new values.
void WindowsServicesTest::usersOwnChangeIsRead()
{
    if (!UnderWine())
        QSKIP("changes the user's regional settings: only in a throwaway wine prefix");
    WindowsRegionalSettings source;
    // As the Control Panel changes them: a date picture and separator of the user's own.
    QVERIFY(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, L"dd-MM-yyyy"));
    QVERIFY(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDATE, L"-"));
    QVERIFY(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, L"."));
    // Read at start, so unchanged until read again (on WM_SETTINGCHANGE "intl").
    const QString before = DateText(QDate(2026, 12, 5), source.Current());
    source.Reload();
    QCOMPARE(DateText(QDate(2026, 12, 5), source.Current()), QStringLiteral("05-12-2026"));
    // Only the tail is compared, because the hour's form and an AM or PM mark depend on the
    // locale: .05.09 follows 20 as well as 8.
    QVERIFY(TimeText(QTime(20, 5, 9), source.Current()).contains(QStringLiteral(".05.09")));
    // Without this, a source that read the settings afresh at each call would pass as well.
    QVERIFY(before != QStringLiteral("05-12-2026"));
    // A named locale is its own data, whatever the user changed.
    wchar_t user[LOCALE_NAME_MAX_LENGTH] = {};
    QVERIFY(GetUserDefaultLocaleName(user, LOCALE_NAME_MAX_LENGTH) > 0);
    QVERIFY(ReadLocaleInfo(user).shortDate != QStringLiteral("dd-MM-yyyy"));
}

void WindowsServicesTest::tickCountIsTheUptime()
{
    WindowsTickCount tick;
    // Under wine, the host's uptime is at hand; Windows's own tick count is that.
    QFile uptime(QStringLiteral("Z:/proc/uptime"));
    // wine shows the host's root as drive Z: by default. Where the file cannot be opened, this
    // part is passed over.
    if (uptime.open(QIODevice::ReadOnly)) {
        const std::uint64_t before = tick.Milliseconds();
        // The first number in the file is the uptime in seconds. Text that is no number becomes 0,
        // which the next check refuses.
        const double seconds = uptime.readAll().split(' ').value(0).toDouble();
        const std::uint64_t after = tick.Milliseconds();
        QVERIFY(seconds > 0);
        const double ms = seconds * 1000;
        // The two tick counts enclose the reading of the file, with 2 s to spare on each side. For
        // counts of 60000 and 60010, an uptime of 58.5 s passes and one of 57 s does not.
        QVERIFY2(ms > double(before) - 2000 && ms < double(after) + 2000,
                 qPrintable(QStringLiteral("uptime %1 ms, tick count %2").arg(ms).arg(before)));
    }
    // The 32-bit tick count is its low half.
    const std::uint64_t wide = tick.Milliseconds();
    const DWORD narrow = GetTickCount();
    // Unsigned subtraction stays right when the 32-bit count wraps between the readings: 5 -
    // 0xfffffffb is 10. The narrow count is read second, so it may only be ahead, by less than a
    // second.
    QVERIFY(DWORD(narrow - DWORD(wide)) < 1000);
    // It counts milliseconds.
    QElapsedTimer timer;
    timer.start();
    const std::uint64_t start = tick.Milliseconds();
    while (timer.elapsed() < 300)
        QTest::qWait(10);
    const qint64 counted = qint64(tick.Milliseconds() - start);
    // The count is held against the time that really passed, not against the 300 ms asked for, so
    // a wait that runs long does no harm.
    const qint64 measured = timer.elapsed();
    QVERIFY2(counted >= measured - 50 && counted <= measured + 50,
             qPrintable(QStringLiteral("%1 ms counted in %2 ms").arg(counted).arg(measured)));

    // Awake time advances with it while the machine is awake: no sleep in between.
    const std::optional<std::uint64_t> awakeBefore = tick.AwakeMilliseconds();
    const std::uint64_t tickBefore = tick.Milliseconds();
    QTest::qWait(200);
    const std::optional<std::uint64_t> awakeAfter = tick.AwakeMilliseconds();
    const std::uint64_t tickAfter = tick.Milliseconds();
    // Either reading may be empty, so both are checked before they are dereferenced below.
    QVERIFY(awakeBefore && awakeAfter);
    // What the tick count gained beyond the awake time is time asleep: gains of 210 and 200 leave
    // 10. The readings are not taken at the same instant, so the result may also be slightly
    // negative.
    const qint64 asleep = qint64(tickAfter - tickBefore) - qint64(*awakeAfter - *awakeBefore);
    QVERIFY2(asleep > -50 && asleep < 50, qPrintable(QString::number(asleep)));
}

void WindowsServicesTest::shutdownPrivilegeThenExitWindowsEx()
{
    RecordingCalls calls;
    WindowsShutdown shutdown(calls);
    shutdown.EnableShutdownPrivilege();
    shutdown.RequestShutdown();

    // The token is closed before the request is made. That loses nothing, because the privilege is
    // enabled in the process's token itself and not in the handle.
    QCOMPARE(calls.calls, QStringList({"open", "lookup", "adjust", "close", "exit"}));
    QVERIFY(calls.openedCurrentProcess);
    QCOMPARE(calls.openAccess, DWORD(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY));
    QCOMPARE(calls.lookupSystem, nullptr);
    QCOMPARE(calls.lookupName, QStringLiteral("SeShutdownPrivilege"));
    QCOMPARE(calls.adjustDisableAll, FALSE);
    QCOMPARE(calls.adjusted.PrivilegeCount, DWORD(1));
    QCOMPARE(calls.adjusted.Privileges[0].Attributes, DWORD(SE_PRIVILEGE_ENABLED));
    // The system assigns a privilege's LUID and it holds only until the next restart, so the
    // expected value is looked up here instead of being written down.
    LUID luid{};
    QVERIFY(LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &luid));
    QCOMPARE(calls.adjusted.Privileges[0].Luid.LowPart, luid.LowPart);
    QCOMPARE(calls.adjusted.Privileges[0].Luid.HighPart, luid.HighPart);
    QCOMPARE(calls.adjustLength, DWORD(0));
    QCOMPARE(calls.adjustPrevious, nullptr);
    QVERIFY(calls.adjustReturnLength);
    // The adjustment was real: the process's token has the privilege enabled now.
    QVERIFY(ShutdownPrivilegeEnabled());

    // A shutdown, planned, and never forced: Windows asks every program first.
    QCOMPARE(calls.exitFlags, UINT(EWX_SHUTDOWN));
    QVERIFY(!(calls.exitFlags & (EWX_FORCE | EWX_FORCEIFHUNG)));
    QVERIFY(calls.exitReason & SHTDN_REASON_FLAG_PLANNED);
    // The mask keeps bits 16 to 23, the major reason, and leaves out the flags above and the minor
    // reason below.
    QCOMPARE(calls.exitReason & 0xff0000, DWORD(SHTDN_REASON_MAJOR_OTHER));
}

void WindowsServicesTest::failedStepsSkipTheAdjustment_data()
{
    QTest::addColumn<bool>("failOpen");
    QTest::addColumn<bool>("failLookup");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("both succeed") << false << false
                                  << QStringList{"open", "lookup", "adjust", "close", "exit"};
    // The token was open when the lookup failed, so it must still be closed. In the next row there
    // is no token, hence nothing to look up for or to close.
    QTest::newRow("no privilege identifier")
        << false << true << QStringList{"open", "lookup", "close", "exit"};
    QTest::newRow("no token") << true << false << QStringList{"open", "exit"};
}

void WindowsServicesTest::failedStepsSkipTheAdjustment()
{
    QFETCH(bool, failOpen);
    QFETCH(bool, failLookup);
    QFETCH(QStringList, expected);
    RecordingCalls calls;
    calls.failOpen = failOpen;
    calls.failLookup = failLookup;
    WindowsShutdown shutdown(calls);
    shutdown.EnableShutdownPrivilege();
    shutdown.RequestShutdown();
    // The request is made all the same.
    QCOMPARE(calls.calls, expected);
    // The token opened is the one adjusted and closed.
    if (expected.contains(QStringLiteral("adjust")))
        QCOMPARE(calls.adjustedToken, calls.openedToken);
    if (expected.contains(QStringLiteral("close"))) {
        // Two null handles would compare equal, so the token must first be shown to exist.
        QVERIFY(calls.openedToken);
        QCOMPARE(calls.closedToken, calls.openedToken);
    }
}

// A refused request leaves one line on standard error: the error's number and the
// system's text for it (in the user's language), as UTF-8.
void WindowsServicesTest::refusalIsOneUtf8Line()
{
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    QVERIFY(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    const HANDLE before = GetStdHandle(STD_ERROR_HANDLE);
    RecordingCalls calls;
    calls.exitError = ERROR_ACCESS_DENIED;
    WindowsShutdown shutdown(calls);
    // No standard error at all: nothing to write to, and nothing goes wrong.
    for (const HANDLE none : {HANDLE(nullptr), INVALID_HANDLE_VALUE}) {
        SetStdHandle(STD_ERROR_HANDLE, none);
        shutdown.RequestShutdown();
    }
    // The pipe's write end is standard error for this one request, and the old handle is put back
    // straight after. The line waits in the pipe's buffer until it is read below.
    SetStdHandle(STD_ERROR_HANDLE, writeEnd);
    shutdown.RequestShutdown();
    SetStdHandle(STD_ERROR_HANDLE, before);
    // Must come before the reading: ReadFile reports the end only when no write end is open, so
    // the loop below would otherwise wait forever.
    CloseHandle(writeEnd);
    QByteArray written;
    char buffer[1024];
    DWORD n = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0)
        written.append(buffer, int(n));
    CloseHandle(readEnd);

    wchar_t text[512] = {};
    // The expected text depends on the system's language, so it is fetched in the same run.
    // Language 0 leaves the choice to the system, and inserts are ignored because none are passed.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, ERROR_ACCESS_DENIED, 0, text, 512, nullptr);
    const QString message = QString::fromWCharArray(text, int(length));
    QVERIFY(message.endsWith(QStringLiteral("\r\n"))); // as Windows gives it
    // simplified() takes off the message's own line end and makes each inner run of white space
    // one blank, so the only break left is the one added at the end. The 5 is ERROR_ACCESS_DENIED.
    QCOMPARE(QString::fromUtf8(written), QStringLiteral("tikmara: ExitWindowsEx failed: 5 ") +
                                             message.simplified() + QStringLiteral("\r\n"));
    // Counting bytes is exact here: in UTF-8 no part of a longer character has the value of a line
    // feed.
    QCOMPARE(written.count('\n'), 1);
    // In a Chinese session the whole Chinese text arrives, not just what fits ASCII.
    if (PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE) {
        const QString line = QString::fromUtf8(written);
        QVERIFY2(std::any_of(line.begin(), line.end(),
                             [](QChar c) { return c.script() == QChar::Script_Han; }),
                 written.constData());
    }
}

// The execution state belongs to the calling thread, so it can be read back here only because the
// inhibitor is used on the same thread.
void WindowsServicesTest::sleepInhibitorSetsTheExecutionState()
{
    // SetThreadExecutionState answers the state it replaces.
    const EXECUTION_STATE held = ES_CONTINUOUS | ES_SYSTEM_REQUIRED;
    {
        WindowsSleepInhibitor inhibitor;
        inhibitor.Hold();
        inhibitor.Hold(); // once is enough
        // Sets the flags that should be held already, so that asking does not change the state.
        QCOMPARE(SetThreadExecutionState(held), held);
        inhibitor.Release();
        QCOMPARE(SetThreadExecutionState(ES_CONTINUOUS), EXECUTION_STATE(ES_CONTINUOUS));
        // Held again and not released, so that the destructor at the end of the block has
        // something to let go.
        inhibitor.Hold();
    }
    // Let go when it ends, too.
    QCOMPARE(SetThreadExecutionState(ES_CONTINUOUS), EXECUTION_STATE(ES_CONTINUOUS));
}

// What the program's executable carries: the version block, the manifest, the icon.
void WindowsServicesTest::programResources()
{
    const QString exe = qEnvironmentVariable("TIKMARA_EXE");
    if (exe.isEmpty())
        QSKIP("TIKMARA_EXE names no program");
    const std::wstring path = exe.toStdWString();

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    QVERIFY2(size > 0, qPrintable(exe));
    // VerQueryValueW returns pointers into this block, so it must stay alive and unchanged while
    // fixed, translation and the texts are in use.
    QByteArray block(int(size), '\0');
    QVERIFY(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    QVERIFY(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    // Each 32-bit half carries two parts of 16 bits: 0x00010002 and 0x00030004 read as 1.2.3.4.
    const QString fileVersion = QStringLiteral("%1.%2.%3.%4")
                                    .arg(HIWORD(fixed->dwFileVersionMS))
                                    .arg(LOWORD(fixed->dwFileVersionMS))
                                    .arg(HIWORD(fixed->dwFileVersionLS))
                                    .arg(LOWORD(fixed->dwFileVersionLS));
    QCOMPARE(fileVersion, QStringLiteral(TIKMARA_VERSION));
    QCOMPARE(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    QCOMPARE(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    DWORD *translation = nullptr;
    QVERIFY(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                           reinterpret_cast<void **>(&translation), &length));
    // The low word is the language and the high word the code page. In hexadecimal the two make up
    // the key of the string block below: 936 is 0x03a8, hence 080403a8.
    QCOMPARE(LOWORD(*translation), WORD(0x0804));
    QCOMPARE(HIWORD(*translation), WORD(936));
    auto text = [&](const wchar_t *name) {
        const std::wstring key = std::wstring(L"\\StringFileInfo\\080403a8\\") + name;
        wchar_t *value = nullptr;
        UINT n = 0;
        // A missing entry becomes "(none)", which keeps it apart from one that is there but empty.
        if (!VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void **>(&value), &n))
            return QStringLiteral("(none)");
        return QString::fromWCharArray(value);
    };
    QCOMPARE(text(L"FileVersion"), QStringLiteral(TIKMARA_VERSION));
    QCOMPARE(text(L"ProductVersion"), QStringLiteral(TIKMARA_VERSION));
    QCOMPARE(text(L"CompanyName"), QStringLiteral("Corvelle工作室"));
    QCOMPARE(text(L"FileDescription"), QStringLiteral("Tikmara"));
    QCOMPARE(text(L"ProductName"), QStringLiteral("Tikmara"));
    QCOMPARE(text(L"LegalCopyright"), QString());

    // Loaded as data, the program's resources can be found without running its code or loading the
    // libraries it needs.
    const HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    QVERIFY(module);
    const HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    QVERIFY(manifest);
    // A resource has no closing null, so its size is passed along.
    const QByteArray xml(static_cast<const char *>(LockResource(LoadResource(module, manifest))),
                         int(SizeofResource(module, manifest)));
    QVERIFY(xml.contains("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
    QVERIFY(xml.contains(">PerMonitorV2<"));
    QVERIFY(xml.contains("version=\"" TIKMARA_VERSION "\""));

    // The icon group: 16 to 256 px.
    const HRSRC group = FindResourceW(module, L"IDI_ICON1", RT_GROUP_ICON);
    QVERIFY(group);
    const auto *dir = static_cast<const WORD *>(LockResource(LoadResource(module, group)));
    // The group begins with three 16-bit words, the third being the number of entries; the entries
    // start right behind them, at dir + 3.
    const int count = dir[2];
    QList<int> sides;
    const auto *entries = reinterpret_cast<const BYTE *>(dir + 3);
    for (int i = 0; i < count; ++i) // 14-byte entries; width 0 means 256
        sides << (entries[i * 14] ? entries[i * 14] : 256);
    // The order counts as well: the entries must run from the smallest to the largest.
    QCOMPARE(sides, QList<int>({16, 24, 32, 48, 64, 72, 96, 128, 256}));
    FreeLibrary(module);
}

// Makes a QCoreApplication, which is enough for the waits in the tick count test and needs no
// desktop.
QTEST_GUILESS_MAIN(WindowsServicesTest)
#include "tst_windowsservices.moc"
