#pragma once

#include "platform/Platform.h"

#include <QObject>
#include <QString>

class QDBusError;

// The shutdown request on a Linux desktop, over D-Bus and never blocking the caller.
//
// The desktop's session manager is asked first (GNOME, KDE, XFCE, recognised by who owns
// its name on the session bus): it asks every running program whether the session may
// end, as the request should. Only without one does systemd-logind power off, which
// asks no program but honours inhibitors and lets polkit ask for a password. A session
// manager's refusal stands; logind is not tried after it.
//
// The answer changes nothing for the form, but one line on standard error names the
// backend and any error it answered, so that a user can find out why nothing happened.
class DBusShutdown final : public QObject, public SystemShutdown
{
    Q_OBJECT

public:
    explicit DBusShutdown(QObject *parent = nullptr);

    // Asks logind whether this user may power off; the answer is not used.
    void EnableShutdownPrivilege() override;
    void RequestShutdown() override;

signals:
    // The backend's answer arrived (or it could not be reached); `line` went to stderr.
    void Answered(const QString &line);

private:
    void AskLogind();
    void Report(const QString &backend, const QDBusError &error);
};
