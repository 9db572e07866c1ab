/*
 * Turns XSMP off or on as the D-Bus route comes up or goes.
 */
#include "LinuxSessionEnd.h"

LinuxSessionEnd::LinuxSessionEnd(QObject *parent) : QObject(parent)
{
    connect(&dbus_, &DBusSessionEnd::RouteChanged, this,
            [this](bool up) { xsmp_.SetEnabled(!up); });
}

void LinuxSessionEnd::Answer(std::function<bool()> ask)
{
    // Passed unmoved first, as the next call may empty it.
    xsmp_.Answer(ask);
    dbus_.Answer(std::move(ask));
}
