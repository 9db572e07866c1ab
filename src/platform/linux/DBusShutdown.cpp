#include "DBusShutdown.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

#include <climits>
#include <cstdio>

namespace {

struct SessionManager
{
    const char *owner; // the name whose owner shows that this desktop runs
    const char *service;
    const char *path;
    const char *interface;
    const char *method;
    QVariantList arguments;
};

// In order of preference. Each asks the session's programs before it ends the session.
const SessionManager sessionManagers[] = {
    {"org.gnome.SessionManager",
     "org.gnome.SessionManager",
     "/org/gnome/SessionManager",
     "org.gnome.SessionManager",
     "Shutdown",
     {}},
    {"org.kde.ksmserver",
     "org.kde.Shutdown",
     "/Shutdown",
     "org.kde.Shutdown",
     "logoutAndShutdown",
     {}},
    // allow_save: programs may save their state as the session ends.
    {"org.xfce.SessionManager",
     "org.xfce.SessionManager",
     "/org/xfce/SessionManager",
     "org.xfce.Session.Manager",
     "Shutdown",
     {true}},
};

const SessionManager *Present(const QStringList &ownedNames)
{
    for (const SessionManager &sm : sessionManagers)
        if (ownedNames.contains(QLatin1String(sm.owner)))
            return &sm;
    return nullptr;
}

const QString logind = QStringLiteral("org.freedesktop.login1");

QDBusMessage LogindCall(const char *method)
{
    return QDBusMessage::createMethodCall(logind, QStringLiteral("/org/freedesktop/login1"),
                                          QStringLiteral("org.freedesktop.login1.Manager"),
                                          QLatin1String(method));
}

// A session manager answers only when the session has ended or the end was cancelled,
// and polkit may wait for a password: no time limit on those answers.
constexpr int untilAnswered = INT_MAX;

} // namespace

DBusShutdown::DBusShutdown(QObject *parent) : QObject(parent) {}

void DBusShutdown::EnableShutdownPrivilege()
{
    QDBusConnection system = QDBusConnection::systemBus();
    if (!system.isConnected())
        return;
    // Nothing waits for the answer: the request is made whatever it is.
    auto *watcher = new QDBusPendingCallWatcher(system.asyncCall(LogindCall("CanPowerOff")), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
            &QDBusPendingCallWatcher::deleteLater);
}

void DBusShutdown::RequestShutdown()
{
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        AskLogind();
        return;
    }
    // One look at the names owned right now; activatable names are not asked for, so
    // nothing is started by looking.
    const QDBusMessage listNames = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    auto *watcher = new QDBusPendingCallWatcher(session.asyncCall(listNames), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, session](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusPendingReply<QStringList> names = *w;
                const SessionManager *sm = names.isError() ? nullptr : Present(names.value());
                if (!sm) {
                    AskLogind();
                    return;
                }
                QDBusMessage call = QDBusMessage::createMethodCall(
                    QLatin1String(sm->service), QLatin1String(sm->path),
                    QLatin1String(sm->interface), QLatin1String(sm->method));
                call.setArguments(sm->arguments);
                auto *answer =
                    new QDBusPendingCallWatcher(session.asyncCall(call, untilAnswered), this);
                connect(answer, &QDBusPendingCallWatcher::finished, this,
                        [this, service = QLatin1String(sm->service)](QDBusPendingCallWatcher *a) {
                            a->deleteLater();
                            // Answered, refused or failed: final either way.
                            Report(service, a->error());
                        });
            });
}

void DBusShutdown::AskLogind()
{
    QDBusConnection system = QDBusConnection::systemBus();
    if (!system.isConnected()) {
        Report(logind, system.lastError());
        return;
    }
    QDBusMessage call = LogindCall("PowerOff");
    // interactive: polkit may ask the user for a password instead of refusing.
    call.setArguments({true});
    auto *answer = new QDBusPendingCallWatcher(system.asyncCall(call, untilAnswered), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *a) {
        a->deleteLater();
        Report(logind, a->error());
    });
}

void DBusShutdown::Report(const QString &backend, const QDBusError &error)
{
    QString line = QStringLiteral("tikmara: shutdown via ") + backend;
    if (error.isValid())
        line += QStringLiteral(": ") + error.name() + QStringLiteral(": ") + error.message();
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    emit Answered(line);
}
