#pragma once

#include "platform/NotifyIcon.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <map>
#include <utility>

// The desktop's notification area as last heard of it: its hosts answer in their own
// time, and one that has stopped answering must not stop the program with it.
class NotificationHosts
{
public:
    virtual ~NotificationHosts() = default;
    // Whether a host is there to show an icon, as last heard. A host that has stopped
    // answering counts as there until something needs asking it; once a question has
    // gone unanswered for about a second, as not there until it answers.
    virtual bool Present() = 0;
    // Calls ready (from the event loop, or at once when nothing needs asking) once the
    // host that would take a new icon answers: Qt's icon may ask it things and wait.
    // Nothing is called once context is gone.
    virtual void WhenAnswering(QObject *context, std::function<void()> ready) = 0;
};

// The notification icon through Qt, which speaks both kinds of hosts: XEmbed trays
// (the icon is a small window of ours) and StatusNotifierItem hosts (the icon and its
// menu are described over D-Bus and the host draws them).
class QtNotifyIcon final : public NotifyIcon
{
public:
    explicit QtNotifyIcon(NotificationHosts &hosts);
    ~QtNotifyIcon() override;
    QtNotifyIcon(const QtNotifyIcon &) = delete;
    QtNotifyIcon &operator=(const QtNotifyIcon &) = delete;

    void Add(const NotifyIconData &data) override;
    void Delete(const NotifyIconData &data) override;
    bool IsAvailable() override;
    void AskAvailable(QObject *context, std::function<void(Answer)> answer) override;
    QPoint PointerPosition() override;
    void PopupMenu(QMenu &menu, QPoint at) override;

private:
    using Key = std::pair<const QWidget *, std::uint32_t>;
    bool Holds(const Key &key, const QSystemTrayIcon *icon) const;
    void Place(const NotifyIconData &data);
    void PlaceWaiting();

    NotificationHosts &hosts_;
    // Added while the host had yet to answer: placed once it does, unless deleted first.
    std::map<Key, NotifyIconData> waiting_;
    std::map<Key, QSystemTrayIcon *> icons_;
    QObject alive_; // ends the host's calls back when this goes
    // Deleted icons wait for the loop to delete them; at exit the loop is gone.
    QList<QPointer<QSystemTrayIcon>> retired_;
};

// The mouse messages that a Windows icon would have sent for what Qt reports: a click
// is a press and a release, a double click ends with a release.
QList<std::intptr_t> TrayMouseMessages(QSystemTrayIcon::ActivationReason reason);
