#pragma once

#include <QList>
#include <QObject>

class QDBusMessage;
class QDBusPendingCallWatcher;

// Calls on the session bus that must leave before the program does (a release, a close,
// an answer): sent without waiting, each with a short time-out, and waited for when this
// goes, at exit, since the connection's own thread sends them and would otherwise be
// stopped with them still queued.
class DBusLastCalls
{
public:
    DBusLastCalls() = default;
    ~DBusLastCalls();
    DBusLastCalls(const DBusLastCalls &) = delete;
    DBusLastCalls &operator=(const DBusLastCalls &) = delete;

    void Send(const QDBusMessage &call);

private:
    QObject context_; // owns the watchers of the calls still on their way
    QList<QDBusPendingCallWatcher *> pending_;
};
