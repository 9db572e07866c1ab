/*
 * Sends each call at once and keeps its watcher listed until it finishes, so that the destructor
 * knows which ones to wait for.
 */
#include "DBusLastCalls.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace {

// How long the answer to one of them may keep the process at exit.
constexpr int timeoutMs = 500;

} // namespace

DBusLastCalls::~DBusLastCalls()
{
    // A copy, since waiting can deliver finished, whose handler removes the watcher from pending_
    // during the loop. The handler's deleteLater() keeps the watcher valid until waitForFinished()
    // returns.
    const QList<QDBusPendingCallWatcher *> last = pending_;
    for (QDBusPendingCallWatcher *call : last)
        call->waitForFinished();
}

void DBusLastCalls::Send(const QDBusMessage &call)
{
    auto *watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, timeoutMs), &context_);
    pending_.append(watcher);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_,
                     [this](QDBusPendingCallWatcher *w) {
                         pending_.removeOne(w);
                         w->deleteLater();
                     });
}
