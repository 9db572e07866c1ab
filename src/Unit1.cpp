#include "Unit1.h"

#include "core/ShutdownTime.h"
#include "core/TextFormats.h"
#include "vcl/CheapRepaint.h"

#include <QEvent>
#include <QLayout>

TForm1 *Form1 = nullptr;
std::int32_t StopwatchHours = 0;
std::int32_t StopwatchMinutes = 0;
std::int32_t StopwatchSeconds = 0;
std::int32_t CountdownHours = 0;
std::int32_t CountdownMinutes = 0;
std::int32_t CountdownSeconds = 0;

TForm1::TForm1(Platform &platform, QWidget *parent)
    : QMainWindow(parent), platform_(platform), events_(this, *platform.errorBox)
{
    setupUi(this);
    ApplyFormStyle();
    // Rewritten every second, also when nothing else happens: their repaint is most of
    // what the program costs while idle.
    MakeRepaintCheap(*Label1);
    MakeRepaintCheap(*Label2);
    events_.Bind();
}

void TForm1::ApplyFormStyle()
{
    // Single border with minimize but no maximize; the size is fixed by the client area.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // A Simplified Chinese sans at the size whose CJK glyphs are 12 px wide, so the
    // fixed-size labels hold their usual texts.
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Source Han Sans SC"), QStringLiteral("sans-serif")});
    font.setPixelSize(12);
    setFont(font);
    // The pop-up menu is not a child window of the form, so it takes the font itself.
    PopupMenu1->setFont(font);

    // The button-face colour as background.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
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
}

// ---- Stopwatch ----

void TForm1::Button1Click(QObject *) {}
void TForm1::Timer2Timer(QObject *) {}
void TForm1::Button2Click(QObject *) {}

// ---- Time entry fields ----

void TForm1::Edit4KeyPress(QObject *, QChar &) {}
void TForm1::Edit5KeyPress(QObject *, QChar &) {}
void TForm1::Edit6KeyPress(QObject *, QChar &) {}
void TForm1::Edit7KeyPress(QObject *, QChar &) {}
void TForm1::Edit8KeyPress(QObject *, QChar &) {}
void TForm1::Edit9KeyPress(QObject *, QChar &) {}
void TForm1::Edit4Change(QObject *) {}
void TForm1::Edit5Change(QObject *) {}
void TForm1::Edit6Change(QObject *) {}
void TForm1::Edit7Change(QObject *) {}
void TForm1::Edit8Change(QObject *) {}
void TForm1::Edit9Change(QObject *) {}
void TForm1::Edit4Click(QObject *) {}
void TForm1::Edit5Click(QObject *) {}
void TForm1::Edit6Click(QObject *) {}
void TForm1::Edit7Click(QObject *) {}
void TForm1::Edit8Click(QObject *) {}
void TForm1::Edit9Click(QObject *) {}

// ---- Countdown ----

void TForm1::Button3Click(QObject *) {}
void TForm1::Timer3Timer(QObject *) {}

// ---- Scheduled shutdown ----

void TForm1::Button4Click(QObject *)
{
    // The check comes before the caption is looked at, so it also guards cancelling.
    for (const QLineEdit *field : {Edit7, Edit8, Edit9}) {
        if (field->text().isEmpty()) {
            platform_.boxes->Show(this, QStringLiteral("请您输入完整的时间信息!"),
                                  QStringLiteral("提示"), BoxIcon::Information, BoxButtons::Ok);
            return;
        }
    }
    const bool arm = Button4->text() == QStringLiteral("启动定时关机");
    Timer4->setEnabled(arm);
    Button4->setText(arm ? QStringLiteral("取消定时关机") : QStringLiteral("启动定时关机"));
    Edit7->setEnabled(!arm);
    Edit8->setEnabled(!arm);
    Edit9->setEnabled(!arm);
}

void TForm1::Timer4Timer(QObject *)
{
    const QTime now = platform_.clock->Now().time();
    if (!ClockMatches(now, Edit7->text(), Edit8->text(), Edit9->text()))
        return;
    // Fired: idle caption, but the fields stay disabled until a cancel click.
    Timer4->setEnabled(false);
    Button4->setText(QStringLiteral("启动定时关机"));
    EnableShutdownPrivilege();
    platform_.shutdown->RequestShutdown();
}

void TForm1::EnableShutdownPrivilege()
{
    platform_.shutdown->EnableShutdownPrivilege();
}

// ---- Notification-area icon ----

void TForm1::FormCreate(QObject *) {}
void TForm1::N1Click(QObject *) {}
void TForm1::H1Click(QObject *) {}

// ---- Menu commands and close confirmation ----

void TForm1::A1Click(QObject *) {}
void TForm1::A2Click(QObject *) {}
void TForm1::A3Click(QObject *) {}
void TForm1::E1Click(QObject *) {}
void TForm1::FormCloseQuery(QObject *, bool &CanClose)
{
    CanClose = true;
}
