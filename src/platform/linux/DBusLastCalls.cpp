#include "DBusLastCalls.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>

#include <chrono>
#include <thread>

namespace {

// How long the answer to one of them may keep the process at exit.
constexpr int timeoutMs = 500;

} // namespace

DBusLastCalls::~DBusLastCalls()
{
    WaitForKept();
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

void DBusLastCalls::Keep(const QDBusPendingCall &call, Then then)
{
    kept_.append({call, std::move(then)});
}

void DBusLastCalls::WaitForKept()
{
    // A kept call was sent with the bus's own time-out, much longer than the exit may
    // take, and Qt waits for an answer only up to a call's time-out. The connection's
    // thread takes the answer in, so looking at the call now and then is enough.
    const QDeadlineTimer deadline(timeoutMs);
    while (!kept_.isEmpty()) {
        for (qsizetype i = 0; i < kept_.size();) {
            if (!kept_[i].first.isFinished()) {
                ++i;
                continue;
            }
            const auto [call, then] = kept_.takeAt(i);
            then(call.reply(), *this);
        }
        if (kept_.isEmpty() || deadline.hasExpired())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kept_.clear();
}
