#include "FormEvents.h"

#include "KeyChar.h"
#include "TTimer.h"
#include "core/Exception.h"
#include "core/TextFormats.h"
#include "platform/Platform.h"
#include "platform/SessionEndQuery.h"

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSessionManager>
#include <QWidget>

FormEvents::FormEvents(QWidget *form, ErrorBox &errorBox, SessionEndQuery *sessionEnd)
    : QObject(form), form_(form), errorBox_(errorBox), sessionEnd_(sessionEnd)
{}

FormEvents::~FormEvents()
{
    // The service outlives the form: it must not ask a form that is gone.
    if (sessionEnd_)
        sessionEnd_->Answer({});
}

QMetaMethod FormEvents::Resolve(QObject *component, const QList<QByteArray> &given,
                                const char *event, const char *parameters) const
{
    // The form description gives events as dynamic properties (given). Asked for by
    // name, a property is first looked for among all of the class's own, so only the
    // names that the component was given are asked for.
    if (!given.contains(event))
        return {};
    const QVariant name = component->property(event);
    if (!name.isValid())
        return {};
    const QByteArray signature = name.toString().toLatin1() + '(' + parameters + ')';
    const QMetaObject *meta = form_->metaObject();
    const int index = meta->indexOfMethod(QMetaObject::normalizedSignature(signature));
    // A name in the form description without its handler is a build fault.
    if (index < 0)
        qFatal("No handler %s for %s of %s", signature.constData(), event,
               qPrintable(component->objectName()));
    return meta->method(index);
}

void FormEvents::Bind()
{
    QList<QObject *> components = form_->findChildren<QObject *>();
    components.prepend(form_);
    for (QObject *c : components) {
        const QList<QByteArray> given = c->dynamicPropertyNames();
        if (given.isEmpty())
            continue; // nothing from the form description: most of Qt's inner objects
        Handlers h;
        h.onClick = Resolve(c, given, "OnClick", "QObject*");
        h.onKeyPress = Resolve(c, given, "OnKeyPress", "QObject*,QChar&");
        h.imeClosed = given.contains("ImeMode") &&
                      c->property("ImeMode").toString() == QLatin1String("imClose");
        if (c == form_) {
            h.onShow = Resolve(c, given, "OnShow", "QObject*");
            h.onCloseQuery = Resolve(c, given, "OnCloseQuery", "QObject*,bool&");
            BindSessionEnd(h.onCloseQuery);
        }
        const QMetaMethod onChange = Resolve(c, given, "OnChange", "QObject*");
        const QMetaMethod onTimer = Resolve(c, given, "OnTimer", "QObject*");

        if (auto *button = qobject_cast<QAbstractButton *>(c); button && h.onClick.isValid()) {
            connect(button, &QAbstractButton::clicked, this,
                    [this, button, m = h.onClick] { Invoke(m, button); });
            h.onClick = {};
        } else if (auto *action = qobject_cast<QAction *>(c); action && h.onClick.isValid()) {
            connect(action, &QAction::triggered, this,
                    [this, action, m = h.onClick] { Invoke(m, action); });
            h.onClick = {};
        }
        if (auto *edit = qobject_cast<QLineEdit *>(c); edit && onChange.isValid())
            connect(edit, &QLineEdit::textChanged, this,
                    [this, edit, onChange] { Invoke(onChange, edit); });
        if (auto *timer = qobject_cast<TTimer *>(c); timer && onTimer.isValid())
            connect(timer, &TTimer::timeout, this,
                    [this, timer, onTimer] { Invoke(onTimer, timer); });
        if (auto *label = qobject_cast<QLabel *>(c);
            label && given.contains("AutoSize") && label->property("AutoSize").toBool())
            // As wide as its text; as high as laid out, like the fixed-size labels of its
            // row, so that both centre their text on the same line. The font's line is
            // taller than the laid-out text height, and a label grown downwards would
            // put its text lower than theirs.
            label->resize(label->sizeHint().width(), label->height());

        if (h.onClick.isValid() || h.onKeyPress.isValid() || h.onShow.isValid() ||
            h.onCloseQuery.isValid() || h.imeClosed) {
            filtered_.insert(c, h);
            c->installEventFilter(this);
        }
    }
    Invoke(Resolve(form_, form_->dynamicPropertyNames(), "OnCreate", "QObject*"), form_);
}

void FormEvents::Guard(const std::function<void()> &body)
{
    QString message;
    try {
        body();
        return;
    } catch (const Exception &e) {
        message = e.Message();
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown failure");
    }
    errorBox_.ShowError(QCoreApplication::applicationName(), ErrorBoxText(message));
}

bool FormEvents::QueryClose(const QMetaMethod &handler)
{
    bool canClose = true;
    bool failed = true;
    Guard([&] {
        handler.invoke(form_, Qt::DirectConnection, Q_ARG(QObject *, form_),
                       Q_ARG(bool &, canClose));
        failed = false;
    });
    return !failed && canClose;
}

void FormEvents::BindSessionEnd(const QMetaMethod &onCloseQuery)
{
    // The end of the session is one more request to close: the close query answers it,
    // and a No refuses the end. Only when the session manager lets us ask; otherwise
    // the session ends unasked. The session manager's final word ("die") is a quit,
    // which the program's lifetime handles without asking again.
    if (!onCloseQuery.isValid())
        return;
    // Where the toolkit does not pass the session's end on (a Wayland desktop), the
    // platform's service asks, and ends the program itself after a Yes.
    if (sessionEnd_)
        sessionEnd_->Answer([this, onCloseQuery] { return QueryClose(onCloseQuery); });
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    connect(
        app, &QGuiApplication::commitDataRequest, this,
        [this, onCloseQuery](QSessionManager &manager) {
            if (manager.allowsInteraction() && !QueryClose(onCloseQuery))
                manager.cancel();
        },
        Qt::DirectConnection);
}

void FormEvents::Invoke(const QMetaMethod &handler, QObject *sender)
{
    if (!handler.isValid())
        return;
    Guard([&] { handler.invoke(form_, Qt::DirectConnection, Q_ARG(QObject *, sender)); });
}

bool FormEvents::FilterKey(QObject *edit, QEvent *event, const Handlers &h)
{
    const auto *keyEvent = static_cast<QKeyEvent *>(event);
    const std::optional<QChar> original = KeyChar(*keyEvent);
    if (!original) {
        // Shortcuts (the menu's Alt+letter) have had their turn at the ShortcutOverride.
        if (event->type() == QEvent::KeyPress && InsertsTextWithoutChar(*keyEvent)) {
            event->accept();
            return true;
        }
        return false;
    }

    QChar key = *original;
    const bool pending = event->type() == QEvent::KeyPress && pendingKey_.edit == edit &&
                         pendingKey_.key == keyEvent->key() &&
                         pendingKey_.timestamp == keyEvent->timestamp();
    if (pending) {
        key = pendingKey_.result;
    } else {
        key = QChar(0); // a failing handler drops the character
        Guard([&] {
            QChar k = *original;
            h.onKeyPress.invoke(form_, Qt::DirectConnection, Q_ARG(QObject *, edit),
                                Q_ARG(QChar &, k));
            key = k;
        });
    }
    pendingKey_ = {};
    if (event->type() == QEvent::ShortcutOverride)
        pendingKey_ = {edit, keyEvent->key(), keyEvent->timestamp(), key};

    if (key.isNull()) {
        // Dropped, and so is the shortcut that the key would trigger (Ctrl+V pastes).
        event->accept();
        return true;
    }
    if (key != *original) {
        if (event->type() == QEvent::KeyPress)
            static_cast<QLineEdit *>(edit)->insert(QString(key));
        event->accept();
        return true;
    }
    return false;
}

bool FormEvents::eventFilter(QObject *watched, QEvent *event)
{
    const auto it = filtered_.constFind(watched);
    if (it == filtered_.constEnd())
        return false;
    const Handlers &h = *it;

    switch (event->type()) {
    case QEvent::Show:
        if (h.onShow.isValid() && !event->spontaneous())
            Invoke(h.onShow, watched);
        break;
    case QEvent::Close:
        if (h.onCloseQuery.isValid() && !QueryClose(h.onCloseQuery)) {
            event->ignore();
            return true;
        }
        break;
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        if (h.onKeyPress.isValid())
            return FilterKey(watched, event, h);
        break;
    case QEvent::MouseButtonRelease:
        if (h.onClick.isValid()) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            auto *widget = static_cast<QWidget *>(watched);
            if (mouse->button() == Qt::LeftButton &&
                widget->rect().contains(mouse->position().toPoint()))
                Invoke(h.onClick, watched);
        }
        break;
    case QEvent::InputMethodQuery:
        if (h.imeClosed) {
            // Answering "not enabled" is what really switches the input method off;
            // the widget attribute alone is not honoured.
            auto *query = static_cast<QInputMethodQueryEvent *>(event);
            if (query->queries() & Qt::ImEnabled) {
                query->setValue(Qt::ImEnabled, false);
                query->accept();
                return true;
            }
        }
        break;
    default:
        break;
    }
    return false;
}
