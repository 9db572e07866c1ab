#pragma once

#include <QChar>

// The characters that a time entry field takes: backspace (8), the full stop and the
// digits 0 to 9. Every other character, control characters included, is refused.
bool IsTimeEntryChar(QChar c);
