#pragma once

#include <QLocale>

// Puts Qt's own texts (the standard buttons of the message boxes, the edit fields'
// context menu) into the language of the given locale, the desktop's by default, from
// the translations Qt ships (Debian: qt6-translations-l10n). Replaces a translation
// installed by an earlier call. Returns false when there is none for that language,
// which leaves Qt's English texts.
bool InstallQtTranslations(const QLocale &locale = QLocale());
