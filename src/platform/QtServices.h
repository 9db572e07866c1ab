#pragma once

// Services that plain Qt provides alike on every system.

#include "platform/Platform.h"

class SystemClock final : public LocalClock
{
public:
    QDateTime Now() override { return QDateTime::currentDateTime(); }
};
