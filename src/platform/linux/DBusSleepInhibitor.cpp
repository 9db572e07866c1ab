#include "DBusSleepInhibitor.h"

#include "DBusPortal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString logind = QStringLiteral("org.freedesktop.login1");
// What the desktop shows the user about who keeps the machine awake, and why.
const QString who = QStringLiteral("Tikmara");
const QString why = QStringLiteral("等待定时关机");
constexpr uint portalSuspend = 4;

} // namespace

DBusSleepInhibitor::DBusSleepInhibitor(QObject *parent) : QObject(parent) {}

DBusSleepInhibitor::~DBusSleepInhibitor()
{
    // Waited for as the last calls go. (At exit the portal and logind would also let go
    // of a process that is gone, but not always at once.)
    Release();
}

void DBusSleepInhibitor::Hold()
{
    wanted_ = true;
    if (asking_ || route_ != Route::None)
        return;
    asking_ = true;
    AskPortal();
}

void DBusSleepInhibitor::Release()
{
    wanted_ = false;
    // An answer still awaited is let go when it comes.
    if (!asking_)
        Drop();
}

void DBusSleepInhibitor::AskPortal()
{
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        AskLogind();
        return;
    }
    // Only a portal that runs now: asking for its name would start one, which is not
    // ours to do.
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    hasOwner.setArguments({portalService});
    auto *watcher = new QDBusPendingCallWatcher(session.asyncCall(hasOwner), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, session](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusPendingReply<bool> runs = *w;
                if (runs.isError() || !runs.value()) {
                    AskLogind();
                    return;
                }
                auto *answer = new QDBusPendingCallWatcher(
                    session.asyncCall(PortalInhibit(portalSuspend, why)), this);
                connect(answer, &QDBusPendingCallWatcher::finished, this,
                        [this](QDBusPendingCallWatcher *a) {
                            a->deleteLater();
                            const QDBusPendingReply<QDBusObjectPath> request = *a;
                            // A portal without an inhibit backend: logind may still do.
                            if (request.isError()) {
                                AskLogind();
                            } else {
                                // Let go later at the portal that answered, by its
                                // unique name: the well-known one would start a portal
                                // anew once this one has gone.
                                portalOwner_ = a->reply().service();
                                Acquired(Route::Portal, request.value().path(), -1);
                            }
                        });
            });
}

void DBusSleepInhibitor::AskLogind()
{
    QDBusConnection system = QDBusConnection::systemBus();
    if (!system.isConnected() ||
        !(system.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) {
        Acquired(Route::None, {}, -1);
        return;
    }
    QDBusMessage inhibit = QDBusMessage::createMethodCall(
        logind, QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    inhibit.setArguments({QStringLiteral("idle"), who, why, QStringLiteral("block")});
    auto *answer = new QDBusPendingCallWatcher(system.asyncCall(inhibit), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *a) {
        a->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> lock = *a;
        int fd = -1;
        if (!lock.isError() && lock.value().isValid())
            fd = ::fcntl(lock.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        Acquired(fd >= 0 ? Route::Logind : Route::None, {}, fd);
    });
}

void DBusSleepInhibitor::Acquired(Route route, const QString &portalRequest, int logindFd)
{
    asking_ = false;
    route_ = route;
    portalRequest_ = portalRequest;
    logindFd_ = logindFd;
    if (!wanted_)
        Drop();
    emit Settled(route_);
}

void DBusSleepInhibitor::Drop()
{
    if (route_ == Route::Logind) {
        ::close(logindFd_);
    } else if (route_ == Route::Portal) {
        lastCalls_.Send(portalOwner_.isEmpty()
                            ? PortalCloseRequest(portalRequest_)
                            : PortalCloseRequestTo(portalOwner_, portalRequest_));
    }
    route_ = Route::None;
    portalRequest_.clear();
    portalOwner_.clear();
    logindFd_ = -1;
}
