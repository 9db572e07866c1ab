#include "WindowsRegional.h"

#include <windows.h>

namespace {

QString Info(const wchar_t *locale, LCTYPE type)
{
    // A named locale's own data; no name (LOCALE_NAME_USER_DEFAULT): the user's locale
    // with what the user changed in it.
    if (locale)
        type |= LOCALE_NOUSEROVERRIDE;
    wchar_t buffer[128] = {};
    const int n = GetLocaleInfoEx(locale, type, buffer, int(std::size(buffer)));
    // n counts the terminating zero; 0 is a failure.
    return n > 0 ? QString::fromWCharArray(buffer, n - 1) : QString();
}

} // namespace

LocaleInfoFields ReadLocaleInfo(const wchar_t *localeName)
{
    LocaleInfoFields f;
    f.shortDate = Info(localeName, LOCALE_SSHORTDATE);
    f.dateSeparator = Info(localeName, LOCALE_SDATE);
    f.timeSeparator = Info(localeName, LOCALE_STIME);
    f.leadingZero = Info(localeName, LOCALE_ITLZERO);
    f.clock = Info(localeName, LOCALE_ITIME);
    f.am = Info(localeName, LOCALE_S1159);
    f.pm = Info(localeName, LOCALE_S2359);
    f.markPosition = Info(localeName, LOCALE_ITIMEMARKPOSN);
    f.language = Info(localeName, LOCALE_SISO639LANGNAME);
    for (int m = 0; m < 12; ++m) {
        f.shortMonthNames << Info(localeName, LCTYPE(LOCALE_SABBREVMONTHNAME1 + m));
        f.longMonthNames << Info(localeName, LCTYPE(LOCALE_SMONTHNAME1 + m));
    }
    for (int d = 0; d < 7; ++d) {
        f.shortDayNames << Info(localeName, LCTYPE(LOCALE_SABBREVDAYNAME1 + d));
        f.longDayNames << Info(localeName, LCTYPE(LOCALE_SDAYNAME1 + d));
    }
    return f;
}
