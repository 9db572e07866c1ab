// Drives the shutdown's notice by commands on standard input, one a line, and says on
// standard output what became of each:
//   show           -> "settled ID" once the service has answered (0: nothing shown)
//   withdraw       -> "withdrawn"
//   withdraw-after MS -> "withdrawn" after MS milliseconds, the answer to a show perhaps
//                     still under way
//   exit           -> the notice goes as at the program's exit, then "exited" and the end
//   exit-after MS  -> the same after MS milliseconds, an answer perhaps still under way
//   token          -> "token NAME", the activation token in the environment now, or
//                     "token none"
// and, whenever the user answers the notice, "answer cancel" or "answer clicked", the
// latter followed by " token NAME" when the environment holds an activation token
// while the answer is handled.
//
// The bus addresses come from the command line only and replace whatever the
// environment holds, so that running this by hand cannot reach a real bus.

#include "DriverCommands.h"
#include "PrivateBuses.h"
#include "platform/linux/DBusShutdownNotice.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char *argv[])
{
    if (!UsePrivateBuses(argc, argv))
        return 2;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tikmara"));

    auto notice = std::make_unique<DBusShutdownNotice>();
    QObject::connect(notice.get(), &DBusShutdownNotice::Settled,
                     [](uint id) { Say("settled " + std::to_string(id)); });
    const auto token = [] {
        const QByteArray value = qgetenv("XDG_ACTIVATION_TOKEN");
        return value.isEmpty() ? std::string() : " token " + value.toStdString();
    };
    notice->SetHandler([&](ShutdownNotice::Answer answer) {
        Say(answer == ShutdownNotice::Answer::Cancel ? "answer cancel" + token()
                                                     : "answer clicked" + token());
    });

    const auto exit = [&] {
        notice.reset();
        Say("exited");
        app.exit(0);
    };
    ReadCommands([&] { app.exit(1); },
                 [&](const std::string &command) {
                     if (command == "show") {
                         notice->Show(QStringLiteral("定时关机"),
                                      QStringLiteral("将于 23:30:00 关机"),
                                      QStringLiteral("取消定时关机"));
                     } else if (command == "withdraw") {
                         notice->Withdraw();
                         Say("withdrawn");
                     } else if (command.rfind("withdraw-after ", 0) == 0) {
                         QTimer::singleShot(std::stoi(command.substr(15)), notice.get(), [&] {
                             notice->Withdraw();
                             Say("withdrawn");
                         });
                     } else if (command == "token") {
                         Say(token().empty() ? "token none" : token().substr(1));
                     } else if (command == "exit") {
                         exit();
                     } else if (command.rfind("exit-after ", 0) == 0) {
                         QTimer::singleShot(std::stoi(command.substr(11)), &app, exit);
                     } else {
                         std::fprintf(stderr, "shutdown_notice_driver: unknown command %s\n",
                                      command.c_str());
                         app.exit(2);
                     }
                 });
    return app.exec();
}
