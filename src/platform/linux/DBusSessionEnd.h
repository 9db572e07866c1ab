#pragma once

#include "DBusLastCalls.h"
#include "platform/SessionEndQuery.h"

#include <functional>

#include <QObject>
#include <QString>
#include <QTimer>

class QDBusMessage;
class QDBusPendingCallWatcher;

// The session's end as a native Wayland client hears of it, where the toolkit has no
// session management: over D-Bus, never blocking the caller (but at exit, briefly, so
// that the last messages leave before the connection goes).
//
// Through the XDG desktop portal's Inhibit monitor when a portal runs on the session bus
// and its backend offers one; otherwise as a client of GNOME's session manager. One
// route, chosen at the start. When the end is asked for, the program takes a logout inhibitor,
// answers the session at once (it waits about a second for every program) and then asks its
// question. Yes lets the inhibitor go and quits. No keeps it, so the desktop shows that
// the program holds the logout off, until the end is called off. While the question is
// open, or held after a No, a further request asks nothing more.
//
// GNOME's session manager is always answered yes. It would also hold the logout off for
// a client that answers no, with an inhibitor in the client's name that goes at the
// client's next answer; an inhibitor of our own keeps both routes alike, and it is let
// go by a call of its own whatever the manager does with later answers.
//
// When nothing answers, nothing happens and nothing is said.
class DBusSessionEnd final : public QObject, public SessionEndQuery
{
    Q_OBJECT

public:
    explicit DBusSessionEnd(QObject *parent = nullptr);
    ~DBusSessionEnd() override;

    void Answer(std::function<bool()> ask) override;

private slots:
    void PortalResponse(const QDBusMessage &message);
    void PortalStateChanged(const QDBusMessage &message);
    void ClientSignal(const QDBusMessage &message);

private:
    enum class Route
    {
        None,
        Portal,
        SessionManager
    };
    enum class Phase
    {
        Running,
        Asking,  // the question is open
        Holding, // answered No: the inhibitor holds the end off
        Leaving  // answered Yes
    };

    void Start();
    // then(owner's unique name), or then("") when the name has no owner.
    void WhenOwned(const QString &name, std::function<void(const QString &)> then);
    void StartPortal(const QString &owner);
    void StartSessionManager();
    void QueryEnd();
    void CalledOff();
    void Ask();
    void TakeInhibitor();
    void ReleaseInhibitor();
    void DropInhibitor();
    void RespondWhenHeld();
    void RespondNow();
    void Respond();
    QDBusPendingCallWatcher *Call(const QDBusMessage &call);

    std::function<bool()> ask_;
    bool started_ = false;
    Route route_ = Route::None;
    Phase phase_ = Phase::Running;
    bool calledOff_ = false; // the end was called off while the question was open

    // The portal's monitor: the request that answers with the session, then the session.
    QString monitorRequest_;
    QString portalSession_;
    // GNOME's session manager: the id it started us with, if it did, and our client
    // object.
    QString startupId_;
    QString clientPath_;

    // The logout inhibitor: the portal's request object, or GNOME's cookie.
    bool inhibitWanted_ = false;
    bool inhibitAsked_ = false;
    bool inhibitHeld_ = false;
    QString inhibitRequest_;
    uint inhibitCookie_ = 0;

    // Answers owed to the session, sent once the inhibitor is in place or the time
    // allowed for it has passed; then the question, if this end asks it.
    int responsesOwed_ = 0;
    bool askWhenAnswered_ = false;
    QTimer respondDeadline_;

    // Calls whose answers change nothing; at exit they are seen to leave.
    DBusLastCalls lastCalls_;
};
