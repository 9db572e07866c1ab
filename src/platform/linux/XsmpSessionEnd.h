#pragma once

#include "platform/SessionEndQuery.h"

#include <functional>
#include <memory>

#include <QObject>

class QSocketNotifier;
struct _SmcConn; // libSM's connection (SmcConn)

// Before the application object exists: ICE's own handler of a broken connection ends
// the process with status 1. A session manager that has closed its end before the
// program's last message on it (XSMP's close-connection at exit, also through Qt's
// client on X11) must not change how the program ends.
void KeepIceFromEndingTheProgram();

// The session's end as an X session manager (XSMP, over ICE) announces it, where the
// toolkit's own client is not there: Qt's runs only on X11, but the protocol needs no
// display server, and the desktops' managers offer it in Wayland sessions too (their
// SESSION_MANAGER). Answered as Qt answers on X11: a log-out that lets the program
// interact asks the question; No cancels the log-out, Yes lets it go on, and the
// manager's "die" then ends the program. A checkpoint, or a log-out without
// interaction, is answered at once without asking.
//
// The connection is opened on a thread of its own (the manager's handshake would
// otherwise hold the GUI thread) and then served on the GUI thread, its messages read
// only when the socket has some. A manager that goes away is let go.
class XsmpSessionEnd final : public QObject, public SessionEndQuery
{
    Q_OBJECT

public:
    explicit XsmpSessionEnd(QObject *parent = nullptr);
    ~XsmpSessionEnd() override;

    // Connects only while enabled: another route may be answering instead.
    void Answer(std::function<bool()> ask) override;
    void SetEnabled(bool enabled);
    // Registered with a session manager now.
    bool Connected() const { return conn_ != nullptr; }

    // libSM's callbacks, on the GUI thread.
    void SaveYourself(bool shutdown, int interactStyle);
    void Interact();
    void Die();
    void ShutdownCancelled();

private:
    enum class Phase
    {
        Running,
        Waiting, // asked to interact, the manager's turn
        Asking,  // the question is open
        Leaving  // answered Yes, waiting for "die"
    };
    struct Opening;

    void Open();
    void Opened(_SmcConn *conn);
    void Readable();
    void Close();
    void Ask();
    void SetProperties();

    std::function<bool()> ask_;
    bool enabled_ = false;
    std::shared_ptr<Opening> opening_;
    _SmcConn *conn_ = nullptr;
    QSocketNotifier *readable_ = nullptr;
    Phase phase_ = Phase::Running;
    bool cancelled_ = false; // the end was called off while the question was open
    bool propertiesSet_ = false;
};
