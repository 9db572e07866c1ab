// Drives the sleep inhibitor by commands on standard input, one a line, and says on
// standard output what became of each:
//   hold     -> "settled portal|logind|none" once the attempt has ended
//   release  -> "released"
//   exit     -> the inhibitor goes as at the program's exit, then "exited" and the end
//   vanish   -> the process ends at once, letting go of nothing itself
//
// The bus addresses come from the command line only and replace whatever the
// environment holds, so that running this by hand cannot reach a real bus.

#include "DriverCommands.h"
#include "PrivateBuses.h"
#include "platform/linux/DBusSleepInhibitor.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

const char *Name(DBusSleepInhibitor::Route route)
{
    switch (route) {
    case DBusSleepInhibitor::Route::Portal:
        return "settled portal";
    case DBusSleepInhibitor::Route::Logind:
        return "settled logind";
    case DBusSleepInhibitor::Route::None:
        break;
    }
    return "settled none";
}

} // namespace

int main(int argc, char *argv[])
{
    if (!UsePrivateBuses(argc, argv))
        return 2;
    QCoreApplication app(argc, argv);

    auto inhibitor = std::make_unique<DBusSleepInhibitor>();
    QObject::connect(inhibitor.get(), &DBusSleepInhibitor::Settled,
                     [](DBusSleepInhibitor::Route route) { Say(Name(route)); });

    ReadCommands([&] { app.exit(1); },
                 [&](const std::string &command) {
                     if (command == "hold") {
                         inhibitor->Hold();
                     } else if (command == "release") {
                         inhibitor->Release();
                         Say("released");
                     } else if (command == "exit") {
                         inhibitor.reset();
                         Say("exited");
                         app.exit(0);
                     } else if (command == "vanish") {
                         ::_exit(0);
                     } else {
                         std::fprintf(stderr, "sleep_inhibitor_driver: unknown command %s\n",
                                      command.c_str());
                         app.exit(2);
                     }
                 });
    return app.exec();
}
