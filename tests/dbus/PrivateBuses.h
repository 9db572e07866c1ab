#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>

// A driver's buses come from its command line: the system bus's address, then the
// session bus's. Set before the application object connects to either.
inline bool UsePrivateBuses(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SYSTEM-BUS-ADDRESS SESSION-BUS-ADDRESS\n", argv[0]);
        return false;
    }
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", argv[1]);
    qputenv("DBUS_SESSION_BUS_ADDRESS", argv[2]);
    return true;
}
