#pragma once

#include "platform/Platform.h"

#include <QList>

#include <functional>

// Fakes of every platform service, with what each was asked recorded.

class FakeTickCount final : public TickCount
{
public:
    std::uint64_t Milliseconds() override { return value; }
    std::uint64_t value = 0;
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

class FakeBrowser final : public BrowserLauncher
{
public:
    void OpenUrl(const QString &url) override { opened << url; }
    QStringList opened;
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
        return p;
    }
};
