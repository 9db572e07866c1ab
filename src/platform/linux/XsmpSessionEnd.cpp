#include "XsmpSessionEnd.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

// Handed from the thread that opens the connection to the object that serves it; the
// object may be gone by then.
struct XsmpSessionEnd::Opening
{
    std::mutex mutex;
    XsmpSessionEnd *owner = nullptr;
};

namespace {

// ICE's defaults end the process on a broken connection or a protocol error. A manager
// that goes away is reported where our client reads messages, and only that connection
// goes; so do the writes that fail at exit. Qt's client on X11 would read a broken
// connection again and again, so there, during the run, ICE's own handler still acts.
IceIOErrorHandler iceDefaultIoError = nullptr;
std::atomic<bool> ownClient{false};
std::atomic<bool> leaving{false};

void OnIoError(IceConn ice)
{
    if (ownClient || leaving || !iceDefaultIoError)
        return;
    iceDefaultIoError(ice);
}

void IgnoreIceError(IceConn, Bool, int, unsigned long, int, int, IcePointer) {}
void IgnoreSmcError(SmcConn, Bool, int, unsigned long, int, int, SmPointer) {}

XsmpSessionEnd *Of(SmPointer data)
{
    return static_cast<XsmpSessionEnd *>(data);
}

void OnSaveYourself(SmcConn, SmPointer data, int, Bool shutdown, int interactStyle, Bool)
{
    Of(data)->SaveYourself(shutdown, interactStyle);
}

void OnInteract(SmcConn, SmPointer data)
{
    Of(data)->Interact();
}

void OnDie(SmcConn, SmPointer data)
{
    Of(data)->Die();
}

void OnSaveComplete(SmcConn, SmPointer) {}

void OnShutdownCancelled(SmcConn, SmPointer data)
{
    Of(data)->ShutdownCancelled();
}

// One property of strings.
struct Property
{
    Property(const char *name, const char *type, std::vector<std::string> values)
        : strings(std::move(values))
    {
        for (std::string &s : strings)
            pieces.push_back({static_cast<int>(s.size()), s.data()});
        prop.name = const_cast<char *>(name);
        prop.type = const_cast<char *>(type);
        prop.num_vals = static_cast<int>(pieces.size());
        prop.vals = pieces.data();
    }
    std::vector<std::string> strings;
    std::vector<SmPropValue> pieces;
    SmProp prop{};
};

} // namespace

void KeepIceFromEndingTheProgram()
{
    static const bool installed = [] {
        iceDefaultIoError = IceSetIOErrorHandler(OnIoError);
        return true;
    }();
    (void)installed;
}

XsmpSessionEnd::XsmpSessionEnd(QObject *parent) : QObject(parent)
{
    KeepIceFromEndingTheProgram();
    // The loop has ended: what fails from now on is the goodbye.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [] { leaving = true; });
}

XsmpSessionEnd::~XsmpSessionEnd()
{
    if (opening_) {
        const std::lock_guard<std::mutex> lock(opening_->mutex);
        opening_->owner = nullptr;
    }
    Close();
}

void XsmpSessionEnd::Answer(std::function<bool()> ask)
{
    ask_ = std::move(ask);
    Open();
}

void XsmpSessionEnd::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    if (enabled)
        Open();
    else if (phase_ == Phase::Running)
        Close(); // otherwise once this end is answered
}

void XsmpSessionEnd::Open()
{
    if (!enabled_ || !ask_ || conn_ || opening_ || qEnvironmentVariableIsEmpty("SESSION_MANAGER"))
        return;
    ownClient = true; // no other client of ICE in the process: Qt's runs only on X11
    static const bool handlersSet = [] {
        IceSetErrorHandler(IgnoreIceError);
        SmcSetErrorHandler(IgnoreSmcError);
        return true;
    }();
    (void)handlersSet;

    SmcCallbacks callbacks{};
    callbacks.save_yourself.callback = OnSaveYourself;
    callbacks.save_yourself.client_data = this;
    callbacks.die.callback = OnDie;
    callbacks.die.client_data = this;
    callbacks.save_complete.callback = OnSaveComplete;
    callbacks.save_complete.client_data = this;
    callbacks.shutdown_cancelled.callback = OnShutdownCancelled;
    callbacks.shutdown_cancelled.client_data = this;

    opening_ = std::make_shared<Opening>();
    opening_->owner = this;
    // The handshake waits for the manager's answers: not on the GUI thread. Nothing
    // else in the process speaks ICE meanwhile, and the callbacks run only where
    // messages are read, on the GUI thread, once the connection is handed over.
    std::thread([opening = opening_, callbacks]() mutable {
        char error[256] = {};
        char *id = nullptr;
        SmcConn conn = SmcOpenConnection(nullptr, nullptr, SmProtoMajor, SmProtoMinor,
                                         SmcSaveYourselfProcMask | SmcDieProcMask |
                                             SmcSaveCompleteProcMask | SmcShutdownCancelledProcMask,
                                         &callbacks, nullptr, &id, sizeof error, error);
        std::free(id);
        const std::lock_guard<std::mutex> lock(opening->mutex);
        if (XsmpSessionEnd *owner = opening->owner)
            QMetaObject::invokeMethod(
                owner, [owner, conn] { owner->Opened(conn); }, Qt::QueuedConnection);
        else if (conn)
            SmcCloseConnection(conn, 0, nullptr);
    }).detach();
}

void XsmpSessionEnd::Opened(SmcConn conn)
{
    opening_.reset();
    if (!conn)
        return; // no manager answers there
    conn_ = conn;
    if (!enabled_) {
        Close();
        return;
    }
    readable_ = new QSocketNotifier(IceConnectionNumber(SmcGetIceConnection(conn_)),
                                    QSocketNotifier::Read, this);
    connect(readable_, &QSocketNotifier::activated, this, &XsmpSessionEnd::Readable);
}

void XsmpSessionEnd::Readable()
{
    // Whole messages come at once; the callbacks run in here.
    IceConn ice = SmcGetIceConnection(conn_);
    if (IceProcessMessages(ice, nullptr, nullptr) == IceProcessMessagesIOError) {
        // The manager has gone: nothing to say to it any more.
        IceSetShutdownNegotiation(ice, False);
        Close();
    }
}

void XsmpSessionEnd::Close()
{
    delete readable_;
    readable_ = nullptr;
    if (conn_) {
        // The manager may have closed its end first: the write then fails, harmlessly.
        SmcCloseConnection(conn_, 0, nullptr);
        conn_ = nullptr;
    }
    if (phase_ != Phase::Asking)
        phase_ = Phase::Running;
    propertiesSet_ = false;
}

void XsmpSessionEnd::SetProperties()
{
    // What the manager needs of every client. Not restarted at the next login: the
    // program keeps nothing to restore, and a desktop that brings back its Wayland
    // programs by their desktop files would start it twice.
    if (propertiesSet_)
        return;
    propertiesSet_ = true;
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    Property name(SmProgram, SmARRAY8, {program});
    Property user(SmUserID, SmARRAY8, {std::to_string(getuid())});
    Property restart(SmRestartCommand, SmLISTofARRAY8, {program});
    Property clone(SmCloneCommand, SmLISTofARRAY8, {program});
    Property pid(SmProcessID, SmARRAY8, {std::to_string(getpid())});
    char style = SmRestartNever;
    SmPropValue styleValue{1, &style};
    SmProp hint{const_cast<char *>(SmRestartStyleHint), const_cast<char *>(SmCARD8), 1,
                &styleValue};
    SmProp *props[] = {&name.prop, &user.prop, &restart.prop, &clone.prop, &pid.prop, &hint};
    SmcSetProperties(conn_, static_cast<int>(std::size(props)), props);
}

void XsmpSessionEnd::SaveYourself(bool shutdown, int interactStyle)
{
    SetProperties();
    // Only a log-out that lets us ask is asked about; a Yes already given stands.
    if (!shutdown || interactStyle != SmInteractStyleAny || phase_ != Phase::Running || !ask_) {
        SmcSaveYourselfDone(conn_, True);
        return;
    }
    cancelled_ = false;
    phase_ = Phase::Waiting;
    if (!SmcInteractRequest(conn_, SmDialogNormal, OnInteract, this)) {
        phase_ = Phase::Running;
        SmcSaveYourselfDone(conn_, True);
    }
}

void XsmpSessionEnd::Interact()
{
    if (phase_ != Phase::Waiting)
        return;
    phase_ = Phase::Asking;
    // Out of ICE's reading: the box runs a loop of its own, in which more messages
    // (the manager calling the end off) are read.
    QMetaObject::invokeMethod(this, &XsmpSessionEnd::Ask, Qt::QueuedConnection);
}

void XsmpSessionEnd::Ask()
{
    const bool yes = ask_ && ask_();
    if (cancelled_ || !conn_) {
        // Called off meanwhile (or the manager is gone): the program runs on either way.
        phase_ = Phase::Running;
    } else {
        SmcInteractDone(conn_, yes ? False : True);
        SmcSaveYourselfDone(conn_, yes ? True : False);
        phase_ = yes ? Phase::Leaving : Phase::Running;
    }
    cancelled_ = false;
    if (!enabled_ && phase_ == Phase::Running)
        Close();
}

void XsmpSessionEnd::Die()
{
    // The question has been asked, or could not be: the program ends without another.
    QCoreApplication::quit();
}

void XsmpSessionEnd::ShutdownCancelled()
{
    if (phase_ == Phase::Asking) {
        cancelled_ = true;
        return;
    }
    phase_ = Phase::Running;
    if (!enabled_)
        Close();
}
