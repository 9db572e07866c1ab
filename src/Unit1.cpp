#include "Unit1.h"

#include "core/ElapsedText.h"
#include "core/Exception.h"
#include "core/FontFamilies.h"
#include "core/ShutdownTime.h"
#include "core/StrToInt.h"
#include "core/TextFormats.h"
#include "core/TimeEntry.h"
#include "platform/SleepInhibitor.h"
#include "platform/WindowPlacement.h"
#include "vcl/CheapRepaint.h"
#include "vcl/FormLook.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFontDatabase>
#include <QLayout>
#include <QLineEdit>

#include <limits>
#include <utility>

TForm1 *Form1 = nullptr;
std::int32_t StopwatchHours = 0;
std::int32_t StopwatchMinutes = 0;
std::int32_t StopwatchSeconds = 0;
std::int32_t CountdownHours = 0;
std::int32_t CountdownMinutes = 0;
std::int32_t CountdownSeconds = 0;
NotifyIconData TrayIconData;

TForm1::TForm1(Platform &platform, QWidget *parent)
    : QMainWindow(parent), platform_(platform),
      events_(this, *platform.errorBox, platform.sessionEnd)
{
    // Before the components exist, so that they are created with the form's font and
    // colours instead of each being told of a change afterwards.
    ApplyFormStyle();
    // The window manager works out the window's frame while the components are built,
    // so the window is placed before it is mapped without waiting for the answer.
    platform_.placement->AnticipateFrame(*this);
    setupUi(this);
    // Drawn the form's way whatever the style: group boxes with the frame's top line
    // through the caption, framed edit fields, and readable stopwatch output.
    look_->TakeControls();
    for (QLineEdit *output : {Edit1, Edit2, Edit3})
        look_->KeepReadableWhenDisabled(*output);
    setWindowTitle(QStringLiteral("Tikmara [测试版]  Ver:" TIKMARA_VERSION));
    // The pop-up menu is not a child window of the form, so it takes the font itself.
    PopupMenu1->setFont(font());
    // Rewritten every second, also when nothing else happens: their repaint is most of
    // what the program costs while idle.
    MakeRepaintCheap(*Label1);
    MakeRepaintCheap(*Label2);
    events_.Bind();
    if (ShutdownNotice *notice = platform_.shutdownNotice)
        notice->SetHandler([this](ShutdownNotice::Answer answer) {
            Guard([&] { ShutdownNoticeAnswered(answer); });
        });
}

TForm1::~TForm1()
{
    // Removed only now that the program really ends: a Yes to the close query does not
    // end it when the session's end is then called off, and a window hidden in the
    // notification area must keep its icon to be reachable.
    if (TrayIconData.window == this) {
        platform_.notifyIcon->Delete(TrayIconData);
        TrayIconData = {};
    }
    HoldOffSleep(false);
    WithdrawShutdownNotice();
    if (ShutdownNotice *notice = platform_.shutdownNotice)
        notice->SetHandler({});
}

QFont TForm1::FormFont()
{
    // Chosen once: the start asks for it twice, and each look-up lists every family.
    static const QStringList families = InstalledFamilies(
        {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
         QStringLiteral("Source Han Sans SC"), QStringLiteral("Microsoft YaHei"),
         QStringLiteral("sans-serif")},
        [](const QString &family) { return QFontDatabase::hasFamily(family); });
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(12);
    return font;
}

void TForm1::ApplyFormStyle()
{
    setWindowFlags(WindowStyle);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    setFont(FormFont());

    // The button-face colour as background, from the desktop's palette of the moment.
    look_ = new FormLook(*this);
}

bool TForm1::event(QEvent *event)
{
    if (event->type() == QEvent::LocaleChange)
        platform_.regional->Reload();
    // Some window managers maximize a fixed-size window on request all the same.
    if (event->type() == QEvent::WindowStateChange &&
        windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    return QMainWindow::event(event);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // Reached only when the close query has allowed it.
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        emit Closed();
}

// ---- System information panel ----

void TForm1::RefreshSystemInfo()
{
    // One reading of the tick count serves all three parts.
    Label1->setText(UptimeLabelText(platform_.tickCount->Milliseconds()));
    const QDateTime now = platform_.clock->Now();
    Label2->setText(SystemTimeLabelText(now.date(), now.time(), platform_.regional->Current()));
}

void TForm1::FormShow(QObject *)
{
    RefreshSystemInfo();
}

void TForm1::Timer1Timer(QObject *)
{
    RefreshSystemInfo();
    // A notification area that goes away (its host ended or crashed) takes the only way
    // back to a hidden window with it: the window comes back by itself instead.
    if (inNotificationArea_ && !platform_.notifyIcon->IsAvailable())
        ShowFromNotificationArea();
}

// ---- Stopwatch ----

namespace {

const QString StopwatchIdle = QStringLiteral("开始计时");

QString NowStamp(Platform &platform)
{
    const QDateTime now = platform.clock->Now();
    return StampText(now.date(), now.time(), platform.regional->Current());
}

} // namespace

void TForm1::Button1Click(QObject *)
{
    if (Button1->text() != StopwatchIdle) {
        Timer2->setEnabled(false);
        Button1->setText(StopwatchIdle);
        Edit2->setText(NowStamp(platform_));
        Button2->setEnabled(true);
        StopwatchHours = 0;
        StopwatchMinutes = 0;
        StopwatchSeconds = 0;
    } else {
        Timer2->setEnabled(true);
        Button1->setText(QStringLiteral("停止计时"));
        Edit1->setText(NowStamp(platform_));
        Edit2->setText(QStringLiteral("尚未停止计时"));
        Edit3->setText(ElapsedText(StopwatchHours, StopwatchMinutes, StopwatchSeconds));
        Button2->setEnabled(false);
    }
}

void TForm1::Timer2Timer(QObject *)
{
    // The hours are 32-bit signed: at 2147483647 时 59 分 59 秒 (some 245000 years) the
    // stopwatch stays put rather than overflow.
    constexpr std::int32_t MaxHours = std::numeric_limits<std::int32_t>::max();
    if (StopwatchHours == MaxHours && StopwatchMinutes == 59 && StopwatchSeconds == 59) {
        Edit3->setText(ElapsedText(StopwatchHours, StopwatchMinutes, StopwatchSeconds));
        return;
    }
    ++StopwatchSeconds;
    if (StopwatchSeconds == 60) {
        ++StopwatchMinutes;
        StopwatchSeconds = 0;
    }
    if (StopwatchMinutes == 60) {
        ++StopwatchHours;
        StopwatchMinutes = 0;
    }
    Edit3->setText(ElapsedText(StopwatchHours, StopwatchMinutes, StopwatchSeconds));
}

void TForm1::Button2Click(QObject *)
{
    StopwatchHours = 0;
    StopwatchMinutes = 0;
    StopwatchSeconds = 0;
    const QString notStarted = QStringLiteral("尚未开始计时");
    Edit1->setText(notStarted);
    Edit2->setText(notStarted);
    Edit3->setText(notStarted);
}

// ---- Time entry fields ----

// The six fields behave alike; each handler only names its field. Only typed
// characters are filtered: text that arrives otherwise (the context menu's Paste,
// Shift+Insert, a middle-click paste of the X selection, a drop) goes in as it stands,
// and the countdown's conversion answers for it.
namespace {

void FilterTimeEntryKey(QChar &key)
{
    if (!IsTimeEntryChar(key))
        key = QChar(0);
}

void RefillEmptyTimeEntry(QLineEdit *field)
{
    // The refill raises the change event once more, which then finds "0".
    if (field->text().isEmpty())
        field->setText(QStringLiteral("0"));
}

void SelectTimeEntry(QLineEdit *field)
{
    field->selectAll();
}

void SetTimeEntriesEnabled(std::initializer_list<QLineEdit *> fields, bool enabled)
{
    for (QLineEdit *field : fields)
        field->setEnabled(enabled);
}

} // namespace

bool TForm1::TimeFieldsComplete(std::initializer_list<const QLineEdit *> fields)
{
    for (const QLineEdit *field : fields) {
        if (field->text().isEmpty()) {
            platform_.boxes->Show(this, QStringLiteral("请您输入完整的时间信息!"),
                                  QStringLiteral("提示"), BoxIcon::Information, BoxButtons::Ok);
            return false;
        }
    }
    return true;
}

void TForm1::Edit4KeyPress(QObject *, QChar &Key)
{
    FilterTimeEntryKey(Key);
}
void TForm1::Edit5KeyPress(QObject *, QChar &Key)
{
    FilterTimeEntryKey(Key);
}
void TForm1::Edit6KeyPress(QObject *, QChar &Key)
{
    FilterTimeEntryKey(Key);
}
void TForm1::Edit7KeyPress(QObject *, QChar &Key)
{
    FilterTimeEntryKey(Key);
}
void TForm1::Edit8KeyPress(QObject *, QChar &Key)
{
    FilterTimeEntryKey(Key);
}
void TForm1::Edit9KeyPress(QObject *, QChar &Key)
{
    FilterTimeEntryKey(Key);
}
void TForm1::Edit4Change(QObject *)
{
    RefillEmptyTimeEntry(Edit4);
}
void TForm1::Edit5Change(QObject *)
{
    RefillEmptyTimeEntry(Edit5);
}
void TForm1::Edit6Change(QObject *)
{
    RefillEmptyTimeEntry(Edit6);
}
void TForm1::Edit7Change(QObject *)
{
    RefillEmptyTimeEntry(Edit7);
}
void TForm1::Edit8Change(QObject *)
{
    RefillEmptyTimeEntry(Edit8);
}
void TForm1::Edit9Change(QObject *)
{
    RefillEmptyTimeEntry(Edit9);
}
void TForm1::Edit4Click(QObject *)
{
    SelectTimeEntry(Edit4);
}
void TForm1::Edit5Click(QObject *)
{
    SelectTimeEntry(Edit5);
}
void TForm1::Edit6Click(QObject *)
{
    SelectTimeEntry(Edit6);
}
void TForm1::Edit7Click(QObject *)
{
    SelectTimeEntry(Edit7);
}
void TForm1::Edit8Click(QObject *)
{
    SelectTimeEntry(Edit8);
}
void TForm1::Edit9Click(QObject *)
{
    SelectTimeEntry(Edit9);
}

// ---- Countdown ----

namespace {

const QString CountdownIdle = QStringLiteral("开始倒计时");

// A negative duration would count down for ever; it is refused like a text that does
// not convert, naming the text.
std::int32_t CountdownValue(const QString &text)
{
    const std::int32_t value = StrToInt(text);
    if (value < 0)
        throw EConvertError(InvalidIntegerMessage(text));
    return value;
}

} // namespace

void TForm1::Button3Click(QObject *)
{
    if (Button3->text() != CountdownIdle) {
        // The counters and fields keep the time remaining; the next start reads the fields.
        Button3->setText(CountdownIdle);
        Timer3->setEnabled(false);
        SetTimeEntriesEnabled({Edit4, Edit5, Edit6}, true);
        return;
    }
    if (!TimeFieldsComplete({Edit4, Edit5, Edit6}))
        return;
    CountdownHours = CountdownValue(Edit4->text());
    CountdownMinutes = CountdownValue(Edit5->text());
    CountdownSeconds = CountdownValue(Edit6->text());
    Button3->setText(QStringLiteral("停止倒计时"));
    Timer3->setEnabled(true);
    SetTimeEntriesEnabled({Edit4, Edit5, Edit6}, false);
}

void TForm1::Timer3Timer(QObject *)
{
    // Counters are never negative (refused at start) and at most 2147483647, and they
    // only decrease, so only zero needs care: no overflow is possible.
    bool counted = true;
    if (CountdownSeconds != 0) {
        --CountdownSeconds;
    } else if (CountdownMinutes != 0) {
        --CountdownMinutes;
        CountdownSeconds = 59;
    } else if (CountdownHours != 0) {
        --CountdownHours;
        CountdownMinutes = 59;
        CountdownSeconds = 59;
    } else {
        counted = false; // started at zero: the fields keep what was typed
    }
    if (counted) {
        Edit4->setText(DecimalText(CountdownHours));
        Edit5->setText(DecimalText(CountdownMinutes));
        Edit6->setText(DecimalText(CountdownSeconds));
        if (CountdownHours != 0 || CountdownMinutes != 0 || CountdownSeconds != 0)
            return;
    }
    Timer3->setEnabled(false);
    platform_.beep->MessageBeep();
    SetTimeEntriesEnabled({Edit4, Edit5, Edit6}, true);
    // Timers go on ticking while the box is open; the caption changes once it is closed.
    platform_.boxes->Show(this, QStringLiteral("倒计时时间已到!"), QStringLiteral("提示"),
                          BoxIcon::Information, BoxButtons::Ok);
    Button3->setText(CountdownIdle);
}

// ---- Scheduled shutdown ----

namespace {
const QString ShutdownIdle = QStringLiteral("启动定时关机");
} // namespace

void TForm1::Button4Click(QObject *)
{
    // The check comes before the caption is looked at, so it also guards cancelling.
    if (!TimeFieldsComplete({Edit7, Edit8, Edit9}))
        return;
    const bool arm = Button4->text() == ShutdownIdle;
    // Read, not compared: the first comparison comes a tick later.
    if (arm) {
        shutdownPrevious_ = ReadShutdownClocks();
        // The fields cannot change while armed: their time is read once.
        noticeTarget_ = ShutdownTarget(Edit7->text(), Edit8->text(), Edit9->text());
    }
    WithdrawShutdownNotice();
    Timer4->setEnabled(arm);
    Button4->setText(arm ? QStringLiteral("取消定时关机") : ShutdownIdle);
    SetTimeEntriesEnabled({Edit7, Edit8, Edit9}, !arm);
    HoldOffSleep(arm);
}

void TForm1::Timer4Timer(QObject *)
{
    const ShutdownReading now = ReadShutdownClocks();
    const ShutdownReading previous = std::exchange(shutdownPrevious_, now);
    if (!ShutdownDue(previous, now, Edit7->text(), Edit8->text(), Edit9->text())) {
        // Once per arming; the shutdown itself never waits for it.
        if (noticeTarget_ && !noticeShown_ && ShutdownNoticeDue(now.clock.time(), *noticeTarget_))
            ShowShutdownNotice();
        return;
    }
    // Fired: idle caption, but the fields stay disabled until a cancel click.
    Timer4->setEnabled(false);
    Button4->setText(ShutdownIdle);
    HoldOffSleep(false);
    WithdrawShutdownNotice();
    EnableShutdownPrivilege();
    platform_.shutdown->RequestShutdown();
}

ShutdownReading TForm1::ReadShutdownClocks()
{
    ShutdownReading reading;
    reading.sinceStart = platform_.tickCount->Milliseconds();
    reading.awake = platform_.tickCount->AwakeMilliseconds();
    reading.clock = platform_.clock->Now();
    return reading;
}

void TForm1::HoldOffSleep(bool hold)
{
    if (SleepInhibitor *inhibitor = platform_.sleepInhibitor)
        hold ? inhibitor->Hold() : inhibitor->Release();
}

void TForm1::ShowShutdownNotice()
{
    noticeShown_ = true;
    if (ShutdownNotice *notice = platform_.shutdownNotice)
        notice->Show(QStringLiteral("定时关机"), ShutdownNoticeBody(*noticeTarget_),
                     QStringLiteral("取消定时关机"));
}

void TForm1::WithdrawShutdownNotice()
{
    if (!std::exchange(noticeShown_, false))
        return;
    if (ShutdownNotice *notice = platform_.shutdownNotice)
        notice->Withdraw();
}

void TForm1::ShutdownNoticeAnswered(ShutdownNotice::Answer answer)
{
    // Only the notice of the shutdown armed now: an answer that comes after it fired or
    // was cancelled does nothing.
    if (!noticeShown_ || !Timer4->enabled())
        return;
    if (answer == ShutdownNotice::Answer::Cancel) {
        Button4Click(Button4);
        return;
    }
    // The window comes up, from the notification area too, ready for the cancel click.
    if (inNotificationArea_) {
        ShowFromNotificationArea();
    } else {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        raise();
        activateWindow();
    }
    Button4->setFocus(Qt::OtherFocusReason);
}

void TForm1::EnableShutdownPrivilege()
{
    platform_.shutdown->EnableShutdownPrivilege();
}

// ---- Notification-area icon ----

namespace {
// WM_USER + 1: the number of the icon's callback message.
constexpr std::uint32_t TrayIconCallbackMessage = 0x401;
} // namespace

void TForm1::FormCreate(QObject *)
{
    TrayIconData.window = this;
    TrayIconData.id = 100;
    TrayIconData.callbackMessage = TrayIconCallbackMessage;
    TrayIconData.icon = QApplication::windowIcon();
    TrayIconData.tip = QStringLiteral("Tikmara[Corvelle工作室制作]");
    TrayIconData.menu = PopupMenu1;
    TrayIconData.callback = [this](TMessage &message) { Guard([&] { TrayIconMessage(message); }); };
}

void TForm1::N1Click(QObject *)
{
    // Asked now, as a tray can come and go at any time; its host may answer later.
    const std::uint64_t ask = ++hideAsk_;
    minimizedForHide_ = false;
    platform_.notifyIcon->AskAvailable(this, [this, ask](NotifyIcon::Answer answer) {
        Guard([&] { HideAnswered(ask, answer); });
    });
}

void TForm1::HideAnswered(std::uint64_t ask, NotifyIcon::Answer answer)
{
    if (ask != hideAsk_)
        return;
    switch (answer) {
    case NotifyIcon::Answer::Silent:
        // Hidden now, the window could not be reached until the host answers, which may
        // be never: minimized meanwhile, with its taskbar entry.
        if (!std::exchange(minimizedForHide_, true))
            setWindowState(windowState() | Qt::WindowMinimized);
        return;
    case NotifyIcon::Answer::Unavailable:
        // Without a notification area there would be no way back: minimize instead and
        // keep the taskbar entry.
        ++hideAsk_;
        if (!std::exchange(minimizedForHide_, false))
            setWindowState(windowState() | Qt::WindowMinimized);
        return;
    case NotifyIcon::Answer::Available:
        ++hideAsk_;
        // Brought back by the user while the host was silent: that stands.
        if (std::exchange(minimizedForHide_, false) && !isMinimized())
            return;
        break;
    }
    // Hidden without being minimized first. On X11 a window minimized and then withdrawn
    // races the window manager's iconify: Qt either loses the minimized state, and then
    // maps the window iconic for good at the restore, or maps it iconic at the restore
    // and has the window manager slide it back from the bottom of the screen. (A window
    // minimized while the host was silent was iconified long before.)
    hide();
    platform_.notifyIcon->Add(TrayIconData);
    inNotificationArea_ = true;
}

void TForm1::ShowFromNotificationArea()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show(); // runs FormShow, which refreshes the system information panel
    activateWindow();
    platform_.notifyIcon->Delete(TrayIconData);
    inNotificationArea_ = false;
}

void TForm1::H1Click(QObject *)
{
    ShowFromNotificationArea();
}

void TForm1::TrayIconMessage(TMessage &Message)
{
    switch (Message.LParam) {
    case TrayMouse::RButtonUp:
        platform_.notifyIcon->PopupMenu(*PopupMenu1, platform_.notifyIcon->PointerPosition());
        break;
    case TrayMouse::LButtonUp:
        // A double click ends with this release too, so it restores as well.
        ShowFromNotificationArea();
        // The window itself carries its taskbar entry here (no hidden owner window, no
        // tool-window style), so showing it has made the entry visible again.
        break;
    default:
        break;
    }
    Message.Result = 0;
}

// ---- Menu commands and close confirmation ----

void TForm1::A1Click(QObject *)
{
    platform_.browser->OpenUrl(QStringLiteral(TIKMARA_UPDATE_URL));
}

namespace {
void ShowAboutBox(MessageBoxes &boxes, QWidget *owner)
{
    boxes.Show(owner, QStringLiteral("Tikmara[测试版] Ver:" TIKMARA_VERSION " 感谢您的使用!"),
               QStringLiteral("关于"), BoxIcon::Information, BoxButtons::Ok);
}
} // namespace

void TForm1::A2Click(QObject *)
{
    ShowAboutBox(*platform_.boxes, this);
}

void TForm1::A3Click(QObject *)
{
    ShowAboutBox(*platform_.boxes, this);
}

void TForm1::E1Click(QObject *)
{
    // The title bar's path: the close query decides, also while the window is hidden.
    close();
}

void TForm1::FormCloseQuery(QObject *, bool &CanClose)
{
    CanClose =
        platform_.boxes->Show(this, QStringLiteral("确认要退出程序吗?"), QStringLiteral("提示"),
                              BoxIcon::Question, BoxButtons::YesNo) == BoxResult::Yes;
    // The icon stays until the program really ends (see ~TForm1).
}
