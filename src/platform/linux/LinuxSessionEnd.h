#pragma once

#include "DBusSessionEnd.h"
#include "XsmpSessionEnd.h"
#include "platform/SessionEndQuery.h"

#include <QObject>

// The session's end where the toolkit does not pass it on (Wayland): one route at a
// time, so that one end asks once. A D-Bus route first (GNOME's session manager, else
// the portal's monitor), since on GNOME it names the program in the desktop's own logout
// dialog; XSMP only while none is up, which is the case on KDE Plasma (its portal has no
// monitor, and its manager speaks XSMP in Wayland sessions, before it closes the
// windows that are left).
class LinuxSessionEnd final : public QObject, public SessionEndQuery
{
public:
    explicit LinuxSessionEnd(QObject *parent = nullptr);

    void Answer(std::function<bool()> ask) override;

private:
    DBusSessionEnd dbus_;
    XsmpSessionEnd xsmp_;
};
