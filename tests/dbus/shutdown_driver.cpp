// Makes the shutdown request as the form does (privilege step, then the request) and
// exits once the backend has answered.
//
// The bus addresses come from the command line only and replace whatever the
// environment holds, so that running this by hand cannot reach a real bus.

#include "PrivateBuses.h"
#include "platform/linux/DBusShutdown.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (!UsePrivateBuses(argc, argv))
        return 2;
    QCoreApplication app(argc, argv);

    DBusShutdown shutdown;
    // A little time after the answer, so that a wrong second request would still be
    // seen by the mocks.
    QObject::connect(&shutdown, &DBusShutdown::Answered, &app,
                     [&app] { QTimer::singleShot(500, &app, &QCoreApplication::quit); });
    QTimer::singleShot(10'000, &app, [&app] {
        std::fprintf(stderr, "shutdown_driver: no answer\n");
        app.exit(1);
    });
    // The longest time the loop went without running, reported at the end: a request
    // that waited for its answer would show as a stall as long as the answer took.
    QElapsedTimer sinceLastRun;
    qint64 longestStall = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestStall = std::max(longestStall, sinceLastRun.restart()); });
    ticker.start(20);
    sinceLastRun.start();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] {
        std::fprintf(stderr, "shutdown_driver: longest stall %lld ms\n",
                     static_cast<long long>(longestStall));
    });
    shutdown.EnableShutdownPrivilege();
    shutdown.RequestShutdown();
    return app.exec();
}
