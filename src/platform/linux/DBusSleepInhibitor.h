#pragma once

#include "DBusLastCalls.h"
#include "platform/SleepInhibitor.h"

#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

// Holding off automatic sleep on a Linux desktop, over D-Bus and never blocking the
// caller (but at exit, briefly, so that the release leaves before the connection goes).
//
// The desktop's own way first: the XDG desktop portal's Inhibit, when a portal runs on
// the session bus, with the flag for suspend (4) alone; its flag for idle (8) would also
// keep the session from going idle, and so the screen from blanking and locking. The
// desktop then leaves out its automatic suspend and still suspends when asked.
// Otherwise systemd-logind's "idle" lock in block mode, which holds off logind's own
// action after a time without input and nothing else: a "sleep" lock in block mode
// would also refuse the suspend key and the power key's suspend, and in delay mode it
// would hold nothing off.
//
// When no service answers, nothing is held and nothing is said: the shutdown stays armed
// as it would without this.
class DBusSleepInhibitor final : public QObject, public SleepInhibitor
{
    Q_OBJECT

public:
    explicit DBusSleepInhibitor(QObject *parent = nullptr);
    ~DBusSleepInhibitor() override;

    void Hold() override;
    void Release() override;

    enum class Route
    {
        None,
        Portal,
        Logind
    };
    Q_ENUM(Route)
    // What holds it now (None also while an answer is awaited).
    Route Held() const { return route_; }

signals:
    // An attempt to hold has ended, with what now holds (None: nothing answered, or it
    // was released meanwhile).
    void Settled(DBusSleepInhibitor::Route route);

private:
    void AskPortal();
    void AskLogind();
    void Acquired(Route route, const QString &portalRequest, int logindFd);
    void Drop();

    bool wanted_ = false;
    bool asking_ = false;
    Route route_ = Route::None;
    QString portalRequest_;   // the portal's request object, closed to let go
    QString portalOwner_;     // the unique name of the portal that holds it
    int logindFd_ = -1;       // logind holds the lock until this is closed
    DBusLastCalls lastCalls_; // the portal's release
};
