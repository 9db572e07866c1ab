#pragma once

#include <QDBusPendingCall>
#include <QList>
#include <QObject>

#include <functional>
#include <utility>

class QDBusMessage;
class QDBusPendingCallWatcher;

// Calls on the session bus that must leave before the program does (a release, a close,
// an answer): sent without waiting, each with a short time-out, and waited for when this
// goes, at exit, since the connection's own thread sends them and would otherwise be
// stopped with them still queued.
//
// A call that was already on its way, and whose answer asks for a last call of its own
// (the id of a notice to close), can be kept here too: at exit its answer is waited for,
// up to the same time-out counted from the start of the exit, and handed on.
class DBusLastCalls
{
public:
    DBusLastCalls() = default;
    ~DBusLastCalls();
    DBusLastCalls(const DBusLastCalls &) = delete;
    DBusLastCalls &operator=(const DBusLastCalls &) = delete;

    void Send(const QDBusMessage &call);

    // Called at exit with the answer (a reply or an error) of a kept call, if it comes in
    // time; may Send() more.
    using Then = std::function<void(const QDBusMessage &answer, DBusLastCalls &last)>;
    // Keeps a call on its way until this goes, for then() to see its answer then. Meant
    // for the owner's own end: answers that came earlier are handed on too.
    void Keep(const QDBusPendingCall &call, Then then);

private:
    void WaitForKept();

    QObject context_; // owns the watchers of the calls still on their way
    QList<QDBusPendingCallWatcher *> pending_;
    QList<std::pair<QDBusPendingCall, Then>> kept_;
};
