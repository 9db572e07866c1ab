#pragma once

#include "platform/NotifyIcon.h"
#include "platform/Platform.h"
#include "platform/SessionEndQuery.h"
#include "platform/ShutdownNotice.h"
#include "platform/SleepInhibitor.h"
#include "platform/WindowPlacement.h"

#include <QList>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>

// Fakes of every platform service, with what each was asked recorded.

class FakeTickCount final : public TickCount
{
public:
    std::uint64_t Milliseconds() override { return value; }
    std::optional<std::uint64_t> AwakeMilliseconds() override { return awake; }
    std::uint64_t value = 0;
    // Unknown unless a test sets it, as on a system that does not tell.
    std::optional<std::uint64_t> awake;
};

class FakeClock final : public LocalClock
{
public:
    QDateTime Now() override { return now; }
    QDateTime now{QDate(2026, 12, 20), QTime(20, 5, 9)};
};

class FakeRegional final : public RegionalSettingsSource
{
public:
    const RegionalSettings &Current() override { return settings; }
    void Reload() override { ++reloads; }
    RegionalSettings settings;
    int reloads = 0;
};

struct ShownBox
{
    QString text;
    QString caption;
    BoxIcon icon;
    BoxButtons buttons;
};

class FakeMessageBoxes final : public MessageBoxes
{
public:
    BoxResult Show(QWidget *, const QString &text, const QString &caption, BoxIcon icon,
                   BoxButtons buttons) override
    {
        shown.push_back({text, caption, icon, buttons});
        if (whileOpen)
            whileOpen();
        if (buttons == BoxButtons::Ok)
            return BoxResult::Ok;
        return answer;
    }
    QList<ShownBox> shown;
    BoxResult answer = BoxResult::No;
    // Runs while a box is "open", as the nested loop of a real box would run timers.
    std::function<void()> whileOpen;
};

class FakeErrorBox final : public ErrorBox
{
public:
    void ShowError(const QString &title, const QString &message) override
    {
        shown.push_back({title, message});
    }
    QList<QPair<QString, QString>> shown;
};

class FakeBeep final : public Beep
{
public:
    void MessageBeep() override { ++beeps; }
    int beeps = 0;
};

class FakeShutdown final : public SystemShutdown
{
public:
    void EnableShutdownPrivilege() override { calls << QStringLiteral("privilege"); }
    void RequestShutdown() override { calls << QStringLiteral("shutdown"); }
    QStringList calls;
};

class FakeSleepInhibitor final : public SleepInhibitor
{
public:
    void Hold() override
    {
        calls << QStringLiteral("hold");
        held = true;
    }
    void Release() override
    {
        calls << QStringLiteral("release");
        held = false;
    }
    QStringList calls;
    bool held = false;
};

// The desktop's question at the end of the session: a test calls ask() as the desktop
// would.
class FakeSessionEndQuery final : public SessionEndQuery
{
public:
    void Answer(std::function<bool()> a) override { ask = std::move(a); }
    std::function<bool()> ask;
};

class FakeBrowser final : public BrowserLauncher
{
public:
    void OpenUrl(const QString &url) override { opened << url; }
    QStringList opened;
};

// A notification area that records what it was asked and sends mouse messages for
// the icon it holds, as the system would.
class FakeNotifyIcon final : public NotifyIcon
{
public:
    void Add(const NotifyIconData &data) override
    {
        Record(QStringLiteral("add"), data);
        if (available && !present) {
            present = true;
            shown = data;
        }
    }
    void Delete(const NotifyIconData &data) override
    {
        Record(QStringLiteral("delete"), data);
        if (present && data.window == shown.window && data.id == shown.id)
            present = false;
    }
    bool IsAvailable() override { return available; }
    // Answered at once from available, unless a test answers itself (Answer()).
    void AskAvailable(QObject *context, std::function<void(NotifyIcon::Answer)> answer) override
    {
        if (answersAtOnce) {
            answer(available ? NotifyIcon::Answer::Available : NotifyIcon::Answer::Unavailable);
            return;
        }
        asks.push_back({context, std::move(answer)});
    }
    // Answers ask number `ask` (0 for the first), as a host would, unless its asker is gone.
    void Answer(qsizetype ask, NotifyIcon::Answer answer)
    {
        if (const auto &[context, then] = asks.at(ask); context)
            then(answer);
    }
    QPoint PointerPosition() override { return pointer; }
    void PopupMenu(QMenu &menu, QPoint at) override
    {
        popups.push_back({&menu, at});
        if (onPopup)
            onPopup();
    }

    // The callback message for a mouse message over the icon; false when no icon is
    // there to be clicked.
    bool Send(std::intptr_t mouseMessage, std::intptr_t *result = nullptr)
    {
        if (!present)
            return false;
        // A copy: the handler may delete the icon (and in the real system, the record
        // is the window's, not the area's).
        const NotifyIconData data = shown;
        TMessage message{data.callbackMessage, data.id, mouseMessage, -1};
        data.callback(message);
        if (result)
            *result = message.Result;
        return true;
    }

    struct Call
    {
        QString what;
        const NotifyIconData *record;
    };
    QList<Call> calls;
    bool available = true;
    bool answersAtOnce = true;
    QList<std::pair<QPointer<QObject>, std::function<void(NotifyIcon::Answer)>>> asks;
    bool present = false;
    NotifyIconData shown;
    QPoint pointer{640, 1010};
    QList<QPair<QMenu *, QPoint>> popups;
    // Runs at each add and delete, to see the window as it is at that moment.
    std::function<void(const QString &what)> onCall;
    std::function<void()> onPopup;

private:
    void Record(const QString &what, const NotifyIconData &data)
    {
        calls.push_back({what, &data});
        if (onCall)
            onCall(what);
    }
};

// A notification service that records what it was asked and answers as the user would.
class FakeShutdownNotice final : public ShutdownNotice
{
public:
    struct Shown
    {
        QString summary;
        QString body;
        QString cancelLabel;
    };
    void Show(const QString &summary, const QString &body, const QString &cancelLabel) override
    {
        calls << QStringLiteral("show");
        shown.push_back({summary, body, cancelLabel});
        showing = true;
    }
    void Withdraw() override
    {
        calls << QStringLiteral("withdraw");
        showing = false;
    }
    // The user's answer, passed on whatever the notice's state, as a late one may come.
    void Reply(ShutdownNotice::Answer answer) { Answered(answer); }

    QStringList calls;
    QList<Shown> shown;
    bool showing = false;
};

// Records the windows it is asked about; showing simply shows, as on Wayland.
class FakeWindowPlacement final : public WindowPlacement
{
public:
    void AnticipateFrame(QWidget &window) override
    {
        anticipated << &window;
        if (onAnticipate)
            onAnticipate(window);
    }
    void ShowCentred(QWidget &window) override
    {
        shown << &window;
        window.show();
    }
    QList<QWidget *> anticipated;
    QList<QWidget *> shown;
    // Runs at each AnticipateFrame, to see the window as it is at that moment.
    std::function<void(QWidget &)> onAnticipate;
};

struct FakePlatform
{
    FakeTickCount tickCount;
    FakeClock clock;
    FakeRegional regional;
    FakeMessageBoxes boxes;
    FakeErrorBox errorBox;
    FakeBeep beep;
    FakeShutdown shutdown;
    FakeBrowser browser;
    FakeNotifyIcon notifyIcon;
    FakeSleepInhibitor sleepInhibitor;
    FakeSessionEndQuery sessionEnd;
    FakeShutdownNotice shutdownNotice;
    FakeWindowPlacement placement;

    Platform Services()
    {
        Platform p;
        p.tickCount = &tickCount;
        p.clock = &clock;
        p.regional = &regional;
        p.boxes = &boxes;
        p.errorBox = &errorBox;
        p.beep = &beep;
        p.shutdown = &shutdown;
        p.browser = &browser;
        p.notifyIcon = &notifyIcon;
        p.sleepInhibitor = &sleepInhibitor;
        p.sessionEnd = &sessionEnd;
        p.shutdownNotice = &shutdownNotice;
        p.placement = &placement;
        return p;
    }
};
