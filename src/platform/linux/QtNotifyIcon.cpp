#include "QtNotifyIcon.h"

#include <QCursor>
#include <QMenu>
#include <QTimer>

#include <memory>

namespace {
// How long a host may take to answer before a hide gives up waiting for it.
constexpr int patienceMs = 1000;
} // namespace

QList<std::intptr_t> TrayMouseMessages(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return {TrayMouse::LButtonDown, TrayMouse::LButtonUp};
    case QSystemTrayIcon::DoubleClick:
        return {TrayMouse::LButtonDblClk, TrayMouse::LButtonUp};
    case QSystemTrayIcon::Context:
        return {TrayMouse::RButtonDown, TrayMouse::RButtonUp};
    case QSystemTrayIcon::MiddleClick:
        return {TrayMouse::MButtonDown, TrayMouse::MButtonUp};
    case QSystemTrayIcon::Unknown:
        break;
    }
    return {};
}

QtNotifyIcon::QtNotifyIcon(NotificationHosts &hosts) : hosts_(hosts) {}

QtNotifyIcon::~QtNotifyIcon()
{
    for (auto &[key, icon] : icons_)
        delete icon;
    for (const QPointer<QSystemTrayIcon> &icon : retired_)
        delete icon.data();
}

bool QtNotifyIcon::Holds(const Key &key, const QSystemTrayIcon *icon) const
{
    const auto it = icons_.find(key);
    return it != icons_.end() && it->second == icon;
}

void QtNotifyIcon::Add(const NotifyIconData &data)
{
    const Key key{data.window, data.id};
    if (icons_.count(key) || waiting_.count(key))
        return; // already there, as the system would refuse a second add
    waiting_[key] = data;
    hosts_.WhenAnswering(&alive_, [this] { PlaceWaiting(); });
}

void QtNotifyIcon::PlaceWaiting()
{
    std::map<Key, NotifyIconData> waiting;
    waiting.swap(waiting_);
    for (const auto &[key, data] : waiting)
        Place(data);
}

void QtNotifyIcon::Place(const NotifyIconData &data)
{
    const Key key{data.window, data.id};
    auto *icon = new QSystemTrayIcon(data.icon);
    icon->setToolTip(data.tip);
    // A StatusNotifierItem host asks for the menu over D-Bus and shows it itself; an
    // XEmbed tray gets it popped up by Qt at the right-button press.
    if (data.menu)
        icon->setContextMenu(data.menu);

    // Queued: the callback may delete this very icon, which must not happen inside the
    // icon's own mouse handling.
    QObject::connect(
        icon, &QSystemTrayIcon::activated, icon,
        [this, key, icon, message = data.callbackMessage,
         callback = data.callback](QSystemTrayIcon::ActivationReason reason) {
            for (const std::intptr_t mouse : TrayMouseMessages(reason)) {
                if (!Holds(key, icon) || !callback)
                    return; // deleted by an earlier message: no more messages
                TMessage m{message, key.second, mouse, 0};
                callback(m);
            }
        },
        Qt::QueuedConnection);
    icons_[key] = icon;
    icon->show();
}

void QtNotifyIcon::Delete(const NotifyIconData &data)
{
    waiting_.erase({data.window, data.id});
    const auto it = icons_.find({data.window, data.id});
    if (it == icons_.end())
        return;
    QSystemTrayIcon *icon = it->second;
    icons_.erase(it);
    icon->hide();
    // Not at once: the call may come from the icon's own signal further up the stack.
    icon->deleteLater();
    retired_.removeAll(nullptr);
    retired_.push_back(icon);
}

bool QtNotifyIcon::IsAvailable()
{
    // Not QSystemTrayIcon::isSystemTrayAvailable(): with a StatusNotifierItem host, Qt
    // asks the host's watcher and waits for the answer, for D-Bus's timeout when the
    // host has stopped answering.
    return hosts_.Present();
}

void QtNotifyIcon::AskAvailable(QObject *context, std::function<void(Answer)> answer)
{
    auto answered = std::make_shared<bool>(false);
    hosts_.WhenAnswering(context, [this, answered, answer] {
        *answered = true;
        answer(hosts_.Present() ? Answer::Available : Answer::Unavailable);
    });
    if (*answered)
        return;
    QTimer::singleShot(patienceMs, context, [answered, answer] {
        if (!*answered)
            answer(Answer::Silent);
    });
}

QPoint QtNotifyIcon::PointerPosition()
{
    return QCursor::pos();
}

void QtNotifyIcon::PopupMenu(QMenu &menu, QPoint at)
{
    if (!menu.isVisible())
        menu.popup(at);
}
