#pragma once

// Holds off the machine's automatic sleep (after a time without input) while something
// is pending. A sleep the user asks for still happens, and the screen still locks. Both
// calls return at once and may come in any order and number; failures are not reported.
class SleepInhibitor
{
public:
    virtual ~SleepInhibitor() = default;
    virtual void Hold() = 0;
    virtual void Release() = 0;
};
