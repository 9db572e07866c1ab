#include "DesktopNotificationHosts.h"

#include "DBusNameOwner.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString hostRegisteredProperty = QStringLiteral("IsStatusNotifierHostRegistered");
// After a question that the watcher let time out, before the next.
constexpr int retryMs = 1000;
// How long a question may go unanswered before the watcher counts as not answering.
constexpr int patienceMs = 1000;

// An error that says the watcher has not answered (as opposed to answering "no").
bool Unanswered(const QDBusError &error)
{
    return error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ||
           error.type() == QDBusError::TimedOut;
}

} // namespace

DesktopNotificationHosts::DesktopNotificationHosts(QObject *parent)
    : QObject(parent), bus_(QDBusConnection::sessionBus())
{
    if (!bus_.isConnected()) {
        ownerKnown_ = true;
        return;
    }
    // Owner changes come from the bus itself, also while the watcher does not answer.
    ownerWatch_ = new QDBusServiceWatcher(watcherService, bus_,
                                          QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(ownerWatch_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                WatcherOwner(newOwner);
            });
    // From any sender, checked in the slot: naming the service here would make Qt ask
    // the bus for its owner and wait for the answer.
    bus_.connect(QString(), watcherPath, watcherService,
                 QStringLiteral("StatusNotifierHostRegistered"), this,
                 SLOT(HostRegistered(QDBusMessage)));
    bus_.connect(QString(), watcherPath, watcherService,
                 QStringLiteral("StatusNotifierHostUnregistered"), this,
                 SLOT(HostUnregistered(QDBusMessage)));
    // Not every watcher has the signal above; some tell through their properties.
    bus_.connect(QString(), watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("PropertiesChanged"), this, SLOT(PropertiesChanged(QDBusMessage)));

    AskNameOwner(bus_, watcherService, this, [this](const QString &owner) {
        // A change of owner seen meanwhile is at least as new as this answer.
        if (!ownerKnown_)
            WatcherOwner(owner);
    });
}

DesktopNotificationHosts::~DesktopNotificationHosts() = default;

bool DesktopNotificationHosts::Present()
{
    return (!owner_.isEmpty() && hostRegistered_ && !silent_) || XEmbedTrayPresent();
}

void DesktopNotificationHosts::WhenAnswering(QObject *context, std::function<void()> ready)
{
    // No watcher: Qt's icon asks nobody but the X server.
    if (ownerKnown_ && owner_.isEmpty()) {
        ready();
        return;
    }
    waiting_.append({context, std::move(ready)});
    if (ownerKnown_)
        AskWatcher();
}

void DesktopNotificationHosts::WatcherOwner(const QString &owner)
{
    const bool wasKnown = std::exchange(ownerKnown_, true);
    if (wasKnown && owner == owner_)
        return;
    owner_ = owner;
    // A new watcher has yet to say whether a host has registered with it.
    hostRegistered_ = false;
    silent_ = false;
    if (owner_.isEmpty())
        WatcherAnswered(); // nobody left to wait for
    else
        AskWatcher();
}

void DesktopNotificationHosts::AskWatcher()
{
    if (asking_ || owner_.isEmpty())
        return;
    asking_ = true;
    // To the owner itself, so that the answer is known to be that watcher's.
    QDBusMessage get = QDBusMessage::createMethodCall(
        owner_, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get.setArguments({watcherService, hostRegisteredProperty});
    const quint64 question = ++questions_;
    // Its answer is no longer taken for granted when the question goes unanswered.
    QTimer::singleShot(patienceMs, this, [this, question] {
        if (asking_ && question == questions_)
            silent_ = true;
    });
    auto *answer = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this,
            [this, asked = owner_](QDBusPendingCallWatcher *a) {
                a->deleteLater();
                asking_ = false;
                const QDBusPendingReply<QDBusVariant> reply = *a;
                if (asked != owner_) {
                    AskWatcher(); // another watcher now: ask that one
                    return;
                }
                if (reply.isError() && Unanswered(reply.error())) {
                    // Stopped or busy: the question is asked again until it answers or
                    // its name goes.
                    silent_ = true;
                    QTimer::singleShot(retryMs, this, &DesktopNotificationHosts::AskWatcher);
                    return;
                }
                silent_ = false;
                hostRegistered_ = !reply.isError() && reply.value().variant().toBool();
                WatcherAnswered();
            });
}

void DesktopNotificationHosts::WatcherAnswered()
{
    const auto waiting = std::exchange(waiting_, {});
    for (const auto &[context, ready] : waiting) {
        if (context)
            ready();
    }
}

void DesktopNotificationHosts::HostRegistered(const QDBusMessage &signal)
{
    if (signal.service() != owner_ || owner_.isEmpty())
        return;
    hostRegistered_ = true;
    silent_ = false;
    WatcherAnswered();
}

void DesktopNotificationHosts::HostUnregistered(const QDBusMessage &signal)
{
    // Another host may still be registered: the watcher says.
    if (signal.service() == owner_)
        AskWatcher();
}

void DesktopNotificationHosts::PropertiesChanged(const QDBusMessage &signal)
{
    const QList<QVariant> args = signal.arguments();
    if (signal.service() != owner_ || args.size() < 3 || args[0].toString() != watcherService)
        return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(args[1]);
    const auto it = changed.constFind(hostRegisteredProperty);
    if (it != changed.constEnd()) {
        hostRegistered_ = it->toBool();
        silent_ = false;
        WatcherAnswered();
    } else if (args[2].toStringList().contains(hostRegisteredProperty)) {
        AskWatcher();
    }
}

bool DesktopNotificationHosts::XEmbedTrayPresent()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    if (trayAtom_ == XCB_ATOM_NONE) {
        // The tray of the screen that Qt opened: the one that DISPLAY names.
        char *host = nullptr;
        int display = 0;
        int screen = 0;
        if (!xcb_parse_display(nullptr, &host, &display, &screen))
            screen = 0;
        std::free(host);
        const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.constData()),
                nullptr),
            &std::free);
        if (!atom)
            return false;
        trayAtom_ = atom->atom;
    }
    // Answered by the X server, also while the tray itself has stopped.
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, trayAtom_), nullptr),
        &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}
