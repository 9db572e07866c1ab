#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The text-to-integer conversion that the countdown applies to its fields:
// - blanks (U+0020 only) before the number are skipped; nothing may follow it, not
//   even a blank;
// - one optional sign, '+' or '-';
// - decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X";
// - decimal values must lie within the signed 32-bit range, -2147483648 included;
// - hexadecimal digits give a 32-bit pattern: up to FFFFFFFF is accepted and read as
//   two's complement ("$FFFFFFFF" is -1), and a sign negates that pattern; anything
//   larger fails.
// Only ASCII digits and letters count.
std::optional<std::int32_t> TryStrToInt(const QString &text);

// As above; a text that does not convert throws EConvertError with the message
// InvalidIntegerMessage(text).
std::int32_t StrToInt(const QString &text);

// "'<text>' is not a valid integer value", naming the text exactly as given.
QString InvalidIntegerMessage(const QString &text);
