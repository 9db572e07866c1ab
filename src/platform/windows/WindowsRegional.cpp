#include "WindowsRegional.h"

#include <windows.h>

namespace {

QString Info(const wchar_t *locale, LCTYPE type)
{
    // A named locale's own data; the user's default with what the user changed in it.
    if (locale != LOCALE_NAME_USER_DEFAULT)
        type |= LOCALE_NOUSEROVERRIDE;
    wchar_t buffer[128] = {};
    const int n = GetLocaleInfoEx(locale, type, buffer, int(std::size(buffer)));
    // n counts the terminating zero; 0 is a failure.
    return n > 0 ? QString::fromWCharArray(buffer, n - 1) : QString();
}

} // namespace

LocaleInfoFields ReadLocaleInfo(const wchar_t *localeName)
{
    const wchar_t *l = localeName ? localeName : LOCALE_NAME_USER_DEFAULT;
    LocaleInfoFields f;
    f.shortDate = Info(l, LOCALE_SSHORTDATE);
    f.dateSeparator = Info(l, LOCALE_SDATE);
    f.timeSeparator = Info(l, LOCALE_STIME);
    f.leadingZero = Info(l, LOCALE_ITLZERO);
    f.clock = Info(l, LOCALE_ITIME);
    f.am = Info(l, LOCALE_S1159);
    f.pm = Info(l, LOCALE_S2359);
    f.markPosition = Info(l, LOCALE_ITIMEMARKPOSN);
    f.language = Info(l, LOCALE_SISO639LANGNAME);
    for (int m = 0; m < 12; ++m) {
        f.shortMonthNames << Info(l, LCTYPE(LOCALE_SABBREVMONTHNAME1 + m));
        f.longMonthNames << Info(l, LCTYPE(LOCALE_SMONTHNAME1 + m));
    }
    for (int d = 0; d < 7; ++d) {
        f.shortDayNames << Info(l, LCTYPE(LOCALE_SABBREVDAYNAME1 + d));
        f.longDayNames << Info(l, LCTYPE(LOCALE_SDAYNAME1 + d));
    }
    return f;
}
