#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The families to ask for, from a list in order of preference: the first one that is
// installed, alone, or the whole list when none of them is. Asked for by a list, Qt
// works out the fallbacks of every family in it for each writing system as soon as
// the font is first used; asked for by one installed family, it looks for fallbacks
// only if a character is missing from it.
QStringList InstalledFamilies(const QStringList &preferred,
                              const std::function<bool(const QString &)> &installed);
