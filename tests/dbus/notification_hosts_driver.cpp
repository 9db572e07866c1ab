// Follows the desktop's notification hosts and answers commands on standard input, one
// a line, on standard output:
//   present  -> "present yes|no" at once: whether a host is there, as last heard
//   wait     -> "answered" once the host that would take a new icon has answered
//
// The bus addresses come from the command line only and replace whatever the
// environment holds, so that running this by hand cannot reach a real bus.

#include "PrivateBuses.h"
#include "platform/linux/DesktopNotificationHosts.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

void Say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (!UsePrivateBuses(argc, argv))
        return 2;
    QCoreApplication app(argc, argv);
    DesktopNotificationHosts hosts;

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            app.exit(0);
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string command = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (command == "present")
                Say(hosts.Present() ? "present yes" : "present no");
            else if (command == "wait")
                hosts.WhenAnswering(&app, [] { Say("answered"); });
            else
                Say("unknown command");
        }
    });
    return app.exec();
}
