/*
 * Reads the text once from left to right with a single index: blanks, sign, base prefix, then
 * digits to the end. StrToInt builds on TryStrToInt and turns an empty result into an exception
 * worded by InvalidIntegerMessage.
 */
#include "StrToInt.h"

#include "core/Exception.h"

namespace {

int DigitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int value = -1;
    if (u >= u'0' && u <= u'9')
        value = u - u'0';
    else if (u >= u'a' && u <= u'f')
        value = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        value = u - u'A' + 10;
    // In base 10 a letter's value of 10 or more is refused here; the -1 of an unknown character
    // passes through unchanged.
    return value < base ? value : -1;
}

} // namespace

std::optional<std::int32_t> TryStrToInt(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i) == u' ')
        ++i;

    bool negative = false;
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }

    int base = 10;
    if (i < n && (text.at(i) == u'$' || text.at(i) == u'x' || text.at(i) == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text.at(i) == u'0' &&
               (text.at(i + 1) == u'x' || text.at(i + 1) == u'X')) {
        base = 16;
        i += 2;
    }

    // Tested after the prefix, so "", "-", "$" and "0x" fail here, while a lone "0" still goes on
    // as a digit.
    if (i == n)
        return std::nullopt; // no digits at all
    // Accumulated in 64 bits; the limit keeps it from ever overflowing.
    const std::uint64_t limit =
        base == 16 ? 0xFFFF'FFFFull : (negative ? 0x8000'0000ull : 0x7FFF'FFFFull);
    std::uint64_t value = 0;
    for (; i < n; ++i) {
        const int digit = DigitValue(text.at(i), base);
        if (digit < 0)
            return std::nullopt;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        if (value > limit)
            return std::nullopt;
    }

    // Two's complement in 32 bits: the hexadecimal pattern, then the sign.
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    // Negated unsigned because "-2147483648" leaves 0x80000000, which has no positive signed
    // counterpart; it maps to itself. "-$FFFFFFFF" gives 1.
    if (negative)
        bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
}

std::int32_t StrToInt(const QString &text)
{
    const std::optional<std::int32_t> value = TryStrToInt(text);
    if (!value)
        throw EConvertError(InvalidIntegerMessage(text));
    return *value;
}

QString InvalidIntegerMessage(const QString &text)
{
    // A pasted megabyte would make a box larger than the screen, and slow to lay out.
    constexpr qsizetype shown = 64;
    QString named = text;
    if (text.size() > shown) {
        // When the 64th unit opens a surrogate pair, the cut moves to 63, so no half character is
        // shown.
        const qsizetype cut = text.at(shown - 1).isHighSurrogate() ? shown - 1 : shown;
        named = text.left(cut) + u'\u2026';
    }
    return QStringLiteral("'%1' is not a valid integer value").arg(named);
}
