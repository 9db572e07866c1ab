#pragma once

#include <optional>

// The command line a Linux program is expected to answer: --help and --version, and a
// short error for an option or argument it does not take. Qt's own options (-platform,
// -session from a session manager, -style, ...) pass through to the application object.
// Answered before any display is opened, in the desktop's language as far as Qt's own
// translations go. Returns the exit status when the program should end here, nothing when
// it should start as usual (always so with no arguments).
std::optional<int> AnswerCommandLine(int argc, char *argv[]);
