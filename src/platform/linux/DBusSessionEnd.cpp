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
#include <QGuiApplication>
#include <QVariantMap>

namespace {

const QString gnome = QStringLiteral("org.gnome.SessionManager");
const QString gnomePath = QStringLiteral("/org/gnome/SessionManager");
const QString clientInterface = QStringLiteral("org.gnome.SessionManager.ClientPrivate");
// Tokens of our own requests: the portal names its request objects after them.
const QString monitorToken = QStringLiteral("tikmara_session_end");
const QString sessionToken = QStringLiteral("tikmara_session_end_monitor");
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

QDBusMessage GnomeCall(const QString &method)
{
    return QDBusMessage::createMethodCall(gnome, gnomePath, gnome, method);
}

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
        QDBusMessage unregister = GnomeCall(QStringLiteral("UnregisterClient"));
        unregister.setArguments({QVariant::fromValue(QDBusObjectPath(clientPath_))});
        lastCalls_.Send(unregister);
    } else if (route_ == Route::Portal) {
        lastCalls_.Send(QDBusMessage::createMethodCall(
            portalService, portalSession_, QStringLiteral("org.freedesktop.portal.Session"),
            QStringLiteral("Close")));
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

QDBusPendingCallWatcher *DBusSessionEnd::Call(const QDBusMessage &call)
{
    return new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
}

void DBusSessionEnd::Start()
{
    // GNOME hands a program it started the id to register with; not for our children.
    startupId_ = qEnvironmentVariable("DESKTOP_AUTOSTART_ID");
    qunsetenv("DESKTOP_AUTOSTART_ID");
    if (!QDBusConnection::sessionBus().isConnected())
        return;
    WhenOwned(portalService, [this](const QString &owner) {
        if (owner.isEmpty())
            StartSessionManager();
        else
            StartPortal(owner);
    });
}

void DBusSessionEnd::WhenOwned(const QString &name, std::function<void(const QString &)> then)
{
    // Only services that run now: a call to their names would start them, which is not
    // ours to do. Signals are then listened to from the owner's unique name: for a
    // well-known one, Qt would look its owner up itself, and wait for the answer.
    AskNameOwner(QDBusConnection::sessionBus(), name, this, std::move(then));
}

void DBusSessionEnd::StartPortal(const QString &owner)
{
    QDBusConnection session = QDBusConnection::sessionBus();
    // The request's object is named after our bus name and token. Listening before
    // asking: its answer may come before the call returns.
    const QString sender = session.baseService().mid(1).replace(u'.', u'_');
    monitorRequest_ = portalPath + QStringLiteral("/request/") + sender + u'/' + monitorToken;
    session.connect(owner, QString(), portalRequestInterface, QStringLiteral("Response"), this,
                    SLOT(PortalResponse(QDBusMessage)));
    session.connect(owner, portalPath, portalInhibitInterface, QStringLiteral("StateChanged"), this,
                    SLOT(PortalStateChanged(QDBusMessage)));
    QDBusMessage create = PortalInhibitCall(QStringLiteral("CreateMonitor"));
    create.setArguments(
        {QString(), QVariantMap{{QStringLiteral("handle_token"), monitorToken},
                                {QStringLiteral("session_handle_token"), sessionToken}}});
    connect(Call(create), &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> request = *w;
                if (request.isError()) {
                    // A portal without an inhibit backend: GNOME's manager may still ask.
                    monitorRequest_.clear();
                    StartSessionManager();
                } else if (portalSession_.isEmpty()) {
                    // An older portal names its requests its own way.
                    monitorRequest_ = request.value().path();
                }
            });
}

void DBusSessionEnd::PortalResponse(const QDBusMessage &message)
{
    if (route_ != Route::None || monitorRequest_.isEmpty() || message.path() != monitorRequest_ ||
        message.arguments().size() < 2)
        return;
    monitorRequest_.clear();
    QDBusConnection::sessionBus().disconnect(message.service(), QString(), portalRequestInterface,
                                             QStringLiteral("Response"), this,
                                             SLOT(PortalResponse(QDBusMessage)));
    const uint response = message.arguments().at(0).toUInt();
    const QVariantMap results = MapArgument(message.arguments().at(1));
    portalSession_ = PathOf(results.value(QStringLiteral("session_handle")));
    if (response != 0 || portalSession_.isEmpty()) {
        portalSession_.clear();
        StartSessionManager();
        return;
    }
    route_ = Route::Portal;
}

void DBusSessionEnd::PortalStateChanged(const QDBusMessage &message)
{
    const QList<QVariant> args = message.arguments();
    if (route_ != Route::Portal || args.size() < 2 || PathOf(args.at(0)) != portalSession_)
        return;
    const uint state = MapArgument(args.at(1)).value(QStringLiteral("session-state")).toUInt();
    if (state == queryEnd)
        QueryEnd();
    else if (state == running)
        CalledOff();
    // Ending (3): the session goes on without asking anything more.
}

void DBusSessionEnd::StartSessionManager()
{
    WhenOwned(gnome, [this](const QString &owner) {
        if (owner.isEmpty())
            return;
        // Listening before registering: the manager may ask as soon as it has answered,
        // and its signals come after its answer.
        QDBusConnection session = QDBusConnection::sessionBus();
        for (const char *name : {"QueryEndSession", "EndSession", "CancelEndSession", "Stop"})
            session.connect(owner, QString(), clientInterface, QLatin1String(name), this,
                            SLOT(ClientSignal(QDBusMessage)));
        QDBusMessage registerClient = GnomeCall(QStringLiteral("RegisterClient"));
        registerClient.setArguments({QGuiApplication::desktopFileName(), startupId_});
        connect(Call(registerClient), &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher *r) {
                    r->deleteLater();
                    const QDBusPendingReply<QDBusObjectPath> client = *r;
                    if (client.isError())
                        return;
                    clientPath_ = client.value().path();
                    route_ = Route::SessionManager;
                });
    });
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
    } else if (calledOff_ || !ask_) {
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
        response = PortalInhibitCall(QStringLiteral("QueryEndResponse"));
        response.setArguments({QVariant::fromValue(QDBusObjectPath(portalSession_))});
    } else if (route_ == Route::SessionManager) {
        response = QDBusMessage::createMethodCall(gnome, clientPath_, clientInterface,
                                                  QStringLiteral("EndSessionResponse"));
        // Always yes: a No holds the end off through the inhibitor.
        response.setArguments({true, QString()});
    } else {
        return;
    }
    lastCalls_.Send(response);
}

void DBusSessionEnd::TakeInhibitor()
{
    inhibitWanted_ = true;
    if (inhibitAsked_ || inhibitHeld_)
        return;
    QDBusMessage inhibit;
    if (route_ == Route::Portal) {
        inhibit = PortalInhibit(logoutFlag, why);
    } else {
        inhibit = GnomeCall(QStringLiteral("Inhibit"));
        inhibit.setArguments({QGuiApplication::desktopFileName(), QVariant::fromValue(0u), why,
                              QVariant::fromValue(logoutFlag)});
    }
    inhibitAsked_ = true;
    connect(Call(inhibit), &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                inhibitAsked_ = false;
                const QDBusMessage reply = w->reply();
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                    inhibitHeld_ = true;
                    if (route_ == Route::Portal)
                        inhibitRequest_ = PathOf(reply.arguments().at(0));
                    else
                        inhibitCookie_ = reply.arguments().at(0).toUInt();
                }
                if (!inhibitWanted_)
                    DropInhibitor();
                if (respondDeadline_.isActive())
                    RespondNow();
                if (phase_ == Phase::Leaving)
                    QCoreApplication::quit();
            });
}

void DBusSessionEnd::ReleaseInhibitor()
{
    inhibitWanted_ = false;
    // One still being taken is let go when it comes.
    if (!inhibitAsked_)
        DropInhibitor();
}

void DBusSessionEnd::DropInhibitor()
{
    if (!inhibitHeld_)
        return;
    if (route_ == Route::Portal) {
        lastCalls_.Send(PortalCloseRequest(inhibitRequest_));
    } else {
        QDBusMessage uninhibit = GnomeCall(QStringLiteral("Uninhibit"));
        uninhibit.setArguments({QVariant::fromValue(inhibitCookie_)});
        lastCalls_.Send(uninhibit);
    }
    inhibitHeld_ = false;
    inhibitRequest_.clear();
    inhibitCookie_ = 0;
}
