// Follows the desktop's notification hosts and answers commands on standard input, one
// a line, on standard output:
//   present  -> "present yes|no" at once: whether a host is there, as last heard
//   wait     -> "answered" once the host that would take a new icon has answered
//   ask      -> what a new icon is told, as it comes: "ask yes", "ask no", or
//               "ask silent" after about a second without an answer (and later the
//               answer, if it comes)
//
// The bus addresses come from the command line only and replace whatever the
// environment holds, so that running this by hand cannot reach a real bus.

#include "DriverCommands.h"
#include "PrivateBuses.h"
#include "platform/linux/DesktopNotificationHosts.h"
#include "platform/linux/QtNotifyIcon.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>

int main(int argc, char *argv[])
{
    if (!UsePrivateBuses(argc, argv))
        return 2;
    QCoreApplication app(argc, argv);
    DesktopNotificationHosts hosts;
    QtNotifyIcon icon(hosts);

    ReadCommands([&] { app.exit(0); },
                 [&](const std::string &command) {
                     if (command == "present")
                         Say(hosts.Present() ? "present yes" : "present no");
                     else if (command == "wait")
                         hosts.WhenAnswering(&app, [] { Say("answered"); });
                     else if (command == "ask")
                         icon.AskAvailable(&app, [](NotifyIcon::Answer answer) {
                             Say(answer == NotifyIcon::Answer::Available     ? "ask yes"
                                 : answer == NotifyIcon::Answer::Unavailable ? "ask no"
                                                                             : "ask silent");
                         });
                     else
                         Say("unknown command");
                 });
    return app.exec();
}
