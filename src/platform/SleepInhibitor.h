#pragma once

// Keeps the machine from falling asleep on its own while the program waits for
// something that must happen on time (an armed shutdown). Hold() and Release() pair
// up; a second Hold() without a Release() holds no more.
class SleepInhibitor
{
public:
    virtual ~SleepInhibitor() = default;
    virtual void Hold() = 0;
    virtual void Release() = 0;
};
