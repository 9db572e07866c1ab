#pragma once

#include <QLocale>

// Puts Qt's own texts (the edit fields' context menu; the standard buttons wherever a
// program gives them no texts of its own) into the language of the given locale, the
// desktop's by default, from the translations Qt ships (Debian: qt6-translations-l10n).
// Replaces a translation installed by an earlier call. Returns false when there is none
// for that language, which leaves Qt's English texts.
bool InstallQtTranslations(const QLocale &locale = QLocale());
