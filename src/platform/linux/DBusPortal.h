#pragma once

#include <QString>

class QDBusMessage;

// The desktop portal as the services that hold something off use it (the sleep hold, the
// session's end): its names, its Inhibit calls, and the Close that lets an inhibitor go.
extern const QString portalService;
extern const QString portalPath;
extern const QString portalInhibitInterface;
extern const QString portalRequestInterface;

// A call of `method` on the portal's Inhibit interface.
QDBusMessage PortalInhibitCall(const QString &method);
// Inhibit for no window: answered with the request object that holds the inhibitor.
QDBusMessage PortalInhibit(uint flags, const QString &reason);
// Lets go of what the request object holds.
QDBusMessage PortalCloseRequest(const QString &request);
