/*
 * Builds the portal messages without sending them; the caller chooses how to send each and whether
 * to watch for its reply.
 */
#include "DBusPortal.h"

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

QDBusMessage PortalInhibit(uint flags, const QString &reason)
{
    QDBusMessage inhibit = PortalInhibitCall(QStringLiteral("Inhibit"));
    // The flags stay a uint in the variant, as D-Bus marshals by type and a signed int would
    // change the call's signature.
    inhibit.setArguments(
        {QString(), QVariant::fromValue(flags), QVariantMap{{QStringLiteral("reason"), reason}}});
    return inhibit;
}

QDBusMessage PortalCloseRequest(const QString &request)
{
    // Close goes to the request's own object path, not portalPath, so the path alone selects which
    // inhibitor ends.
    return QDBusMessage::createMethodCall(portalService, request, portalRequestInterface,
                                          QStringLiteral("Close"));
}
