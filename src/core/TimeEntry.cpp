/*
 * Compares UTF-16 codes, so full-width and other non-ASCII digits are refused.
 */
#include "TimeEntry.h"

bool IsTimeEntryChar(QChar c)
{
    const char16_t u = c.unicode();
    return u == 8 || u == u'.' || (u >= u'0' && u <= u'9');
}
