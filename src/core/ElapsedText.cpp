/*
 * Joins the three values in order without padding or range checks, so one-digit values stay short.
 */
#include "ElapsedText.h"

#include "TextFormats.h"

QString ElapsedText(std::int32_t hours, std::int32_t minutes, std::int32_t seconds)
{
    return DecimalText(hours) + QStringLiteral(" 时 ") + DecimalText(minutes) +
           QStringLiteral(" 分 ") + DecimalText(seconds) + QStringLiteral(" 秒 ");
}
