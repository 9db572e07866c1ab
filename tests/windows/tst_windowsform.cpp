#include "FakePlatform.h"
#include "IconSide.h"
#include "Unit1.h"
#include "platform/SystemPlatform.h"
#include "platform/windows/WindowsNotifyIcon.h"
#include "platform/windows/WindowsPlatform.h"
#include "platform/windows/WindowsShutdown.h"

#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QTest>

#include <QStyle>
#include <QStyleFactory>

#include <windows.h>

#include <functional>
#include <memory>
#include <set>

// The form on Qt's Windows platform with the Windows notification icon (its
// Shell_NotifyIconW calls recorded) and the messages Windows sends to the window: the
// icon's callback, Explorer's restart, a change of the regional settings and the end of
// the session.

namespace {

struct ShellRecord
{
    DWORD message;
    NOTIFYICONDATAW data;
};
QList<ShellRecord> shellCalls;
// Explorer's icons, as it refuses a second add of one and changes only those it has.
std::set<std::pair<HWND, UINT>> explorerIcons;
bool shellTakesAdds = true; // false: Explorer refuses NIM_ADD (busy, or not up yet)
bool addsComeLate = false;  // a refused add is made all the same (a busy Explorer)
// Runs inside a call, as the window's messages that arrive while it waits for Explorer.
std::function<void(DWORD message, const NOTIFYICONDATAW &data)> duringCall;

BOOL RecordShell(DWORD message, NOTIFYICONDATAW *data)
{
    shellCalls.push_back({message, *data});
    if (duringCall)
        duringCall(message, *data);
    const std::pair<HWND, UINT> icon{data->hWnd, data->uID};
    const bool there = explorerIcons.count(icon) > 0;
    switch (message) {
    case NIM_ADD:
        if (there)
            return FALSE;
        if (shellTakesAdds || addsComeLate)
            explorerIcons.insert(icon);
        return shellTakesAdds;
    case NIM_MODIFY:
        return there;
    case NIM_DELETE:
        explorerIcons.erase(icon);
        return there;
    }
    return FALSE;
}

// Explorer started anew, without any icon: it tells every top-level window.
void NewExplorer(HWND window)
{
    explorerIcons.clear();
    SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
}

QList<DWORD> Messages(qsizetype from = 0)
{
    QList<DWORD> messages;
    for (qsizetype i = from; i < shellCalls.size(); ++i)
        messages << shellCalls[i].message;
    return messages;
}

// WM_DPICHANGED as Windows sends it, at the window's own scale and place, so that Qt
// leaves the window as it is.
void SendDpiChanged(HWND window)
{
    const UINT dpi = GetDpiForWindow(window);
    RECT rect{};
    GetWindowRect(window, &rect);
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), LPARAM(&rect));
}

bool taskbarThere = true;
std::uint64_t nowMs = 1000;
bool Taskbar()
{
    return taskbarThere;
}
std::uint64_t Now()
{
    return nowMs;
}

UINT iconDpi = 96;
UINT IconDpi(HWND)
{
    return iconDpi;
}

class CountingRegional final : public RegionalSettingsSource
{
public:
    const RegionalSettings &Current() override { return settings; }
    void Reload() override { ++reloads; }
    RegionalSettings settings;
    int reloads = 0;
};

} // namespace

class WindowsFormTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void windowStyle();
    void iconRecord();
    void hideNeedsTheTaskbar();
    void callbackMessages();
    void iconBackAfterExplorerRestart();
    void taskbarGoneForAMomentOrForGood();
    void refusedAddIsTriedAgain();
    void refusedForGoodBringsTheWindowBack();
    void iconFollowsANewNativeWindow();
    void iconSizeForTheScale_data();
    void iconSizeForTheScale();
    void iconRedrawnForANewScale();
    void busyExplorerMadeTheAddLate();
    void deletedDuringTheCall_data();
    void deletedDuringTheCall();
    void regionalChangeReadsAgain();
    void sessionEndAsksOnce_data();
    void sessionEndAsksOnce();
    void sessionEndNamesTheProgram_data();
    void sessionEndNamesTheProgram();
    void classicStyleEverywhere();
    void ownShutdownAsksTheCloseQuery();

private:
    HWND Window() const { return reinterpret_cast<HWND>(form_->winId()); }
    void Hide();

    std::unique_ptr<FakePlatform> fake_;
    std::unique_ptr<WindowsNotifyIcon> icon_;
    Platform services_;
    std::unique_ptr<TForm1> form_;
};

void WindowsFormTest::init()
{
    // The record's icon when the executable has no icon resource.
    QPixmap red(32, 32);
    red.fill(Qt::red);
    QApplication::setWindowIcon(QIcon(red));
    shellCalls.clear();
    explorerIcons.clear();
    shellTakesAdds = true;
    addsComeLate = false;
    duringCall = {};
    taskbarThere = true;
    nowMs = 1000;
    iconDpi = 96;
    fake_ = std::make_unique<FakePlatform>();
    icon_ = std::make_unique<WindowsNotifyIcon>();
    icon_->SetShellCall(RecordShell);
    services_ = fake_->Services();
    services_.notifyIcon = icon_.get();
    form_ = std::make_unique<TForm1>(services_);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void WindowsFormTest::cleanup()
{
    form_.reset();
    icon_.reset();
    fake_.reset();
}

void WindowsFormTest::Hide()
{
    // N1's hide, without asking whether Explorer's taskbar is there.
    form_->hide();
    icon_->Add(TrayIconData);
}

void WindowsFormTest::windowStyle()
{
    // A single border with the system menu and minimize: the user can neither resize
    // nor maximize the window.
    const LONG_PTR style = GetWindowLongPtrW(Window(), GWL_STYLE);
    QVERIFY(style & WS_CAPTION);
    QVERIFY(style & WS_SYSMENU);
    QVERIFY(style & WS_MINIMIZEBOX);
    QVERIFY(!(style & WS_MAXIMIZEBOX));
    QVERIFY(!(style & WS_THICKFRAME));
}

void WindowsFormTest::iconRecord()
{
    Hide();
    QCOMPARE(shellCalls.size(), 1);
    const ShellRecord &add = shellCalls[0];
    QCOMPARE(add.message, DWORD(NIM_ADD));
    QCOMPARE(add.data.cbSize, DWORD(sizeof(NOTIFYICONDATAW)));
    QCOMPARE(add.data.hWnd, Window());
    QCOMPARE(add.data.uID, UINT(100));
    QCOMPARE(add.data.uFlags, UINT(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    QCOMPARE(add.data.uCallbackMessage, UINT(0x401));
    // The small icon size at the scale of the monitor that it is shown on.
    QCOMPARE(IconSide(add.data.hIcon),
             GetSystemMetricsForDpi(SM_CXSMICON, GetDpiForWindow(Window())));
    QCOMPARE(QString::fromWCharArray(add.data.szTip),
             QStringLiteral("Tikmara[Corvelle工作室制作]"));

    // A second add is refused, as Windows would; the delete names the same icon.
    icon_->Add(TrayIconData);
    form_->H1Click(form_.get());
    QCOMPARE(shellCalls.size(), 2);
    QCOMPARE(shellCalls[1].message, DWORD(NIM_DELETE));
    QCOMPARE(shellCalls[1].data.hWnd, Window());
    QCOMPARE(shellCalls[1].data.uID, UINT(100));
    QVERIFY(form_->isVisible());
}

void WindowsFormTest::hideNeedsTheTaskbar()
{
    // Explorer's taskbar (wine's explorer makes one too) holds the notification area.
    QVERIFY(icon_->IsAvailable());
    form_->N1Click(form_.get());
    QVERIFY(!form_->isVisible());
    QCOMPARE(shellCalls.size(), 1);
    QCOMPARE(shellCalls[0].message, DWORD(NIM_ADD));
}

void WindowsFormTest::callbackMessages()
{
    Hide();
    // Another icon's identifier, and mere movement: nothing happens.
    SendMessageW(Window(), 0x401, 99, WM_LBUTTONUP);
    SendMessageW(Window(), 0x401, 100, WM_MOUSEMOVE);
    QVERIFY(!form_->isVisible());

    // The right button's release pops up the menu where the pointer is.
    PostMessageW(Window(), 0x401, 100, WM_RBUTTONUP);
    QTRY_VERIFY(form_->PopupMenu1->isVisible());
    form_->PopupMenu1->close();

    // The left button's release restores the window and removes the icon, once.
    PostMessageW(Window(), 0x401, 100, WM_LBUTTONUP);
    QTRY_VERIFY(form_->isVisible());
    QCOMPARE(shellCalls.size(), 2);
    QCOMPARE(shellCalls[1].message, DWORD(NIM_DELETE));
    // The handler's result goes back to Windows.
    Hide();
    QCOMPARE(SendMessageW(Window(), 0x401, 100, WM_LBUTTONDOWN), LRESULT(0));
}

void WindowsFormTest::iconBackAfterExplorerRestart()
{
    Hide();
    NewExplorer(Window());
    QCOMPARE(shellCalls.size(), 2);
    QCOMPARE(shellCalls[1].message, DWORD(NIM_ADD));
    QCOMPARE(shellCalls[1].data.uID, UINT(100));
    // Not while the window is shown, when there is no icon.
    form_->H1Click(form_.get());
    NewExplorer(Window());
    QCOMPARE(shellCalls.size(), 3);
    QCOMPARE(shellCalls[2].message, DWORD(NIM_DELETE));
}

void WindowsFormTest::taskbarGoneForAMomentOrForGood()
{
    taskbarThere = true;
    nowMs = 1000;
    icon_->SetTaskbarProbe(Taskbar, Now);
    form_->N1Click(form_.get());
    QVERIFY(!form_->isVisible());

    // Explorer restarting: the window stays hidden and its icon comes back.
    taskbarThere = false;
    nowMs += 5000;
    form_->Timer1Timer(form_->Timer1);
    QVERIFY(!form_->isVisible());
    taskbarThere = true;
    NewExplorer(Window());
    QCOMPARE(shellCalls.size(), 2);
    QCOMPARE(shellCalls[1].message, DWORD(NIM_ADD));
    form_->Timer1Timer(form_->Timer1);

    // Gone for good: the window comes back by itself, without its icon.
    taskbarThere = false;
    nowMs += WindowsNotifyIcon::RestartGraceMs - 1;
    form_->Timer1Timer(form_->Timer1);
    QVERIFY(!form_->isVisible());
    nowMs += 1;
    form_->Timer1Timer(form_->Timer1);
    QVERIFY(form_->isVisible());
    QCOMPARE(shellCalls.last().message, DWORD(NIM_DELETE));
}

// At log-on the taskbar may be there before it takes icons.
void WindowsFormTest::refusedAddIsTriedAgain()
{
    icon_->SetTaskbarProbe(Taskbar, Now);
    shellTakesAdds = false;
    form_->N1Click(form_.get());
    QVERIFY(!form_->isVisible());
    QCOMPARE(shellCalls.size(), 1);

    // Asked again each second while hidden, until Explorer takes it; a refused retry
    // looks whether the icon came all the same.
    nowMs += 1000;
    form_->Timer1Timer(form_->Timer1);
    QCOMPARE(Messages(1), QList<DWORD>({NIM_ADD, NIM_MODIFY}));
    shellTakesAdds = true;
    nowMs += 1000;
    form_->Timer1Timer(form_->Timer1);
    QCOMPARE(Messages(3), QList<DWORD>({NIM_ADD}));
    nowMs += 1000;
    form_->Timer1Timer(form_->Timer1);
    QCOMPARE(shellCalls.size(), 4); // there now: not asked again
    QVERIFY(!form_->isVisible());

    // A new Explorer that refuses it at first: asked again at its next start, too.
    shellTakesAdds = false;
    NewExplorer(Window());
    QCOMPARE(Messages(4), QList<DWORD>({NIM_ADD})); // a first add: nothing to change yet
    shellTakesAdds = true;
    NewExplorer(Window());
    QCOMPARE(Messages(5), QList<DWORD>({NIM_ADD}));
    QCOMPARE(shellCalls[5].data.hWnd, Window());
    form_->Timer1Timer(form_->Timer1);
    QCOMPARE(shellCalls.size(), 6);
    // And the icon works: its click brings the window back.
    SendMessageW(Window(), 0x401, 100, WM_LBUTTONUP);
    QVERIFY(form_->isVisible());
}

// Refused for as long as Explorer is given to start: the window has no way back but its
// own, as when the taskbar has gone for good.
void WindowsFormTest::refusedForGoodBringsTheWindowBack()
{
    icon_->SetTaskbarProbe(Taskbar, Now);
    shellTakesAdds = false;
    form_->N1Click(form_.get());
    nowMs += WindowsNotifyIcon::RestartGraceMs - 1;
    form_->Timer1Timer(form_->Timer1);
    QVERIFY(!form_->isVisible());
    nowMs += 1;
    form_->Timer1Timer(form_->Timer1);
    QVERIFY(form_->isVisible());
    QCOMPARE(shellCalls.last().message, DWORD(NIM_DELETE));
    // Hidden again later, with a taskbar that takes it, all is as usual.
    shellTakesAdds = true;
    shellCalls.clear();
    form_->N1Click(form_.get());
    QVERIFY(!form_->isVisible());
    QCOMPARE(shellCalls.size(), 1);
    nowMs += WindowsNotifyIcon::RestartGraceMs;
    form_->Timer1Timer(form_->Timer1);
    QVERIFY(!form_->isVisible());
}

// Qt makes a new native window for a form that it takes from a parent; the icon moves
// to it, at the new window's scale, and nothing of the old one is left.
void WindowsFormTest::iconFollowsANewNativeWindow()
{
    icon_->SetDpiProbe(IconDpi);
    Hide();
    const HWND before = Window();
    const HICON oldIcon = shellCalls[0].data.hIcon;
    QCOMPARE(IconSide(oldIcon), 16);

    iconDpi = 144;
    const Qt::WindowFlags flags = form_->windowFlags();
    {
        QWidget holder;
        form_->setParent(&holder);
        form_->setParent(nullptr, flags);
    }
    const HWND after = Window();
    QVERIFY(after && after != before);
    QVERIFY(!IsWindow(before));
    QCOMPARE(shellCalls.size(), 3);
    QCOMPARE(shellCalls[1].message, DWORD(NIM_DELETE));
    QCOMPARE(shellCalls[1].data.hWnd, before);
    QCOMPARE(shellCalls[2].message, DWORD(NIM_ADD));
    QCOMPARE(shellCalls[2].data.hWnd, after);
    QCOMPARE(shellCalls[2].data.uID, UINT(100));
    QCOMPARE(IconSide(shellCalls[2].data.hIcon), 24);
    QCOMPARE(IconSide(oldIcon), 0); // destroyed

    // The new window hears Explorer's restart and the icon's messages; the delete
    // names the icon that is there.
    NewExplorer(after);
    QCOMPARE(shellCalls.size(), 4);
    QCOMPARE(shellCalls[3].data.hWnd, after);
    SendMessageW(after, 0x401, 100, WM_LBUTTONUP);
    QVERIFY(form_->isVisible());
    QCOMPARE(shellCalls.size(), 5);
    QCOMPARE(shellCalls[4].message, DWORD(NIM_DELETE));
    QCOMPARE(shellCalls[4].data.hWnd, after);
}

void WindowsFormTest::iconSizeForTheScale_data()
{
    QTest::addColumn<UINT>("dpi");
    QTest::addColumn<int>("side");
    QTest::newRow("100 %") << UINT(96) << 16;
    QTest::newRow("125 %") << UINT(120) << 20;
    QTest::newRow("150 %") << UINT(144) << 24;
    QTest::newRow("200 %") << UINT(192) << 32;
    QTest::newRow("250 %, above the window icon's own size") << UINT(240) << 40;
}

// Drawn at the scale of its monitor, not the one the process started with (wine's
// system scale stays at 100 % throughout).
void WindowsFormTest::iconSizeForTheScale()
{
    QFETCH(UINT, dpi);
    QFETCH(int, side);
    iconDpi = dpi;
    icon_->SetDpiProbe(IconDpi);
    Hide();
    QCOMPARE(shellCalls.size(), 1);
    QCOMPARE(IconSide(shellCalls[0].data.hIcon), side);
}

// The picture is drawn again when the scale changes: the monitor's (WM_DPICHANGED) and a
// new Explorer's. (wine has one scale for all monitors and never changes it, so the
// scale comes from the probe and the message is sent as Windows sends it.)
void WindowsFormTest::iconRedrawnForANewScale()
{
    icon_->SetDpiProbe(IconDpi);
    Hide();
    const HICON first = shellCalls[0].data.hIcon;
    QCOMPARE(IconSide(first), 16);

    iconDpi = 144;
    SendDpiChanged(Window());
    QCOMPARE(Messages(1), QList<DWORD>({NIM_MODIFY}));
    QCOMPARE(shellCalls[1].data.uID, UINT(100));
    QCOMPARE(IconSide(shellCalls[1].data.hIcon), 24);
    QCOMPARE(IconSide(first), 0); // destroyed once Explorer has its own copy
    SendDpiChanged(Window());     // the same scale: nothing to draw
    QCOMPARE(shellCalls.size(), 2);

    iconDpi = 192;
    NewExplorer(Window());
    QCOMPARE(Messages(2), QList<DWORD>({NIM_ADD}));
    QCOMPARE(IconSide(shellCalls[2].data.hIcon), 32);

    // While the window is shown there is no icon to change; the next add has the size.
    form_->H1Click(form_.get());
    iconDpi = 120;
    SendDpiChanged(Window());
    QCOMPARE(Messages(3), QList<DWORD>({NIM_DELETE}));
    Hide();
    QCOMPARE(IconSide(shellCalls.last().data.hIcon), 20);
}

// A busy Explorer: the add times out (FALSE) and is made later all the same, so that
// every retry is refused as a second add. The icon is there: the window stays hidden.
void WindowsFormTest::busyExplorerMadeTheAddLate()
{
    icon_->SetTaskbarProbe(Taskbar, Now);
    shellTakesAdds = false;
    addsComeLate = true;
    form_->N1Click(form_.get());
    QVERIFY(!form_->isVisible());
    QCOMPARE(Messages(), QList<DWORD>({NIM_ADD}));
    addsComeLate = false;

    nowMs += 1000;
    form_->Timer1Timer(form_->Timer1);
    QCOMPARE(Messages(1), QList<DWORD>({NIM_ADD, NIM_MODIFY}));
    nowMs += WindowsNotifyIcon::RestartGraceMs;
    form_->Timer1Timer(form_->Timer1);
    QVERIFY(!form_->isVisible());
    QCOMPARE(shellCalls.size(), 3); // shown: not asked again

    // The icon works, and its removal leaves none behind.
    SendMessageW(Window(), 0x401, 100, WM_LBUTTONUP);
    QVERIFY(form_->isVisible());
    QCOMPARE(shellCalls.last().message, DWORD(NIM_DELETE));
    QVERIFY(explorerIcons.empty());
}

void WindowsFormTest::deletedDuringTheCall_data()
{
    QTest::addColumn<QString>("round");
    QTest::newRow("the retries of each second") << "retry";
    QTest::newRow("a new Explorer") << "explorer";
    QTest::newRow("a new native window") << "window";
}

// Two icons on the window. While Explorer takes the first one's add, a message that
// arrives meanwhile deletes it: the round goes on with the second, and the first leaves
// no icon behind.
void WindowsFormTest::deletedDuringTheCall()
{
    QFETCH(QString, round);
    icon_->SetTaskbarProbe(Taskbar, Now);
    NotifyIconData second = TrayIconData;
    second.id = 200;
    second.callback = {};
    shellTakesAdds = round != QLatin1String("retry");
    form_->hide();
    icon_->Add(TrayIconData);
    icon_->Add(second);
    shellTakesAdds = true;
    const qsizetype before = shellCalls.size();
    duringCall = [this](DWORD message, const NOTIFYICONDATAW &data) {
        if (message == NIM_ADD && data.uID == 100) {
            duringCall = {};
            icon_->Delete(TrayIconData);
        }
    };

    if (round == QLatin1String("retry")) {
        QVERIFY(icon_->IsAvailable());
    } else if (round == QLatin1String("explorer")) {
        NewExplorer(Window());
    } else {
        const Qt::WindowFlags flags = form_->windowFlags();
        QWidget holder;
        form_->setParent(&holder);
        form_->setParent(nullptr, flags);
        form_->winId(); // the new native window
    }
    QVERIFY(!duringCall); // the first icon's add came first
    QList<UINT> added;
    for (qsizetype i = before; i < shellCalls.size(); ++i)
        if (shellCalls[i].message == NIM_ADD)
            added << shellCalls[i].data.uID;
    QCOMPARE(added, QList<UINT>({100, 200}));
    QCOMPARE(explorerIcons, (std::set<std::pair<HWND, UINT>>{{Window(), 200}}));
    icon_->Delete(second);
    QVERIFY(explorerIcons.empty());
}

void WindowsFormTest::regionalChangeReadsAgain()
{
    CountingRegional regional;
    RegionalChangeFilter filter(regional);
    qApp->installNativeEventFilter(&filter);
    SendMessageW(Window(), WM_SETTINGCHANGE, 0, LPARAM(L"Environment"));
    QCOMPARE(regional.reloads, 0);
    SendMessageW(Window(), WM_SETTINGCHANGE, 0, LPARAM(L"intl"));
    QCOMPARE(regional.reloads, 1);
    qApp->removeNativeEventFilter(&filter);
}

void WindowsFormTest::sessionEndAsksOnce_data()
{
    QTest::addColumn<BoxResult>("answer");
    QTest::addColumn<LRESULT>("mayEnd");
    QTest::newRow("No refuses the end") << BoxResult::No << LRESULT(FALSE);
    QTest::newRow("Yes lets it end") << BoxResult::Yes << LRESULT(TRUE);
}

void WindowsFormTest::sessionEndAsksOnce()
{
    QFETCH(BoxResult, answer);
    QFETCH(LRESULT, mayEnd);
    Hide();
    fake_->boxes.answer = answer;
    // Windows asks each top-level window; the program answers once.
    QWidget other;
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    const HWND otherWindow = reinterpret_cast<HWND>(other.winId());
    QCOMPARE(SendMessageW(Window(), WM_QUERYENDSESSION, 0, 0), mayEnd);
    QCOMPARE(SendMessageW(otherWindow, WM_QUERYENDSESSION, 0, 0), mayEnd);
    QCOMPARE(fake_->boxes.shown.size(), 1);
    QCOMPARE(fake_->boxes.shown[0].text, QStringLiteral("确认要退出程序吗?"));
    QCOMPARE(fake_->boxes.shown[0].buttons, BoxButtons::YesNo);
    // The end called off (by this answer or another program's): the icon stays.
    SendMessageW(Window(), WM_ENDSESSION, FALSE, 0);
    SendMessageW(otherWindow, WM_ENDSESSION, FALSE, 0);
    QCOMPARE(shellCalls.size(), 1);
    QVERIFY(!form_->isVisible());

    // The next end is asked again.
    QCOMPARE(SendMessageW(Window(), WM_QUERYENDSESSION, 0, 0), mayEnd);
    QCOMPARE(fake_->boxes.shown.size(), 2);
    SendMessageW(Window(), WM_ENDSESSION, FALSE, 0);
}

namespace {
QStringList reasonCalls;
BOOL RecordReasonCreate(HWND window, LPCWSTR reason)
{
    reasonCalls << QStringLiteral("create %1 %2")
                       .arg(quintptr(window))
                       .arg(QString::fromWCharArray(reason));
    return TRUE;
}
BOOL RecordReasonDestroy(HWND window)
{
    reasonCalls << QStringLiteral("destroy %1").arg(quintptr(window));
    return TRUE;
}
} // namespace

void WindowsFormTest::sessionEndNamesTheProgram_data()
{
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<BoxResult>("answer");
    QTest::newRow("No, recorded") << true << BoxResult::No;
    QTest::newRow("Yes, recorded") << true << BoxResult::Yes;
    // wine has the calls, and does nothing with them.
    QTest::newRow("No, the system's calls") << false << BoxResult::No;
}

// While the question is open at the end of the session, Windows can name the program
// and why it holds the end up; not for other closes.
void WindowsFormTest::sessionEndNamesTheProgram()
{
    QFETCH(bool, recorded);
    QFETCH(BoxResult, answer);
    SessionEndReason reason;
    if (recorded)
        reason.SetCalls(RecordReasonCreate, RecordReasonDestroy);
    qApp->installNativeEventFilter(&reason);
    reasonCalls.clear();
    fake_->boxes.answer = answer;
    fake_->boxes.whileOpen = [] { reasonCalls << QStringLiteral("asked"); };
    const QString window = QString::number(quintptr(Window()));

    const LRESULT mayEnd = SendMessageW(Window(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    QCOMPARE(mayEnd, LRESULT(answer == BoxResult::Yes));
    QCOMPARE(fake_->boxes.shown.size(), 1);
    if (recorded)
        QCOMPARE(reasonCalls,
                 QStringList({"create " + window + " 等待确认退出", "asked", "destroy " + window}));
    SendMessageW(Window(), WM_ENDSESSION, FALSE, 0);

    // The title bar's close asks the same question, and holds no session up.
    fake_->boxes.answer = BoxResult::No;
    reasonCalls.clear();
    SendMessageW(Window(), WM_CLOSE, 0, 0); // Qt handles it from its queue
    QTRY_COMPARE(fake_->boxes.shown.size(), 2);
    QCOMPARE(reasonCalls, QStringList({"asked"}));
    QVERIFY(form_->isVisible());
    qApp->removeNativeEventFilter(&reason);
}

// The start-up asks for the classic style whatever Qt would take, and keeps the
// program's font for every kind of widget; Qt has no Windows 11 style to offer.
void WindowsFormTest::classicStyleEverywhere()
{
    QVERIFY(!QStyleFactory::keys().contains(QStringLiteral("windows11"), Qt::CaseInsensitive));
    QVERIFY(QStyleFactory::keys().contains(QStringLiteral("windowsvista"), Qt::CaseInsensitive));
    const QFont font = TForm1::FormFont();
    QApplication::setStyle(QStringLiteral("windows")); // as Qt picks one of its own
    QApplication::setFont(font);
    {
        const std::unique_ptr<SystemPlatform> platform = SystemPlatform::Create();
        QCOMPARE(QApplication::style()->name(), QStringLiteral("windowsvista"));
    }
    for (const char *kind : {"QMenu", "QMenuBar", "QMessageBox", "QLabel", "QPushButton"})
        QVERIFY2(QApplication::font(kind) == font, qPrintable(QStringLiteral("%1: %2").arg(
                                                       kind, QApplication::font(kind).toString())));
}

// The program's own shutdown, with the real ExitWindowsEx: Windows (here wine's
// wineboot) asks the program whether the session may end, and No keeps it running.
// Only in a throwaway wine session inside throwaway namespaces (real-shutdown.sh).
void WindowsFormTest::ownShutdownAsksTheCloseQuery()
{
    if (qEnvironmentVariable("TIKMARA_REAL_EXITWINDOWSEX") != QLatin1String("sandboxed"))
        QSKIP("the real ExitWindowsEx runs only in the sandbox of real-shutdown.sh");
    ShutdownCalls system;
    WindowsShutdown shutdown(system);
    services_.shutdown = &shutdown; // the form holds the services by reference
    fake_->boxes.answer = BoxResult::No;
    fake_->clock.now = QDateTime(QDate(2026, 12, 20), QTime(5, 0, 0));
    form_->Edit7->setText(QStringLiteral("5"));
    form_->Button4->click();
    form_->Timer4Timer(form_->Timer4);
    QCOMPARE(form_->Button4->text(), QStringLiteral("启动定时关机"));
    QTRY_COMPARE_WITH_TIMEOUT(fake_->boxes.shown.size(), 1, 30000);
    QCOMPARE(fake_->boxes.shown[0].text, QStringLiteral("确认要退出程序吗?"));
    // Refused: the program runs on.
    QVERIFY(form_->isVisible());
    QCOMPARE(fake_->boxes.shown.size(), 1);
}

QTEST_MAIN(WindowsFormTest)
#include "tst_windowsform.moc"
