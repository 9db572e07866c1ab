/*
 * Asks the desktop portal over the session bus, one blocking call at a time, whether event sounds
 * are on and then which theme they use. A flag shared by the calls stops further questions once
 * one gets no reply, so a silent portal costs about 500 ms rather than three times that.
 */
#include "DBusSoundSettings.h"

#include "DBusPortal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <optional>

namespace {

constexpr int timeoutMs = 500;

// One setting; the portal's Read wraps the value in a second variant. A portal that did
// not answer in time is not asked again this time (answered false).
std::optional<QVariant> ReadSetting(QDBusConnection &bus, bool &answering, const QString &space,
                                    const QString &key)
{
    if (!answering)
        return std::nullopt;
    QDBusMessage read = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.portal.Settings"),
        QStringLiteral("Read"));
    read.setArguments({space, key});
    const QDBusMessage reply = bus.call(read, QDBus::Block, timeoutMs);
    // Other errors, such as one for an unknown key, leave the flag set, so the next key is still
    // asked for.
    if (reply.type() == QDBusMessage::ErrorMessage &&
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply"))
        answering = false;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    QVariant value = reply.arguments().constFirst();
    // A loop rather than one step, so a value wrapped once, twice or not at all comes out plain.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

DesktopSoundSettings ReadDesktopSoundSettings()
{
    DesktopSoundSettings settings;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return settings;
    bool answering = true;
    const QString gnome = QStringLiteral("org.gnome.desktop.sound");
    // A missing or non-boolean answer leaves sounds on.
    if (const auto on = ReadSetting(bus, answering, gnome, QStringLiteral("event-sounds"));
        on && on->userType() == QMetaType::Bool)
        settings.eventSounds = on->toBool();
    // With sounds off the theme stays empty and its calls are skipped.
    if (!settings.eventSounds)
        return settings;
    auto theme = ReadSetting(bus, answering, gnome, QStringLiteral("theme-name"));
    if (!theme || theme->userType() != QMetaType::QString)
        theme = ReadSetting(bus, answering, QStringLiteral("org.kde.kdeglobals.Sounds"),
                            QStringLiteral("Theme"));
    if (theme && theme->userType() == QMetaType::QString)
        settings.theme = theme->toString().toStdString();
    return settings;
}
