#pragma once

#include "core/ShutdownTime.h"
#include "platform/NotifyIcon.h"
#include "platform/Platform.h"
#include "platform/ShutdownNotice.h"
#include "ui_Unit1.h"
#include "vcl/FormEvents.h"
#include "vcl/FormLook.h"

#include <QFont>
#include <QMainWindow>

#include <cstdint>

// The main window. Its handlers are bound to their events by the form description
// (Unit1.ui); they reach the system only through the platform services.
class TForm1 : public QMainWindow, public Ui::TForm1
{
    Q_OBJECT

public:
    // Single border with minimize but no maximize; the size is fixed by the client area.
    // Windows would otherwise give the window a sizing frame, and its manager a maximize
    // button; the last hint means nothing to the other window systems.
    static constexpr Qt::WindowFlags WindowStyle =
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
        Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;

    // A Simplified Chinese sans at the size whose CJK glyphs are 12 px wide, so the
    // fixed-size labels hold their usual texts. The start makes it the program's font
    // too: the pop-up menu and the boxes, windows of their own, then share it, and only
    // one font is loaded.
    static QFont FormFont();

    explicit TForm1(Platform &platform, QWidget *parent = nullptr);
    // The window goes at exit: so does its notification icon.
    ~TForm1() override;

    // Rewrites the date, time and uptime of the system information panel.
    void RefreshSystemInfo();

    // Runs handler code at the handler boundary (for callers outside the bound events).
    void Guard(const std::function<void()> &body) { events_.Guard(body); }

    // The notification icon's callback message (bound through TrayIconData).
    void TrayIconMessage(TMessage &Message);

signals:
    // The window has closed for good (its close query allowed it).
    void Closed();

public slots:
    void FormCreate(QObject *Sender);
    void FormShow(QObject *Sender);
    void FormCloseQuery(QObject *Sender, bool &CanClose);

    void Timer1Timer(QObject *Sender);
    void Timer2Timer(QObject *Sender);
    void Timer3Timer(QObject *Sender);
    void Timer4Timer(QObject *Sender);

    void Button1Click(QObject *Sender);
    void Button2Click(QObject *Sender);
    void Button3Click(QObject *Sender);
    void Button4Click(QObject *Sender);

    void Edit4KeyPress(QObject *Sender, QChar &Key);
    void Edit5KeyPress(QObject *Sender, QChar &Key);
    void Edit6KeyPress(QObject *Sender, QChar &Key);
    void Edit7KeyPress(QObject *Sender, QChar &Key);
    void Edit8KeyPress(QObject *Sender, QChar &Key);
    void Edit9KeyPress(QObject *Sender, QChar &Key);
    void Edit4Change(QObject *Sender);
    void Edit5Change(QObject *Sender);
    void Edit6Change(QObject *Sender);
    void Edit7Change(QObject *Sender);
    void Edit8Change(QObject *Sender);
    void Edit9Change(QObject *Sender);
    void Edit4Click(QObject *Sender);
    void Edit5Click(QObject *Sender);
    void Edit6Click(QObject *Sender);
    void Edit7Click(QObject *Sender);
    void Edit8Click(QObject *Sender);
    void Edit9Click(QObject *Sender);

    void N1Click(QObject *Sender);
    void H1Click(QObject *Sender);
    void A1Click(QObject *Sender);
    void A2Click(QObject *Sender);
    void A3Click(QObject *Sender);
    void E1Click(QObject *Sender);

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void ApplyFormStyle();
    // The notification area's answer to the hide that asked it (numbered by hideAsk_).
    void HideAnswered(std::uint64_t ask, NotifyIcon::Answer answer);
    void ShowFromNotificationArea();
    // Shows the notice and answers false when one of the fields is empty.
    bool TimeFieldsComplete(std::initializer_list<const QLineEdit *> fields);
    // Enables what the process needs to ask for a shutdown; failures are ignored.
    void EnableShutdownPrivilege();
    ShutdownReading ReadShutdownClocks();
    // While a shutdown is armed the machine must not fall asleep by itself.
    void HoldOffSleep(bool hold);
    // The warning a minute before the shutdown, and what the user answered to it.
    void ShowShutdownNotice();
    void WithdrawShutdownNotice();
    void ShutdownNoticeAnswered(ShutdownNotice::Answer answer);

    Platform &platform_;
    FormEvents events_;
    // Follows the desktop's palette, style and theme (a child of the form).
    FormLook *look_ = nullptr;
    // Hidden with its icon in the notification area (not merely minimized).
    bool inNotificationArea_ = false;
    // The hide whose answer is awaited (answers to older ones come too late), and whether
    // the window was minimized while its host was silent.
    std::uint64_t hideAsk_ = 0;
    bool minimizedForHide_ = false;
    // The shutdown check's last reading (at arming, then at each tick): a tick also
    // matches a second that began since.
    ShutdownReading shutdownPrevious_;
    // The armed fields' time, when they can fire; and whether this arming's warning has
    // been shown (and not yet withdrawn).
    std::optional<QTime> noticeTarget_;
    bool noticeShown_ = false;
};

// Program-wide state, zero at start.
extern TForm1 *Form1;
extern std::int32_t StopwatchHours;
extern std::int32_t StopwatchMinutes;
extern std::int32_t StopwatchSeconds;
extern std::int32_t CountdownHours;
extern std::int32_t CountdownMinutes;
extern std::int32_t CountdownSeconds;
extern NotifyIconData TrayIconData;
