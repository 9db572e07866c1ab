#pragma once

// The operating-system services that the form's handlers use, one small interface
// each. The handlers reach the system only through these, so another platform needs
// only new implementations, and tests put fakes in their place.

#include "core/RegionalSettings.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

class QWidget;

// Milliseconds since the system started, including time asleep.
class TickCount
{
public:
    virtual ~TickCount() = default;
    virtual std::uint64_t Milliseconds() = 0;
    // Milliseconds awake since the system started, time asleep left out, where the system
    // tells: how much less it advanced than Milliseconds() shows a suspend in between.
    virtual std::optional<std::uint64_t> AwakeMilliseconds() { return std::nullopt; }
};

// The local wall clock.
class LocalClock
{
public:
    virtual ~LocalClock() = default;
    virtual QDateTime Now() = 0;
};

// The user's regional date and time settings; Reload() reads them again after the
// system announced a change.
class RegionalSettingsSource
{
public:
    virtual ~RegionalSettingsSource() = default;
    virtual const RegionalSettings &Current() = 0;
    virtual void Reload() = 0;
};

enum class BoxIcon
{
    Information,
    Question,
    Error
};
enum class BoxButtons
{
    Ok,
    YesNo
};
enum class BoxResult
{
    Ok,
    Yes,
    No
};

// Modal message boxes: while one is open the program's visible windows take no input,
// but timers keep ticking.
class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;
    virtual BoxResult Show(QWidget *owner, const QString &text, const QString &caption,
                           BoxIcon icon, BoxButtons buttons) = 0;
};

// The application's standard box for a failure that a handler did not handle.
class ErrorBox
{
public:
    virtual ~ErrorBox() = default;
    virtual void ShowError(const QString &title, const QString &message) = 0;
};

// The system's default sound for a finished task.
class Beep
{
public:
    virtual ~Beep() = default;
    virtual void MessageBeep() = 0;
};

// Asking the system to shut down, as politely as the desktop allows: programs are
// asked first and none is forced to close.
class SystemShutdown
{
public:
    virtual ~SystemShutdown() = default;
    // Looks up and enables what the process needs to ask; the result changes nothing.
    virtual void EnableShutdownPrivilege() = 0;
    virtual void RequestShutdown() = 0;
};

// Opening a web page in the user's browser; failures are not reported.
class BrowserLauncher
{
public:
    virtual ~BrowserLauncher() = default;
    virtual void OpenUrl(const QString &url) = 0;
};

class NotifyIcon;      // the notification-area icon, NotifyIcon.h
class SleepInhibitor;  // SleepInhibitor.h
class ShutdownNotice;  // ShutdownNotice.h
class SessionEndQuery; // SessionEndQuery.h
class WindowPlacement; // WindowPlacement.h

// All services, as the form receives them. The objects are owned elsewhere and outlive
// the form. A platform without a way to hold off sleep leaves sleepInhibitor null, one
// without desktop notifications shutdownNotice; one whose toolkit passes the session's
// end on to the form itself leaves sessionEnd null.
struct Platform
{
    TickCount *tickCount = nullptr;
    LocalClock *clock = nullptr;
    RegionalSettingsSource *regional = nullptr;
    MessageBoxes *boxes = nullptr;
    ErrorBox *errorBox = nullptr;
    Beep *beep = nullptr;
    SystemShutdown *shutdown = nullptr;
    BrowserLauncher *browser = nullptr;
    NotifyIcon *notifyIcon = nullptr;
    SleepInhibitor *sleepInhibitor = nullptr;
    SessionEndQuery *sessionEnd = nullptr;
    ShutdownNotice *shutdownNotice = nullptr;
    WindowPlacement *placement = nullptr;
};
