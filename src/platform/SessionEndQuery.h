#pragma once

#include <functional>

// The desktop asking whether the session may end, where the toolkit does not pass that
// question on itself (on X11 and on Windows it does, and the form answers it there).
class SessionEndQuery
{
public:
    virtual ~SessionEndQuery() = default;
    // From now on, when the session is about to end, ask() runs on the GUI thread, never
    // while an earlier call is still open, and once for one end. True lets the session
    // end, and the program is then quit without a second question (at once, or when
    // the session manager says so); false holds the end off or cancels it, as the
    // desktop allows. Returns at once; where no one asks, ask() is never called and
    // nothing is said.
    virtual void Answer(std::function<bool()> ask) = 0;
};
