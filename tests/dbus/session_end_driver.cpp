// Runs the session-end service as the program does and plays the close question on
// standard input and output:
//   the service asks        -> "asked", then waits for "yes" or "no" on standard input
//   the answer was given    -> "answered"
//   the service quits       -> "quit", then the service goes as at the program's exit,
//                              then "exited" and the end
//
// The bus addresses come from the command line only and replace whatever the
// environment holds, so that running this by hand cannot reach a real bus.

#include "DriverCommands.h"
#include "PrivateBuses.h"
#include "platform/linux/DBusSessionEnd.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>

#include <cstdio>
#include <memory>
#include <string>

#include <unistd.h>

int main(int argc, char *argv[])
{
    if (!UsePrivateBuses(argc, argv))
        return 2;
    QCoreApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.corvelle.Tikmara"));

    // The question's own loop, as a message box runs one, ended by the answer.
    QEventLoop *question = nullptr;
    bool yes = false;
    ReadCommands([&] { ::_exit(1); },
                 [&](const std::string &command) {
                     if (question && (command == "yes" || command == "no")) {
                         yes = command == "yes";
                         question->quit();
                     }
                 });

    auto service = std::make_unique<DBusSessionEnd>();
    service->Answer([&] {
        Say("asked");
        QEventLoop loop;
        question = &loop;
        loop.exec();
        question = nullptr;
        Say("answered");
        return yes;
    });

    const int status = app.exec();
    Say("quit");
    service.reset();
    Say("exited");
    return status;
}
