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
// Inhibit for no window: answered at once with the request object; the inhibitor is in
// force only when that object's Response says 0. With a token, the object is named
// after it (PortalRequestPath), so that its Response can be listened for before asking.
QDBusMessage PortalInhibit(uint flags, const QString &reason, const QString &token = {});
// The object that the portal makes for a request of ours with that handle_token.
QString PortalRequestPath(const QString &token);
// Lets go of what the request object holds.
QDBusMessage PortalCloseRequest(const QString &request);
// The same, to the portal's unique name (owner), starting no service.
QDBusMessage PortalCloseRequestTo(const QString &owner, const QString &request);
