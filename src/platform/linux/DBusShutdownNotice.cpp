#include "DBusShutdownNotice.h"

#include "DBusNameOwner.h"
#include "platform/ApplicationIcon.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QImage>
#include <QStringList>
#include <QVariantMap>

#include <utility>

namespace {

// The pixels of an image as the notification service takes them: (iiibiiay), rows of
// RGB(A) bytes.
struct NotificationImage
{
    int width = 0;
    int height = 0;
    int rowStride = 0;
    bool hasAlpha = false;
    int bitsPerSample = 0;
    int channels = 0;
    QByteArray data;
};

QDBusArgument &operator<<(QDBusArgument &argument, const NotificationImage &image)
{
    argument.beginStructure();
    argument << image.width << image.height << image.rowStride << image.hasAlpha
             << image.bitsPerSample << image.channels << image.data;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, NotificationImage &image)
{
    argument.beginStructure();
    argument >> image.width >> image.height >> image.rowStride >> image.hasAlpha >>
        image.bitsPerSample >> image.channels >> image.data;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(NotificationImage)

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultKey = QStringLiteral("default");
constexpr uchar critical = 2;
constexpr const char *activationTokenVariable = "XDG_ACTIVATION_TOKEN";
constexpr int neverExpires = 0;

QDBusMessage Call(const QString &method)
{
    return QDBusMessage::createMethodCall(service, path, interface, method);
}

// The size that a notice shows its image at, or a little larger.
constexpr int imageSide = 64;

// The program's icon as pixels: the icon's name means nothing to a desktop where the
// program is not installed (run from its build tree), and a placeholder shows instead.
QVariant IconImage()
{
    const QImage icon = ApplicationIconPixels(imageSide);
    if (icon.isNull())
        return {};
    static const QMetaType registered = qDBusRegisterMetaType<NotificationImage>();
    Q_UNUSED(registered);
    NotificationImage image;
    image.width = icon.width();
    image.height = icon.height();
    image.rowStride = int(icon.bytesPerLine());
    image.hasAlpha = true;
    image.bitsPerSample = 8;
    image.channels = 4;
    image.data =
        QByteArray(reinterpret_cast<const char *>(icon.constBits()), qsizetype(icon.sizeInBytes()));
    return QVariant::fromValue(image);
}

QDBusMessage CloseCall(uint id, const QString &to)
{
    QDBusMessage close = QDBusMessage::createMethodCall(
        to.isEmpty() ? service : to, path, interface, QStringLiteral("CloseNotification"));
    close.setArguments({id});
    return close;
}

} // namespace

DBusShutdownNotice::DBusShutdownNotice(QObject *parent) : QObject(parent) {}

DBusShutdownNotice::~DBusShutdownNotice()
{
    // Waited for as the last calls go, or a critical notice would outlive the program.
    Withdraw();
    // Shown, and its sender still being looked up: the well-known name reaches the same
    // service.
    for (const uint id : std::as_const(naming_))
        Close(id, {});
    naming_.clear();
    // Still on its way: what it shows is closed as soon as its id comes, while the exit
    // waits for its last calls.
    for (const QDBusPendingCall &notify : std::as_const(notifying_))
        lastCalls_.Keep(notify, [](const QDBusMessage &answer, DBusLastCalls &last) {
            const QList<QVariant> args = answer.arguments();
            if (answer.type() == QDBusMessage::ReplyMessage && args.size() == 1 &&
                args[0].toUInt() != 0)
                last.Send(CloseCall(args[0].toUInt(), answer.service()));
        });
    notifying_.clear();
}

void DBusShutdownNotice::Listen()
{
    if (listening_)
        return;
    QDBusConnection session = QDBusConnection::sessionBus();
    // Any sender: naming the service would have Qt look up its owner, and wait for the
    // answer. Ours() checks the sender instead.
    session.connect(QString(), path, interface, QStringLiteral("ActionInvoked"), this,
                    SLOT(ActionInvoked(uint, QString, QDBusMessage)));
    session.connect(QString(), path, interface, QStringLiteral("NotificationClosed"), this,
                    SLOT(NotificationClosed(uint, uint, QDBusMessage)));
    session.connect(QString(), path, interface, QStringLiteral("ActivationToken"), this,
                    SLOT(ActivationToken(uint, QString, QDBusMessage)));
    listening_ = true;
}

void DBusShutdownNotice::Show(const QString &summary, const QString &body,
                              const QString &cancelLabel)
{
    Withdraw();
    // Taken after Withdraw() has raised serial_. If a first Show() holds 1 and a second raises it
    // to 2, the first one's reply finds 1 != 2 and sends no notice.
    const quint64 serial = serial_;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        emit Settled(0);
        return;
    }
    // Subscribed before the notice can exist, so that no early click or close is missed.
    Listen();
    auto *watcher = new QDBusPendingCallWatcher(session.asyncCall(Call("GetCapabilities")), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, serial, summary, body, cancelLabel](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusPendingReply<QStringList> capabilities = *w;
                if (serial != serial_)
                    return; // withdrawn meanwhile
                if (capabilities.isError()) {
                    emit Settled(0);
                    return;
                }
                Notify(capabilities.value().contains(QStringLiteral("actions")), summary, body,
                       cancelLabel);
            });
}

void DBusShutdownNotice::Notify(bool withActions, const QString &summary, const QString &body,
                                const QString &cancelLabel)
{
    const quint64 serial = serial_;
    QStringList actions;
    if (withActions)
        actions = {defaultKey, QStringLiteral("显示主窗体"), QString::fromLatin1(CancelKey),
                   cancelLabel};
    QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(critical)}};
    const QString desktopEntry = QGuiApplication::desktopFileName();
    if (!desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
    if (const QVariant image = IconImage(); image.isValid())
        hints.insert(QStringLiteral("image-data"), image);
    QDBusMessage notify = Call(QStringLiteral("Notify"));
    // The icon is named like the desktop entry, in the icon theme; its pixels come along.
    notify.setArguments({QStringLiteral("Tikmara"), uint(0), desktopEntry, summary, body, actions,
                         hints, neverExpires});
    const QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(notify);
    notifying_.insert(serial, call);
    auto *watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, serial](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                notifying_.remove(serial);
                const QDBusPendingReply<uint> id = *w;
                if (id.isError() || id.value() == 0) {
                    if (serial == serial_)
                        emit Settled(0);
                    return;
                }
                const QString from = id.reply().service();
                if (serial != serial_) {
                    Close(id.value(), from); // withdrawn before it showed
                    return;
                }
                if (from.isEmpty()) {
                    // Qt 6.8 leaves a reply's sender out: the bus names it.
                    Shown(serial, id.value());
                    return;
                }
                id_ = id.value();
                service_ = from;
                emit Settled(id_);
            });
}

void DBusShutdownNotice::Shown(quint64 serial, uint id)
{
    naming_.insert(serial, id);
    AskNameOwner(QDBusConnection::sessionBus(), service, this,
                 [this, serial, id](const QString &from) {
                     naming_.remove(serial);
                     if (serial != serial_ || from.isEmpty()) {
                         Close(id, from);
                         if (serial == serial_)
                             emit Settled(0);
                         return;
                     }
                     id_ = id;
                     service_ = from;
                     emit Settled(id_);
                 });
}

void DBusShutdownNotice::Withdraw()
{
    ++serial_;
    activationToken_.clear();
    if (id_ != 0)
        Close(std::exchange(id_, 0), std::exchange(service_, {}));
}

void DBusShutdownNotice::Close(uint id, const QString &to)
{
    lastCalls_.Send(CloseCall(id, to));
}

bool DBusShutdownNotice::Ours(uint id, const QDBusMessage &message) const
{
    // With id 7 shown by :1.40, a signal for id 7 from :1.52 is ignored, as is any signal while
    // id_ is 0.
    return id_ != 0 && id == id_ && message.service() == service_;
}

void DBusShutdownNotice::ActivationToken(uint id, const QString &token, const QDBusMessage &message)
{
    if (Ours(id, message))
        activationToken_ = token;
}

void DBusShutdownNotice::ActionInvoked(uint id, const QString &key, const QDBusMessage &message)
{
    if (!Ours(id, message))
        return;
    // Sent just before the action, for this one action only.
    const QByteArray token = std::exchange(activationToken_, {}).toUtf8();
    if (key == QLatin1String(CancelKey)) {
        Answered(Answer::Cancel);
    } else if (key == defaultKey) {
        // On Wayland a window may take the focus only with the desktop's leave: Qt's
        // plugin takes it from this variable when the window is next shown or activated,
        // and removes it then. Set only while the handler raises the window; one left
        // unused would be handed to the programs started later, the browser for one.
        if (!token.isEmpty())
            qputenv(activationTokenVariable, token);
        Answered(Answer::Clicked);
        if (!token.isEmpty() && qgetenv(activationTokenVariable) == token)
            qunsetenv(activationTokenVariable);
    }
}

void DBusShutdownNotice::NotificationClosed(uint id, uint, const QDBusMessage &message)
{
    // Gone by itself, dismissed or after an action: nothing left to close.
    if (Ours(id, message)) {
        id_ = 0;
        service_.clear();
        activationToken_.clear();
    }
}
