#pragma once

#include "DBusLastCalls.h"
#include "platform/SessionEndQuery.h"

#include <functional>

#include <QObject>
#include <QString>
#include <QTimer>

class QDBusMessage;
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

// The session's end as a native Wayland client hears of it over D-Bus, where the toolkit
// has no session management, never blocking the caller (but at exit, briefly, so that
// the last messages leave before the connection goes).
//
// As a client of GNOME's session manager where one runs: it is the session's end itself,
// and the desktop then names the program in its own logout dialog. Otherwise through the
// XDG desktop portal's Inhibit monitor, where a portal runs and its backend offers one
// (a sandbox, which sees no session manager). One route at a time; a service that
// appears later, restarts, or closes our monitor is taken up again. All calls on a route
// go to its owner's unique name and start no service.
//
// When the end is asked for, the program takes a logout inhibitor, answers the session
// once the inhibitor is in force (for the portal: at its request's Response, which comes
// after the call's reply) or after half a second at the latest (the session waits about
// a second for every program), and then asks its question. Yes lets the inhibitor go and
// quits. No keeps it, so the desktop shows that the program holds the logout off, until
// the end is called off. While the question is open, or held after a No, a further
// request asks nothing more.
//
// GNOME's session manager is always answered yes. It would also hold the logout off for
// a client that answers no, with an inhibitor in the client's name that goes at the
// client's next answer; an inhibitor of our own keeps both routes alike, and it is let
// go by a call of its own whatever the manager does with later answers.
//
// When nothing answers, nothing happens and nothing is said; RouteChanged(false) tells
// that no route is up (then another may be tried), RouteChanged(true) that one is.
class DBusSessionEnd final : public QObject, public SessionEndQuery
{
    Q_OBJECT

public:
    explicit DBusSessionEnd(QObject *parent = nullptr);
    ~DBusSessionEnd() override;

    void Answer(std::function<bool()> ask) override;
    bool HasRoute() const { return route_ != Route::None; }
    // The question of this route is open, or its No holds the end off.
    bool Busy() const { return phase_ == Phase::Asking || phase_ == Phase::Holding; }

signals:
    void RouteChanged(bool up);

private slots:
    void MonitorResponse(const QDBusMessage &message);
    void InhibitResponse(const QDBusMessage &message);
    void PortalStateChanged(const QDBusMessage &message);
    void PortalSessionClosed(const QDBusMessage &message);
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
    void OwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);
    // Chooses a route anew: GNOME's manager, else the portal, else none.
    void Choose();
    void Chosen(Route route);
    void TryPortal(int attempt);
    void StartSessionManager(int attempt, const QString &owner);
    void StartPortal(int attempt, const QString &owner);
    void Subscribe(bool on);
    void ListenToInhibitRequest(const QString &path, bool on);
    void Lost();
    void QueryEnd();
    void CalledOff();
    void Ask();
    void TakeInhibitor();
    void InhibitorSettled(bool held);
    void ReleaseInhibitor();
    void DropInhibitor();
    void RespondWhenHeld();
    void RespondNow();
    void Respond();
    // A call to the route's owner; starts nothing.
    QDBusMessage OwnerCall(const QString &path, const QString &interface,
                           const QString &method) const;
    QDBusPendingCallWatcher *Call(const QDBusMessage &call);

    std::function<bool()> ask_;
    bool started_ = false;
    Route route_ = Route::None;
    QString owner_; // the unique name of the route's service
    // Each choice counts up; answers to an earlier one are dropped.
    int attempt_ = 0;
    bool choosing_ = false;
    bool chooseAgain_ = false; // a service appeared while choosing
    Phase phase_ = Phase::Running;
    bool calledOff_ = false; // the end was called off while the question was open
    QDBusServiceWatcher *services_ = nullptr;

    // The portal's monitor: the request that answers with the session, then the session.
    QString monitorOwner_;
    QString monitorRequest_;
    QString portalSession_;
    // GNOME's session manager: the id it started us with, if it did, and our client
    // object.
    QString startupId_;
    QString clientPath_;

    // The logout inhibitor: the portal's request object, or GNOME's cookie.
    bool inhibitWanted_ = false;
    bool inhibitAsked_ = false; // asked for, neither in force nor refused yet
    bool inhibitHeld_ = false;
    int inhibitTokens_ = 0;
    QString inhibitRequest_;   // the request listened to
    QString inhibitReplyPath_; // the request named in the call's reply, once it came
    bool inhibitReplied_ = false;
    uint inhibitCookie_ = 0;

    // Answers owed to the session, sent once the inhibitor is in place or the time
    // allowed for it has passed; then the question, if this end asks it.
    int responsesOwed_ = 0;
    bool askWhenAnswered_ = false;
    QTimer respondDeadline_;

    // Calls whose answers change nothing; at exit they are seen to leave.
    DBusLastCalls lastCalls_;
};
