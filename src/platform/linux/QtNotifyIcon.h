#pragma once

#include "platform/NotifyIcon.h"

#include <QList>
#include <QPointer>
#include <QSystemTrayIcon>

#include <map>
#include <utility>

// The notification icon through Qt, which speaks both kinds of hosts: XEmbed trays
// (the icon is a small window of ours) and StatusNotifierItem hosts (the icon and its
// menu are described over D-Bus and the host draws them).
class QtNotifyIcon final : public NotifyIcon
{
public:
    QtNotifyIcon();
    ~QtNotifyIcon() override;
    QtNotifyIcon(const QtNotifyIcon &) = delete;
    QtNotifyIcon &operator=(const QtNotifyIcon &) = delete;

    void Add(const NotifyIconData &data) override;
    void Delete(const NotifyIconData &data) override;
    bool IsAvailable() override;
    QPoint PointerPosition() override;
    void PopupMenu(QMenu &menu, QPoint at) override;

private:
    using Key = std::pair<const QWidget *, std::uint32_t>;
    bool Holds(const Key &key, const QSystemTrayIcon *icon) const;

    std::map<Key, QSystemTrayIcon *> icons_;
    // Deleted icons wait for the loop to delete them; at exit the loop is gone.
    QList<QPointer<QSystemTrayIcon>> retired_;
};

// The mouse messages that a Windows icon would have sent for what Qt reports: a click
// is a press and a release, a double click ends with a release.
QList<std::intptr_t> TrayMouseMessages(QSystemTrayIcon::ActivationReason reason);
