#include "ShutdownTime.h"

#include "TextFormats.h"

bool ClockMatches(const QTime &time, const QString &hour, const QString &minute,
                  const QString &second)
{
    // Hour, minute, second, stopping at the first difference.
    return DecimalText(time.hour()) == hour && DecimalText(time.minute()) == minute &&
           DecimalText(time.second()) == second;
}
