#include "FakePlatform.h"
#include "IconSide.h"
#include "Unit1.h"
#include "platform/windows/WindowsShutdownNotice.h"

#include <QApplication>
#include <QPixmap>
#include <QTest>

#include <windows.h>

#include <memory>
#include <set>

// The shutdown's notice on Qt's Windows platform: the balloon's notification icon (its
// Shell_NotifyIconW calls recorded), apart from the form's icon, and the click on the
// balloon as Windows reports it to the icon's window.

namespace {

struct ShellRecord
{
    DWORD message;
    NOTIFYICONDATAW data;
};
QList<ShellRecord> shellCalls;
// Explorer's icons, as it refuses a second add of one and changes only those it has.
std::set<UINT> explorerIcons;
bool shellTakesAdds = true; // false: Explorer refuses NIM_ADD (busy)
bool addsComeLate = false;  // a refused add is made all the same (a busy Explorer)

BOOL RecordShell(DWORD message, NOTIFYICONDATAW *data)
{
    shellCalls.push_back({message, *data});
    const bool there = explorerIcons.count(data->uID) > 0;
    switch (message) {
    case NIM_ADD:
        if (there)
            return FALSE;
        if (shellTakesAdds || addsComeLate)
            explorerIcons.insert(data->uID);
        return shellTakesAdds;
    case NIM_MODIFY:
        return there;
    case NIM_DELETE:
        explorerIcons.erase(data->uID);
        return there;
    }
    return FALSE;
}

QList<DWORD> Messages(qsizetype from = 0)
{
    QList<DWORD> messages;
    for (qsizetype i = from; i < shellCalls.size(); ++i)
        messages << shellCalls[i].message;
    return messages;
}

UINT iconDpi = 96;
UINT IconDpi(HWND)
{
    return iconDpi;
}

const QString armed = QStringLiteral("取消定时关机");

} // namespace

class WindowsNoticeTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void balloonRecord();
    void balloonClickShowsTheWindow();
    void iconBackAfterExplorerRestart();
    void refusedNoticeTriedOnceMore_data();
    void refusedNoticeTriedOnceMore();
    void iconAtTheNotificationAreasScale();

private:
    // Armed for 23:30:00 and ticked at 23:29:31: the notice shows.
    void ArmAndWarn();

    std::unique_ptr<FakePlatform> fake_;
    std::unique_ptr<WindowsShutdownNotice> notice_;
    Platform services_;
    std::unique_ptr<TForm1> form_;
};

void WindowsNoticeTest::init()
{
    // The record's icon when the executable has no icon resource.
    QPixmap red(32, 32);
    red.fill(Qt::red);
    QApplication::setWindowIcon(QIcon(red));
    shellCalls.clear();
    explorerIcons.clear();
    shellTakesAdds = true;
    addsComeLate = false;
    iconDpi = 96;
    fake_ = std::make_unique<FakePlatform>();
    notice_ = std::make_unique<WindowsShutdownNotice>();
    notice_->SetShellCall(RecordShell);
    services_ = fake_->Services();
    services_.shutdownNotice = notice_.get();
    form_ = std::make_unique<TForm1>(services_);
    form_->Timer1->setEnabled(false);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void WindowsNoticeTest::cleanup()
{
    form_.reset();
    notice_.reset();
    fake_.reset();
}

void WindowsNoticeTest::ArmAndWarn()
{
    form_->Edit7->setText(QStringLiteral("23"));
    form_->Edit8->setText(QStringLiteral("30"));
    form_->Edit9->setText(QStringLiteral("0"));
    fake_->clock.now = QDateTime(QDate(2026, 12, 20), QTime(23, 29, 30, 300));
    form_->Button4->click();
    QCOMPARE(form_->Button4->text(), armed);
    fake_->clock.now = fake_->clock.now.addSecs(1);
    form_->Timer4Timer(form_->Timer4);
    QCOMPARE(shellCalls.size(), 1);
}

void WindowsNoticeTest::balloonRecord()
{
    ArmAndWarn();
    const NOTIFYICONDATAW &add = shellCalls[0].data;
    QCOMPARE(shellCalls[0].message, DWORD(NIM_ADD));
    QCOMPARE(add.cbSize, DWORD(sizeof(NOTIFYICONDATAW)));
    QCOMPARE(add.hWnd, notice_->Window());
    QVERIFY(add.hWnd);
    QVERIFY(add.hWnd != reinterpret_cast<HWND>(form_->winId()));
    QCOMPARE(add.uID, UINT(101));
    QCOMPARE(add.uFlags, UINT(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO));
    QCOMPARE(add.uCallbackMessage, UINT(WindowsShutdownNotice::CallbackMessage));
    QVERIFY(add.hIcon);
    QCOMPARE(QString::fromWCharArray(add.szInfoTitle), QStringLiteral("定时关机"));
    QCOMPARE(QString::fromWCharArray(add.szInfo), QStringLiteral("将于 23:30:00 关机"));
    QCOMPARE(QString::fromWCharArray(add.szTip), QStringLiteral("将于 23:30:00 关机"));
    QCOMPARE(add.dwInfoFlags, DWORD(NIIF_WARNING));
    // the window that hears the icon is never shown
    QVERIFY(!IsWindowVisible(add.hWnd));

    // Cancelled: the icon goes, the same one, without a balloon.
    form_->Button4->click();
    QCOMPARE(shellCalls.size(), 2);
    const NOTIFYICONDATAW &del = shellCalls[1].data;
    QCOMPARE(shellCalls[1].message, DWORD(NIM_DELETE));
    QCOMPARE(del.hWnd, add.hWnd);
    QCOMPARE(del.uID, UINT(101));
    QVERIFY(!(del.uFlags & NIF_INFO));
    // a second cancel or exit deletes nothing more
    form_.reset();
    QCOMPARE(shellCalls.size(), 2);
}

void WindowsNoticeTest::balloonClickShowsTheWindow()
{
    ArmAndWarn();
    form_->N1Click(form_.get()); // the fake notification area takes the form's icon
    QVERIFY(!form_->isVisible());
    const HWND icon = notice_->Window();
    const UINT callback = WindowsShutdownNotice::CallbackMessage;

    // Another icon's identifier, mere movement, the balloon timing out: nothing.
    SendMessageW(icon, callback, 100, NIN_BALLOONUSERCLICK);
    SendMessageW(icon, callback, 101, WM_MOUSEMOVE);
    SendMessageW(icon, callback, 101, NIN_BALLOONTIMEOUT);
    QVERIFY(!form_->isVisible());

    // A click on the balloon, posted as Explorer does.
    PostMessageW(icon, callback, 101, NIN_BALLOONUSERCLICK);
    QTRY_VERIFY(form_->isVisible());
    QCOMPARE(form_->focusWidget(), form_->Button4);
    QVERIFY(!fake_->notifyIcon.present);
    QCOMPARE(form_->Button4->text(), armed);
    QCOMPARE(shellCalls.size(), 1); // the balloon's icon stays while armed

    // Once withdrawn, a click that comes late does nothing.
    form_->Button4->click();
    form_->N1Click(form_.get());
    SendMessageW(icon, callback, 101, NIN_BALLOONUSERCLICK);
    SendMessageW(icon, callback, 101, WM_LBUTTONUP);
    QVERIFY(!form_->isVisible());
}

void WindowsNoticeTest::iconBackAfterExplorerRestart()
{
    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    ArmAndWarn();
    SendMessageW(notice_->Window(), taskbarCreated, 0, 0);
    QCOMPARE(shellCalls.size(), 2);
    QCOMPARE(shellCalls[1].message, DWORD(NIM_ADD));
    QCOMPARE(shellCalls[1].data.uID, UINT(101));
    QVERIFY(!(shellCalls[1].data.uFlags & NIF_INFO)); // the balloon is not repeated
    // Not once withdrawn.
    form_->Button4->click();
    SendMessageW(notice_->Window(), taskbarCreated, 0, 0);
    QCOMPARE(shellCalls.size(), 3);
    QCOMPARE(shellCalls[2].message, DWORD(NIM_DELETE));
}

void WindowsNoticeTest::refusedNoticeTriedOnceMore_data()
{
    QTest::addColumn<bool>("takesTheRetry");
    QTest::addColumn<bool>("late");
    QTest::addColumn<QList<DWORD>>("retry");
    QTest::addColumn<bool>("shown");
    QTest::newRow("taken a second later") << true << false << QList<DWORD>{NIM_ADD} << true;
    QTest::newRow("refused again: no third try")
        << false << false << QList<DWORD>{NIM_ADD, NIM_MODIFY} << false;
    // The first add timed out and was made all the same: the retry is a second add.
    QTest::newRow("made late by a busy Explorer")
        << false << true << QList<DWORD>{NIM_ADD, NIM_MODIFY} << true;
}

// The one notice of the shutdown is not lost to a busy Explorer at that second.
void WindowsNoticeTest::refusedNoticeTriedOnceMore()
{
    QFETCH(bool, takesTheRetry);
    QFETCH(bool, late);
    QFETCH(QList<DWORD>, retry);
    QFETCH(bool, shown);
    shellTakesAdds = false;
    addsComeLate = late;
    ArmAndWarn();
    addsComeLate = false;
    shellTakesAdds = takesTheRetry;
    QTRY_COMPARE(Messages(1), retry);
    for (qsizetype i = 1; i < shellCalls.size(); ++i)
        QVERIFY(shellCalls[i].data.uFlags & NIF_INFO);                         // with its balloon
    QVERIFY(!KillTimer(notice_->Window(), WindowsShutdownNotice::RetryTimer)); // once
    QCOMPARE(explorerIcons.count(101), size_t(shown));

    // A click on it is answered; withdrawn, it leaves no icon behind.
    if (shown) {
        form_->N1Click(form_.get());
        SendMessageW(notice_->Window(), WindowsShutdownNotice::CallbackMessage, 101,
                     NIN_BALLOONUSERCLICK);
        QVERIFY(form_->isVisible());
    }
    form_->Button4->click();
    QCOMPARE(shellCalls.last().message, DWORD(NIM_DELETE));
    QVERIFY(explorerIcons.empty());
}

// Drawn at the scale of the notification area's monitor, as the form's icon is, and
// again when that changes. (wine's scale is one and fixed: the probe gives it.)
void WindowsNoticeTest::iconAtTheNotificationAreasScale()
{
    notice_->SetDpiProbe(IconDpi);
    iconDpi = 144;
    ArmAndWarn();
    const HICON first = shellCalls[0].data.hIcon;
    QCOMPARE(IconSide(first), 24);

    iconDpi = 192;
    RECT rect{};
    SendMessageW(notice_->Window(), WM_DPICHANGED, MAKEWPARAM(192, 192), LPARAM(&rect));
    QCOMPARE(Messages(1), QList<DWORD>({NIM_MODIFY}));
    QCOMPARE(IconSide(shellCalls[1].data.hIcon), 32);
    QVERIFY(!(shellCalls[1].data.uFlags & NIF_INFO)); // the balloon is not repeated
    QCOMPARE(IconSide(first), 0);

    iconDpi = 120;
    explorerIcons.clear();
    SendMessageW(notice_->Window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    QCOMPARE(Messages(2), QList<DWORD>({NIM_ADD}));
    QCOMPARE(IconSide(shellCalls[2].data.hIcon), 20);
}

QTEST_MAIN(WindowsNoticeTest)
#include "tst_windowsnotice.moc"
