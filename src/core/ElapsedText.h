#pragma once

#include <QString>

#include <cstdint>

// The stopwatch's elapsed time: "<h> 时 <m> 分 <s> 秒 ", decimal texts, ending in a blank.
QString ElapsedText(std::int32_t hours, std::int32_t minutes, std::int32_t seconds);
