#include "DBusPortal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

// These strings are built during static initialisation, so static objects in other source files
// must not rely on them in their constructors.
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInhibitInterface = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString portalRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

QDBusMessage PortalInhibitCall(const QString &method)
{
    return QDBusMessage::createMethodCall(portalService, portalPath, portalInhibitInterface,
                                          method);
}

QDBusMessage PortalInhibit(uint flags, const QString &reason, const QString &token)
{
    QDBusMessage inhibit = PortalInhibitCall(QStringLiteral("Inhibit"));
    QVariantMap options{{QStringLiteral("reason"), reason}};
    if (!token.isEmpty())
        options.insert(QStringLiteral("handle_token"), token);
    inhibit.setArguments({QString(), QVariant::fromValue(flags), options});
    return inhibit;
}

QString PortalRequestPath(const QString &token)
{
    // Our unique name without its colon, dots as underscores.
    const QString sender = QDBusConnection::sessionBus().baseService().mid(1).replace(u'.', u'_');
    return portalPath + QStringLiteral("/request/") + sender + u'/' + token;
}

QDBusMessage PortalCloseRequest(const QString &request)
{
    // Close goes to the request's own object path, not portalPath, so the path alone selects which
    // inhibitor ends.
    return QDBusMessage::createMethodCall(portalService, request, portalRequestInterface,
                                          QStringLiteral("Close"));
}

QDBusMessage PortalCloseRequestTo(const QString &owner, const QString &request)
{
    QDBusMessage close = QDBusMessage::createMethodCall(owner, request, portalRequestInterface,
                                                        QStringLiteral("Close"));
    close.setAutoStartService(false);
    return close;
}
