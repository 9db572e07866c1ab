#include "FakePlatform.h"
#include "Unit1.h"
#include "platform/windows/WindowsShutdownNotice.h"

#include <QApplication>
#include <QPixmap>
#include <QTest>

#include <windows.h>

#include <memory>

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

BOOL RecordShell(DWORD message, NOTIFYICONDATAW *data)
{
    shellCalls.push_back({message, *data});
    return TRUE;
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

QTEST_MAIN(WindowsNoticeTest)
#include "tst_windowsnotice.moc"
