#pragma once

#include <QChar>

#include <optional>

class QKeyEvent;

// The character that a key press delivers to an edit field, as a Windows edit field's
// character message would carry it: Backspace, Enter and Escape give their control
// codes, Ctrl+letter gives codes 1 to 26, and keys that make no character there
// (Delete, arrows, Home/End, Tab, Alt combinations, Shift+Insert) give none. Worked
// out from the key and modifiers, because the text that Qt attaches differs between
// a real X server and synthetic events.
std::optional<QChar> KeyChar(const QKeyEvent &event);

// True for a key that makes no character there but whose text Qt would still insert
// (Alt+letter, Meta+letter, Ctrl+Alt+letter): the field must then take nothing.
bool InsertsTextWithoutChar(const QKeyEvent &event);
