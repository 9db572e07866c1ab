#pragma once

#include "DBusLastCalls.h"
#include "platform/ShutdownNotice.h"

#include <QDBusPendingCall>
#include <QHash>
#include <QObject>
#include <QString>

class QDBusMessage;
class QDBusPendingCallWatcher;

// The shutdown's notice through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), never blocking the caller (but at
// exit, briefly, so that the notice is closed before the connection goes, also one whose
// Notify is still on its way then).
//
// Critical urgency and no expiry, so that it stays until answered; the program's icon
// and desktop entry; the action "default" (a click on the notice) and the cancel action,
// when the service lists "actions" among its capabilities. Only this notice's signals,
// from the service that showed it, count. No service, or one that answers with an
// error: nothing is shown and nothing is said.
//
// The activation token that the service sends just before the click's ActionInvoked
// is in XDG_ACTIVATION_TOKEN while the handler runs, where Qt's Wayland plugin takes
// it when the handler shows or activates a window: the desktop's leave to raise it.
class DBusShutdownNotice final : public QObject, public ShutdownNotice
{
    Q_OBJECT

public:
    explicit DBusShutdownNotice(QObject *parent = nullptr);
    ~DBusShutdownNotice() override;

    void Show(const QString &summary, const QString &body, const QString &cancelLabel) override;
    void Withdraw() override;

    // The key of the cancel action in the Notify call.
    static constexpr const char *CancelKey = "cancel-shutdown";

signals:
    // The service has answered Show() (id 0: nothing is shown).
    void Settled(uint id);

private slots:
    void ActionInvoked(uint id, const QString &key, const QDBusMessage &message);
    void NotificationClosed(uint id, uint reason, const QDBusMessage &message);
    void ActivationToken(uint id, const QString &token, const QDBusMessage &message);

private:
    void Notify(bool withActions, const QString &summary, const QString &body,
                const QString &cancelLabel);
    // The service showed notice id, but its answer did not say who the service is.
    void Shown(quint64 serial, uint id);
    void Close(uint id, const QString &service);
    bool Ours(uint id, const QDBusMessage &message) const;
    void Listen();

    bool listening_ = false;
    // Counts every Show() and Withdraw(): an answer to an older Show() comes too late.
    quint64 serial_ = 0;
    uint id_ = 0;             // the notice shown now, 0 for none
    QString service_;         // the unique name of the service that shows it
    QString activationToken_; // for the action that comes next
    // By the serial of their Show(): the Notify calls on their way, and the notices shown
    // whose sender is being looked up. At exit these must still be closed.
    QHash<quint64, QDBusPendingCall> notifying_;
    QHash<quint64, uint> naming_;
    DBusLastCalls lastCalls_; // the closes
};
