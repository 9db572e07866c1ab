#pragma once

#include "QtNotifyIcon.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <utility>

class QDBusMessage;
class QDBusServiceWatcher;

// The notification area of a Linux desktop, followed without ever waiting for a host:
//
// - A StatusNotifierItem host registers with the watcher (org.kde.StatusNotifierWatcher
//   on the session bus). Who owns that name comes from the bus's own NameOwnerChanged;
//   whether a host is registered from the watcher's IsStatusNotifierHostRegistered,
//   read asynchronously when the watcher appears, and from its signals
//   StatusNotifierHostRegistered and StatusNotifierHostUnregistered (or PropertiesChanged,
//   where a watcher has no such signal for a host that leaves). A watcher that has
//   stopped answering keeps the last answer until a question to it goes unanswered for
//   a second: then it counts as not there until it answers again (or as gone once it
//   loses its name).
// - An XEmbed tray owns the X selection _NET_SYSTEM_TRAY_S<screen>: the X server says
//   who owns it, not the tray, which may have stopped too.
class DesktopNotificationHosts final : public QObject, public NotificationHosts
{
    Q_OBJECT

public:
    explicit DesktopNotificationHosts(QObject *parent = nullptr);
    ~DesktopNotificationHosts() override;

    bool Present() override;
    void WhenAnswering(QObject *context, std::function<void()> ready) override;

private:
    void WatcherOwner(const QString &owner);
    void AskWatcher();
    void WatcherAnswered();
    bool XEmbedTrayPresent();

private slots:
    void HostRegistered(const QDBusMessage &signal);
    void HostUnregistered(const QDBusMessage &signal);
    void PropertiesChanged(const QDBusMessage &signal);

private:
    QDBusConnection bus_;
    QDBusServiceWatcher *ownerWatch_ = nullptr;
    bool ownerKnown_ = false; // the bus has told who owns the watcher's name
    QString owner_;           // the watcher's unique name; empty: no watcher
    bool hostRegistered_ = false;
    bool asking_ = false; // a question to the watcher is on its way
    quint64 questions_ = 0;
    bool silent_ = false; // the watcher has let a question go unanswered
    QList<std::pair<QPointer<QObject>, std::function<void()>>> waiting_;
    std::uint32_t trayAtom_ = 0; // XCB_ATOM_NONE until interned
};
