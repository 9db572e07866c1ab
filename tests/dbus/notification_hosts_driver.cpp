// Follows the desktop's notification hosts and answers commands on standard input, one
// a line, on standard output:
//   present  -> "present yes|no" at once: whether a host is there, as last heard
//   wait     -> "answered" once the host that would take a new icon has answered
//
// The bus addresses come from the command line only and replace whatever the
// environment holds, so that running this by hand cannot reach a real bus.

#include "DriverCommands.h"
#include "PrivateBuses.h"
#include "platform/linux/DesktopNotificationHosts.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>

int main(int argc, char *argv[])
{
    if (!UsePrivateBuses(argc, argv))
        return 2;
    QCoreApplication app(argc, argv);
    DesktopNotificationHosts hosts;

    ReadCommands([&] { app.exit(0); },
                 [&](const std::string &command) {
                     if (command == "present")
                         Say(hosts.Present() ? "present yes" : "present no");
                     else if (command == "wait")
                         hosts.WhenAnswering(&app, [] { Say("answered"); });
                     else
                         Say("unknown command");
                 });
    return app.exec();
}
