#pragma once

#include <QHash>
#include <QMetaMethod>
#include <QObject>

#include <functional>

class ErrorBox;
class QWidget;
class SessionEndQuery;

// Binds the events that the form description names (dynamic properties such as
// OnClick = "Button1Click" on a control) to the form's published handlers, and is the
// one boundary where a handler's failure is caught and shown in the error box.
//
// Events: OnCreate, OnShow, OnCloseQuery on the form; OnClick on buttons, menu items
// and edit fields; OnChange and OnKeyPress on edit fields; OnTimer on timers.
// OnCloseQuery is asked for every close of the form and when the session ends: through
// the toolkit's session management, or through sessionEnd where the toolkit has none.
class FormEvents : public QObject
{
public:
    FormEvents(QWidget *form, ErrorBox &errorBox, SessionEndQuery *sessionEnd = nullptr);
    ~FormEvents() override;

    // Binds every event of the form and its components, then runs OnCreate.
    void Bind();

    // Runs a piece of handler code; a failure is shown in the error box, titled with
    // the application's title, and the rest of the code is skipped.
    void Guard(const std::function<void()> &body);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Handlers
    {
        QMetaMethod onClick;
        QMetaMethod onKeyPress;
        QMetaMethod onShow;
        QMetaMethod onCloseQuery;
        bool imeClosed = false;
    };

    QMetaMethod Resolve(QObject *component, const QList<QByteArray> &given, const char *event,
                        const char *parameters) const;
    void Invoke(const QMetaMethod &handler, QObject *sender);
    // Runs OnCloseQuery; a failing handler keeps the window open.
    bool QueryClose(const QMetaMethod &handler);
    void BindSessionEnd(const QMetaMethod &onCloseQuery);
    bool FilterKey(QObject *edit, QEvent *event, const Handlers &h);

    // The handler's verdict on a key, taken at the ShortcutOverride that precedes its
    // KeyPress so that the handler runs once per character.
    struct KeyVerdict
    {
        QObject *edit = nullptr;
        int key = 0;
        quint64 timestamp = 0;
        QChar result;
    };

    QWidget *form_;
    ErrorBox &errorBox_;
    SessionEndQuery *sessionEnd_;
    KeyVerdict pendingKey_;
    QHash<QObject *, Handlers> filtered_;
};
