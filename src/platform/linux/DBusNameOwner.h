#pragma once

#include <QString>

#include <functional>

class QDBusConnection;
class QObject;

// Asks the bus, without waiting, who owns a well-known name now, and calls then with the
// owner's unique name, or an empty one when nobody owns it (the bus's answer starts no
// service). Not called once context is gone.
void AskNameOwner(const QDBusConnection &bus, const QString &name, QObject *context,
                  std::function<void(const QString &owner)> then);
