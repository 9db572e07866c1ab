#include "DBusSessionEnd.h"

#include "DBusNameOwner.h"
#include "DBusPortal.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QVariantMap>

namespace {

const QString gnome = QStringLiteral("org.gnome.SessionManager");
const QString gnomePath = QStringLiteral("/org/gnome/SessionManager");
const QString clientInterface = QStringLiteral("org.gnome.SessionManager.ClientPrivate");
const QString portalSessionInterface = QStringLiteral("org.freedesktop.portal.Session");
// Tokens of our own requests: the portal names its request objects after them. Each
// attempt has its own, so that nothing of an earlier one is taken for it.
const QString monitorToken = QStringLiteral("tikmara_session_end_%1");
const QString sessionToken = QStringLiteral("tikmara_session_end_monitor_%1");
const QString inhibitToken = QStringLiteral("tikmara_logout_%1");
// What the desktop shows the user about who holds the logout off, and why.
const QString why = QStringLiteral("等待确认退出");
constexpr uint logoutFlag = 1;
// The session waits about a second for an answer; the inhibitor goes first.
constexpr int respondWithinMs = 500;
// After a Yes: how long an inhibitor still on its way may keep the program.
constexpr int leaveWithinMs = 1000;

enum PortalState : uint
{
    running = 1,
    queryEnd = 2
};

QVariantMap MapArgument(const QVariant &v)
{
    return v.canConvert<QDBusArgument>() ? qdbus_cast<QVariantMap>(v) : v.toMap();
}

QString PathOf(const QVariant &v)
{
    // An object path, or a string with one, as portals give either.
    if (v.userType() == qMetaTypeId<QDBusObjectPath>())
        return v.value<QDBusObjectPath>().path();
    return v.toString();
}

// Starts or stops listening to a signal of one sender.
void Listen(QObject *receiver, bool on, const QString &sender, const QString &path,
            const QString &interface, const QString &name, const char *slot)
{
    QDBusConnection session = QDBusConnection::sessionBus();
    if (on)
        session.connect(sender, path, interface, name, receiver, slot);
    else
        session.disconnect(sender, path, interface, name, receiver, slot);
}

} // namespace

DBusSessionEnd::DBusSessionEnd(QObject *parent) : QObject(parent)
{
    respondDeadline_.setSingleShot(true);
    respondDeadline_.setInterval(respondWithinMs);
    connect(&respondDeadline_, &QTimer::timeout, this, &DBusSessionEnd::RespondNow);
}

DBusSessionEnd::~DBusSessionEnd()
{
    ask_ = {};
    ReleaseInhibitor();
    if (route_ == Route::SessionManager) {
        QDBusMessage unregister = OwnerCall(gnomePath, gnome, QStringLiteral("UnregisterClient"));
        unregister.setArguments({QVariant::fromValue(QDBusObjectPath(clientPath_))});
        lastCalls_.Send(unregister);
    } else if (route_ == Route::Portal && !portalSession_.isEmpty()) {
        lastCalls_.Send(OwnerCall(portalSession_, portalSessionInterface, QStringLiteral("Close")));
    }
    // Waited for as the last calls go. (The session would also drop a client that is
    // gone, but later.)
}

void DBusSessionEnd::Answer(std::function<bool()> ask)
{
    ask_ = std::move(ask);
    if (ask_ && !started_) {
        started_ = true;
        Start();
    }
}

QDBusMessage DBusSessionEnd::OwnerCall(const QString &path, const QString &interface,
                                       const QString &method) const
{
    // To the unique name: a well-known name that has lost its owner meanwhile would
    // start the service anew.
    QDBusMessage call = QDBusMessage::createMethodCall(owner_, path, interface, method);
    call.setAutoStartService(false);
    return call;
}

QDBusPendingCallWatcher *DBusSessionEnd::Call(const QDBusMessage &call)
{
    return new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
}

void DBusSessionEnd::Start()
{
    // GNOME hands a program it started the id to register with; not for our children.
    startupId_ = qEnvironmentVariable("DESKTOP_AUTOSTART_ID");
    qunsetenv("DESKTOP_AUTOSTART_ID");
    if (!QDBusConnection::sessionBus().isConnected()) {
        emit RouteChanged(false);
        return;
    }
    services_ = new QDBusServiceWatcher(gnome, QDBusConnection::sessionBus(),
                                        QDBusServiceWatcher::WatchForOwnerChange, this);
    services_->addWatchedService(portalService);
    connect(services_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            &DBusSessionEnd::OwnerChanged);
    Choose();
}

void DBusSessionEnd::OwnerChanged(const QString &, const QString &oldOwner, const QString &newOwner)
{
    if (route_ != Route::None && oldOwner == owner_) {
        // Gone or restarted: whatever it held for us went with it.
        Lost();
        return;
    }
    if (newOwner.isEmpty())
        return; // a call of the choice in progress fails by itself
    if (choosing_)
        chooseAgain_ = true;
    else if (route_ == Route::None)
        Choose();
}

void DBusSessionEnd::Choose()
{
    if (choosing_ || route_ != Route::None || !ask_)
        return;
    choosing_ = true;
    chooseAgain_ = false;
    const int attempt = ++attempt_;
    // Only services that run now: a call to their names would start them, which is not
    // ours to do. Signals are then listened to from the owner's unique name: for a
    // well-known one, Qt would look its owner up itself, and wait for the answer.
    AskNameOwner(QDBusConnection::sessionBus(), gnome, this, [this, attempt](const QString &owner) {
        if (attempt != attempt_)
            return;
        if (owner.isEmpty())
            TryPortal(attempt);
        else
            StartSessionManager(attempt, owner);
    });
}

void DBusSessionEnd::Chosen(Route route)
{
    choosing_ = false;
    route_ = route;
    if (route == Route::None && chooseAgain_) {
        Choose();
        return;
    }
    emit RouteChanged(route != Route::None);
}

void DBusSessionEnd::TryPortal(int attempt)
{
    AskNameOwner(QDBusConnection::sessionBus(), portalService, this,
                 [this, attempt](const QString &owner) {
                     if (attempt != attempt_)
                         return;
                     if (owner.isEmpty())
                         Chosen(Route::None);
                     else
                         StartPortal(attempt, owner);
                 });
}

void DBusSessionEnd::StartSessionManager(int attempt, const QString &owner)
{
    // Listening before registering: the manager may ask as soon as it has answered, and
    // its signals come after its answer.
    owner_ = owner;
    for (const char *name : {"QueryEndSession", "EndSession", "CancelEndSession", "Stop"})
        Listen(this, true, owner, QString(), clientInterface, QLatin1String(name),
               SLOT(ClientSignal(QDBusMessage)));
    QDBusMessage registerClient = OwnerCall(gnomePath, gnome, QStringLiteral("RegisterClient"));
    registerClient.setArguments({QGuiApplication::desktopFileName(), startupId_});
    connect(Call(registerClient), &QDBusPendingCallWatcher::finished, this,
            [this, attempt, owner](QDBusPendingCallWatcher *r) {
                r->deleteLater();
                if (attempt != attempt_)
                    return;
                const QDBusPendingReply<QDBusObjectPath> client = *r;
                if (client.isError()) {
                    for (const char *name :
                         {"QueryEndSession", "EndSession", "CancelEndSession", "Stop"})
                        Listen(this, false, owner, QString(), clientInterface, QLatin1String(name),
                               SLOT(ClientSignal(QDBusMessage)));
                    owner_.clear();
                    TryPortal(attempt);
                    return;
                }
                clientPath_ = client.value().path();
                Chosen(Route::SessionManager);
            });
}

void DBusSessionEnd::StartPortal(int attempt, const QString &owner)
{
    // The request's object is named after our bus name and token. Listening before
    // asking: its answer may come before the call returns.
    const QString number = QString::number(attempt);
    monitorOwner_ = owner;
    monitorRequest_ = PortalRequestPath(monitorToken.arg(number));
    Listen(this, true, owner, monitorRequest_, portalRequestInterface, QStringLiteral("Response"),
           SLOT(MonitorResponse(QDBusMessage)));
    Listen(this, true, owner, portalPath, portalInhibitInterface, QStringLiteral("StateChanged"),
           SLOT(PortalStateChanged(QDBusMessage)));
    QDBusMessage create = QDBusMessage::createMethodCall(owner, portalPath, portalInhibitInterface,
                                                         QStringLiteral("CreateMonitor"));
    create.setAutoStartService(false);
    create.setArguments(
        {QString(),
         QVariantMap{{QStringLiteral("handle_token"), monitorToken.arg(number)},
                     {QStringLiteral("session_handle_token"), sessionToken.arg(number)}}});
    connect(Call(create), &QDBusPendingCallWatcher::finished, this,
            [this, attempt, owner](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                if (attempt != attempt_ || !choosing_)
                    return;
                const QDBusPendingReply<QDBusObjectPath> request = *w;
                if (request.isError()) {
                    // A portal without an inhibit backend that monitors.
                    Listen(this, false, owner, monitorRequest_, portalRequestInterface,
                           QStringLiteral("Response"), SLOT(MonitorResponse(QDBusMessage)));
                    Listen(this, false, owner, portalPath, portalInhibitInterface,
                           QStringLiteral("StateChanged"), SLOT(PortalStateChanged(QDBusMessage)));
                    monitorRequest_.clear();
                    Chosen(Route::None);
                } else if (request.value().path() != monitorRequest_) {
                    // An older portal names its requests its own way.
                    Listen(this, false, owner, monitorRequest_, portalRequestInterface,
                           QStringLiteral("Response"), SLOT(MonitorResponse(QDBusMessage)));
                    monitorRequest_ = request.value().path();
                    Listen(this, true, owner, monitorRequest_, portalRequestInterface,
                           QStringLiteral("Response"), SLOT(MonitorResponse(QDBusMessage)));
                }
            });
}

void DBusSessionEnd::MonitorResponse(const QDBusMessage &message)
{
    if (!choosing_ || monitorRequest_.isEmpty() || message.path() != monitorRequest_ ||
        message.arguments().size() < 2)
        return;
    Listen(this, false, monitorOwner_, monitorRequest_, portalRequestInterface,
           QStringLiteral("Response"), SLOT(MonitorResponse(QDBusMessage)));
    monitorRequest_.clear();
    const uint response = message.arguments().at(0).toUInt();
    const QVariantMap results = MapArgument(message.arguments().at(1));
    const QString session = PathOf(results.value(QStringLiteral("session_handle")));
    if (response != 0 || session.isEmpty()) {
        Listen(this, false, monitorOwner_, portalPath, portalInhibitInterface,
               QStringLiteral("StateChanged"), SLOT(PortalStateChanged(QDBusMessage)));
        Chosen(Route::None);
        return;
    }
    owner_ = monitorOwner_;
    portalSession_ = session;
    // The portal may end the monitor itself: then a new one is asked for.
    Listen(this, true, owner_, portalSession_, portalSessionInterface, QStringLiteral("Closed"),
           SLOT(PortalSessionClosed(QDBusMessage)));
    Chosen(Route::Portal);
}

void DBusSessionEnd::PortalSessionClosed(const QDBusMessage &message)
{
    if (route_ != Route::Portal || message.path() != portalSession_)
        return;
    portalSession_.clear(); // closed already
    Lost();
}

void DBusSessionEnd::Lost()
{
    if (route_ == Route::SessionManager) {
        for (const char *name : {"QueryEndSession", "EndSession", "CancelEndSession", "Stop"})
            Listen(this, false, owner_, QString(), clientInterface, QLatin1String(name),
                   SLOT(ClientSignal(QDBusMessage)));
    } else if (route_ == Route::Portal) {
        Listen(this, false, owner_, portalPath, portalInhibitInterface,
               QStringLiteral("StateChanged"), SLOT(PortalStateChanged(QDBusMessage)));
        if (!portalSession_.isEmpty()) {
            Listen(this, false, owner_, portalSession_, portalSessionInterface,
                   QStringLiteral("Closed"), SLOT(PortalSessionClosed(QDBusMessage)));
            // Still there when only the monitor was closed.
            lastCalls_.Send(
                OwnerCall(portalSession_, portalSessionInterface, QStringLiteral("Close")));
        }
    }
    // What the service held for us went with it, or goes with our session's close; an
    // answer owed to it can no longer be given, and a question not yet open is not asked.
    if (inhibitAsked_ && !inhibitRequest_.isEmpty())
        ListenToInhibitRequest(inhibitRequest_, false);
    inhibitAsked_ = false;
    inhibitHeld_ = false;
    inhibitRequest_.clear();
    inhibitCookie_ = 0;
    respondDeadline_.stop();
    responsesOwed_ = 0;
    if (askWhenAnswered_) {
        askWhenAnswered_ = false;
        phase_ = Phase::Running;
    }
    if (phase_ == Phase::Holding)
        phase_ = Phase::Running;
    route_ = Route::None;
    owner_.clear();
    clientPath_.clear();
    portalSession_.clear();
    emit RouteChanged(false);
    Choose();
}

void DBusSessionEnd::PortalStateChanged(const QDBusMessage &message)
{
    const QList<QVariant> args = message.arguments();
    if (route_ != Route::Portal || message.service() != owner_ || args.size() < 2 ||
        PathOf(args.at(0)) != portalSession_)
        return;
    const uint state = MapArgument(args.at(1)).value(QStringLiteral("session-state")).toUInt();
    if (state == queryEnd)
        QueryEnd();
    else if (state == running)
        CalledOff();
    // Ending (3): the session goes on without asking anything more.
}

void DBusSessionEnd::ClientSignal(const QDBusMessage &message)
{
    if (route_ != Route::SessionManager || message.path() != clientPath_)
        return;
    const QString member = message.member();
    if (member == QLatin1String("QueryEndSession")) {
        QueryEnd();
    } else if (member == QLatin1String("CancelEndSession")) {
        CalledOff();
    } else if (member == QLatin1String("EndSession")) {
        // The end is decided now (the user ended it despite the inhibitor): it is only
        // acknowledged, and the manager's Stop follows.
        Respond();
    } else if (member == QLatin1String("Stop")) {
        // As an X session manager's "die": the question has been asked, or could not be.
        QCoreApplication::quit();
    }
}

void DBusSessionEnd::QueryEnd()
{
    if (phase_ == Phase::Leaving) {
        Respond();
        return;
    }
    const bool ask = phase_ == Phase::Running;
    if (ask)
        phase_ = Phase::Asking;
    calledOff_ = false;
    TakeInhibitor();
    ++responsesOwed_;
    askWhenAnswered_ = askWhenAnswered_ || ask;
    RespondWhenHeld();
}

void DBusSessionEnd::CalledOff()
{
    if (phase_ == Phase::Asking) {
        // The question stays open; its No then changes nothing, its Yes still quits.
        calledOff_ = true;
        ReleaseInhibitor();
    } else if (phase_ == Phase::Holding) {
        ReleaseInhibitor();
        phase_ = Phase::Running;
    }
}

void DBusSessionEnd::Ask()
{
    // The box runs a loop of its own: a further request meanwhile only gets its answer.
    const bool yes = ask_ && ask_();
    if (yes) {
        phase_ = Phase::Leaving;
        ReleaseInhibitor();
        // An inhibitor still on its way is let go as it comes, then the program ends;
        // should it not come soon, the end of the process lets go of it.
        if (inhibitAsked_)
            QTimer::singleShot(leaveWithinMs, this, &QCoreApplication::quit);
        else
            QCoreApplication::quit();
    } else if (calledOff_ || !ask_ || route_ == Route::None) {
        ReleaseInhibitor();
        phase_ = Phase::Running;
    } else {
        phase_ = Phase::Holding;
    }
    calledOff_ = false;
}

void DBusSessionEnd::RespondWhenHeld()
{
    if (inhibitAsked_)
        respondDeadline_.start();
    else
        RespondNow();
}

void DBusSessionEnd::RespondNow()
{
    respondDeadline_.stop();
    for (; responsesOwed_ > 0; --responsesOwed_)
        Respond();
    if (askWhenAnswered_) {
        askWhenAnswered_ = false;
        // Out of the D-Bus delivery that brought the request.
        QMetaObject::invokeMethod(this, &DBusSessionEnd::Ask, Qt::QueuedConnection);
    }
}

void DBusSessionEnd::Respond()
{
    QDBusMessage response;
    if (route_ == Route::Portal) {
        response =
            OwnerCall(portalPath, portalInhibitInterface, QStringLiteral("QueryEndResponse"));
        response.setArguments({QVariant::fromValue(QDBusObjectPath(portalSession_))});
    } else if (route_ == Route::SessionManager) {
        response = OwnerCall(clientPath_, clientInterface, QStringLiteral("EndSessionResponse"));
        // Always yes: a No holds the end off through the inhibitor.
        response.setArguments({true, QString()});
    } else {
        return;
    }
    lastCalls_.Send(response);
}

void DBusSessionEnd::ListenToInhibitRequest(const QString &path, bool on)
{
    Listen(this, on, owner_, path, portalRequestInterface, QStringLiteral("Response"),
           SLOT(InhibitResponse(QDBusMessage)));
}

void DBusSessionEnd::TakeInhibitor()
{
    inhibitWanted_ = true;
    if (inhibitAsked_ || inhibitHeld_ || route_ == Route::None)
        return;
    QDBusMessage inhibit;
    inhibitAsked_ = true;
    inhibitReplied_ = false;
    if (route_ == Route::Portal) {
        // In force only at its request's Response, which comes after the reply: listened
        // for before asking.
        const QString token = inhibitToken.arg(++inhibitTokens_);
        inhibitRequest_ = PortalRequestPath(token);
        ListenToInhibitRequest(inhibitRequest_, true);
        const QDBusMessage call = PortalInhibit(logoutFlag, why, token);
        inhibit = OwnerCall(portalPath, portalInhibitInterface, call.member());
        inhibit.setArguments(call.arguments());
    } else {
        inhibit = OwnerCall(gnomePath, gnome, QStringLiteral("Inhibit"));
        inhibit.setArguments({QGuiApplication::desktopFileName(), QVariant::fromValue(0u), why,
                              QVariant::fromValue(logoutFlag)});
    }
    const Route route = route_;
    connect(Call(inhibit), &QDBusPendingCallWatcher::finished, this,
            [this, route](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                if (route != route_ || !inhibitAsked_)
                    return; // the route went meanwhile, or the request was let go
                const QDBusMessage reply = w->reply();
                const bool ok =
                    reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
                if (route == Route::SessionManager) {
                    if (ok)
                        inhibitCookie_ = reply.arguments().at(0).toUInt();
                    InhibitorSettled(ok);
                    return;
                }
                if (!ok) {
                    ListenToInhibitRequest(inhibitRequest_, false);
                    inhibitRequest_.clear();
                    InhibitorSettled(false);
                    return;
                }
                inhibitReplied_ = true;
                const QString path = PathOf(reply.arguments().at(0));
                if (path != inhibitRequest_) {
                    // An older portal names its requests its own way.
                    ListenToInhibitRequest(inhibitRequest_, false);
                    inhibitRequest_ = path;
                    ListenToInhibitRequest(inhibitRequest_, true);
                }
                if (!inhibitWanted_)
                    ReleaseInhibitor();
            });
}

void DBusSessionEnd::InhibitResponse(const QDBusMessage &message)
{
    if (!inhibitAsked_ || message.path() != inhibitRequest_ || message.arguments().isEmpty())
        return;
    ListenToInhibitRequest(inhibitRequest_, false);
    const bool held = message.arguments().at(0).toUInt() == 0;
    if (!held)
        inhibitRequest_.clear(); // refused: the request object is gone
    InhibitorSettled(held);
}

void DBusSessionEnd::InhibitorSettled(bool held)
{
    inhibitAsked_ = false;
    inhibitHeld_ = held;
    if (!inhibitWanted_)
        DropInhibitor();
    if (respondDeadline_.isActive())
        RespondNow();
    if (phase_ == Phase::Leaving)
        QCoreApplication::quit();
}

void DBusSessionEnd::ReleaseInhibitor()
{
    inhibitWanted_ = false;
    if (!inhibitAsked_) {
        DropInhibitor();
    } else if (route_ == Route::Portal && inhibitReplied_) {
        // On its way, its request known: closing the request withdraws it.
        ListenToInhibitRequest(inhibitRequest_, false);
        inhibitHeld_ = true;
        InhibitorSettled(true);
    }
    // One whose request is not known yet is let go when the reply comes.
}

void DBusSessionEnd::DropInhibitor()
{
    if (!inhibitHeld_)
        return;
    if (route_ == Route::Portal) {
        lastCalls_.Send(PortalCloseRequestTo(owner_, inhibitRequest_));
    } else if (route_ == Route::SessionManager) {
        QDBusMessage uninhibit = OwnerCall(gnomePath, gnome, QStringLiteral("Uninhibit"));
        uninhibit.setArguments({QVariant::fromValue(inhibitCookie_)});
        lastCalls_.Send(uninhibit);
    }
    inhibitHeld_ = false;
    inhibitRequest_.clear();
    inhibitCookie_ = 0;
}
