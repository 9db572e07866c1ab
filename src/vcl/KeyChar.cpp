#include "KeyChar.h"

#include <QKeyEvent>

std::optional<QChar> KeyChar(const QKeyEvent &event)
{
    const int key = event.key();
    const Qt::KeyboardModifiers mods =
        event.modifiers() &
        (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods & (Qt::AltModifier | Qt::MetaModifier))
        return std::nullopt;

    const bool ctrl = mods & Qt::ControlModifier;
    switch (key) {
    case Qt::Key_Backspace:
        // Ctrl+Backspace gives DEL there, not a backspace (Qt would delete a word).
        return QChar(ctrl ? 0x7f : 0x08);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QChar(ctrl ? 0x0a : 0x0d);
    case Qt::Key_Escape:
        return QChar(0x1b);
    default:
        break;
    }
    if (ctrl) {
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return QChar(key - Qt::Key_A + 1);
        return std::nullopt;
    }
    const QString text = event.text();
    if (text.isEmpty())
        return std::nullopt;
    const QChar c = text.at(0);
    // Delete carries 0x7f on X11 but makes no character on Windows; Tab moves focus.
    if (c.unicode() < 0x20 || c.unicode() == 0x7f)
        return std::nullopt;
    return c;
}

bool InsertsTextWithoutChar(const QKeyEvent &event)
{
    if (KeyChar(event))
        return false;
    const QString text = event.text();
    return !text.isEmpty() && text.at(0).isPrint();
}
