/*
 * Turns one asynchronous GetNameOwner call into a single callback, run from the event loop when
 * the reply arrives.
 */
#include "DBusNameOwner.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <utility>

void AskNameOwner(const QDBusConnection &bus, const QString &name, QObject *context,
                  std::function<void(const QString &owner)> then)
{
    const QString daemon = QStringLiteral("org.freedesktop.DBus");
    QDBusMessage getOwner = QDBusMessage::createMethodCall(
        daemon, QStringLiteral("/org/freedesktop/DBus"), daemon, QStringLiteral("GetNameOwner"));
    getOwner.setArguments({name});
    // The context is the watcher's parent and the connection's receiver, so destroying it drops
    // both the watcher and the callback.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(getOwner), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [then = std::move(then)](QDBusPendingCallWatcher *w) {
                         // Not deleted directly, as the watcher is still emitting the signal that
                         // runs this.
                         w->deleteLater();
                         const QDBusPendingReply<QString> owner = *w;
                         // Every error gives the empty string, so a failed or timed-out call looks
                         // like a name without an owner.
                         then(owner.isError() ? QString() : owner.value());
                     });
}
