/*
 * Turns a locale's patterns, or Windows's own field texts, into RegionalSettings. Both routes send
 * the date picture through the tokenizer, which splits it into fields and literals; the pattern is
 * then rebuilt with '/' where the separator stood. The routes differ in the rest: from a Qt locale
 * the separators and clock style are worked out from the patterns, while Windows hands them over
 * as separate values. Weekday lists end up Sunday first on both.
 */
#include "LocaleSettings.h"

namespace {

bool IsDateLetter(QChar c)
{
    return c == u'd' || c == u'M' || c == u'y' || c == u'g';
}

// A Field holds a run of one repeated letter, such as "yyyy", and is never empty. A Literal holds
// plain text whose enclosing quotes are already gone.
struct Token
{
    enum Kind
    {
        Field,
        Literal
    } kind;
    QString text;
};

// Splits a date pattern into letter runs and literal text (quotes resolved).
QList<Token> Tokenize(const QString &pattern)
{
    QList<Token> tokens;
    // Neighbouring literal pieces are merged, so a separator such as ". " arrives as one token.
    // DeriveDate relies on this when it looks for a single literal between two fields.
    auto addLiteral = [&tokens](const QString &text) {
        if (!tokens.isEmpty() && tokens.back().kind == Token::Literal)
            tokens.back().text += text;
        else
            tokens.push_back({Token::Literal, text});
    };
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        if (IsDateLetter(c)) {
            qsizetype j = i;
            while (j < pattern.size() && pattern.at(j) == c)
                ++j;
            tokens.push_back({Token::Field, pattern.mid(i, j - i)});
            i = j;
        } else if (c == u'\'') {
            // An unclosed quote takes the rest of the pattern as literal text; the index then
            // passes the end and the loop stops.
            const qsizetype end = pattern.indexOf(u'\'', i + 1);
            const qsizetype stop = end < 0 ? pattern.size() : end;
            // '' inside or outside quotes is a literal quote
            addLiteral(stop == i + 1 ? QStringLiteral("'") : pattern.mid(i + 1, stop - i - 1));
            i = stop + 1;
        } else {
            addLiteral(QString(c));
            ++i;
        }
    }
    return tokens;
}

// Puts back the quoting that Tokenize removed. Letters are quoted so they cannot be read as
// fields, and '/' so it cannot be read as the date separator; blanks and full stops pass bare.
QString Quote(const QString &literal)
{
    QString out;
    for (QChar c : literal) {
        if (c.isLetter() || c == u'/' || c == u'\'')
            out += c == u'\'' ? QStringLiteral("''") : QStringLiteral("'") + c + u'\'';
        else
            out += c;
    }
    return out;
}

// The separator is the one given, or else the literal between the first two fields.
void DeriveDate(const QString &qtPattern, bool eastAsian, RegionalSettings &s,
                const QString *separator = nullptr)
{
    QList<Token> tokens = Tokenize(qtPattern);
    // Only the East Asian locales lose the era field. The trimming runs only if one was removed:
    // "g y/M/d" becomes " y/M/d", then "y/M/d".
    if (eastAsian && tokens.removeIf([](const Token &t) {
            return t.kind == Token::Field && t.text[0] == u'g';
        })) {
        // no blank left standing where the era was
        while (!tokens.isEmpty() && tokens.front().kind == Token::Literal &&
               tokens.front().text.trimmed().isEmpty())
            tokens.pop_front();
        while (!tokens.isEmpty() && tokens.back().kind == Token::Literal &&
               tokens.back().text.trimmed().isEmpty())
            tokens.pop_back();
    }

    // A separator passed in wins, even an empty one, and the search is skipped. Otherwise "d. M.
    // yyyy" yields ". ", and a pattern with no literal between two fields leaves it empty.
    s.dateSeparator = separator ? *separator : QString();
    for (qsizetype i = 1; !separator && i + 1 < tokens.size(); ++i) {
        if (tokens[i].kind == Token::Literal && tokens[i - 1].kind == Token::Field &&
            tokens[i + 1].kind == Token::Field) {
            s.dateSeparator = tokens[i].text;
            break;
        }
    }

    QString pattern;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const Token &t = tokens[i];
        if (t.kind == Token::Field) {
            pattern += t.text;
        } else {
            // Only a literal between two fields may become '/'. "d.M.yyyy." turns into
            // "d/M/yyyy.", keeping its last full stop, and "yyyy年M月d日" into "yyyy/M'月'd'日'",
            // because 年 was taken as the separator and 月 differs from it.
            const bool between = i > 0 && i + 1 < tokens.size() &&
                                 tokens[i - 1].kind == Token::Field &&
                                 tokens[i + 1].kind == Token::Field;
            pattern += between && !s.dateSeparator.isEmpty() && t.text == s.dateSeparator
                           ? QStringLiteral("/")
                           : Quote(t.text);
        }
    }
    s.shortDatePattern = pattern;
}

// Reads the clock style off the pattern. Without an hour letter, the leading zero, the 24-hour
// flag and the separator keep the defaults of RegionalSettings.
void DeriveTime(const QString &p, RegionalSettings &s)
{
    // Qt's letters: h/H hour, m minute, s second, a/A/ap/AP designator; some locales
    // use B (day period), which Qt cannot print but which marks a 12-hour clock.
    const qsizetype hourAt = [&p] {
        for (qsizetype i = 0; i < p.size(); ++i)
            if (p[i] == u'h' || p[i] == u'H')
                return i;
        return qsizetype(-1);
    }();
    // Position of the first designator letter outside quotes, or -1; letters in quoted words do
    // not count.
    qsizetype designatorAt = -1;
    bool inQuote = false;
    for (qsizetype i = 0; i < p.size(); ++i) {
        if (p[i] == u'\'')
            inQuote = !inQuote;
        else if (!inQuote && (p[i] == u'a' || p[i] == u'A' || p[i] == u'B') && designatorAt < 0)
            designatorAt = i;
    }

    if (hourAt >= 0) {
        qsizetype run = hourAt;
        while (run < p.size() && p[run] == p[hourAt])
            ++run;
        s.hourLeadingZero = run - hourAt >= 2;
        // 'H' means a 24-hour clock even beside a designator; 'h' means a 12-hour clock only if
        // there is one. "h:mm AP" gives 12-hour without a leading zero, "HH:mm" 24-hour with one.
        s.twentyFourHour = p[hourAt] == u'H' || designatorAt < 0;
        // The separator: whatever stands between the hour and the minute.
        const qsizetype minuteAt = p.indexOf(u'm', run);
        // "HH'h'mm" gives "h" once the quotes are dropped. With nothing between hour and minute,
        // the default separator stays.
        if (minuteAt > run)
            s.timeSeparator = p.mid(run, minuteAt - run).remove(u'\'');
    }
    // In "AP h:mm" the designator is at 0 and the hour at 3, so it goes first.
    s.designatorBeforeHour = designatorAt >= 0 && hourAt >= 0 && designatorAt < hourAt;
}

} // namespace

// Fills only what the patterns can tell; designators and the month and day names stay empty for
// the caller to add.
RegionalSettings RegionalSettingsFromPatterns(const QString &datePattern,
                                              const QString &timePattern, bool eastAsian)
{
    RegionalSettings s;
    DeriveDate(datePattern, eastAsian, s);
    DeriveTime(timePattern, s);
    return s;
}

RegionalSettings RegionalSettingsFromLocale(const QLocale &locale)
{
    const QLocale::Language lang = locale.language();
    const bool eastAsian =
        lang == QLocale::Chinese || lang == QLocale::Japanese || lang == QLocale::Korean;
    RegionalSettings s =
        RegionalSettingsFromPatterns(locale.dateFormat(QLocale::ShortFormat),
                                     locale.timeFormat(QLocale::ShortFormat), eastAsian);
    s.amDesignator = locale.amText();
    s.pmDesignator = locale.pmText();
    for (int m = 1; m <= 12; ++m) {
        s.shortMonthNames << locale.monthName(m, QLocale::ShortFormat);
        s.longMonthNames << locale.monthName(m, QLocale::LongFormat);
    }
    // Index 0 must be Sunday.
    for (int d = 0; d < 7; ++d) {
        const int qtDay = d == 0 ? 7 : d; // Qt counts Monday as 1
        s.shortDayNames << locale.dayName(qtDay, QLocale::ShortFormat);
        s.longDayNames << locale.dayName(qtDay, QLocale::LongFormat);
    }
    return s;
}

RegionalSettings RegionalSettingsFromLocaleInfo(const LocaleInfoFields &f)
{
    RegionalSettings s;
    const bool eastAsian = f.language == u"zh" || f.language == u"ja" || f.language == u"ko";
    // Windows pictures use the same letters as Qt's for the date and quote literal text
    // alike; the separator stands in them written out.
    DeriveDate(f.shortDate, eastAsian, s, &f.dateSeparator);
    s.timeSeparator = f.timeSeparator;
    s.hourLeadingZero = f.leadingZero == u"1";
    // Any text but "0", an empty one included, counts as a 24-hour clock, whereas the two flags
    // around it need exactly "1".
    s.twentyFourHour = f.clock != u"0";
    s.designatorBeforeHour = f.markPosition == u"1";
    s.amDesignator = f.am;
    s.pmDesignator = f.pm;
    s.shortMonthNames = f.shortMonthNames;
    s.longMonthNames = f.longMonthNames;
    // Sunday first, as the date text counts.
    auto sundayFirst = [](const QStringList &mondayFirst) {
        // Moves the last day to the front. A list without exactly seven names is returned as it
        // came, since its order is unknown.
        QStringList days = mondayFirst;
        if (days.size() == 7)
            days.prepend(days.takeLast());
        return days;
    };
    s.shortDayNames = sundayFirst(f.shortDayNames);
    s.longDayNames = sundayFirst(f.longDayNames);
    return s;
}
