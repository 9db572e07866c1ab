/*
 * Asks the predicate in preference order and stops at the first family it accepts.
 */
#include "core/FontFamilies.h"

QStringList InstalledFamilies(const QStringList &preferred,
                              const std::function<bool(const QString &)> &installed)
{
    for (const QString &family : preferred) {
        if (installed(family))
            return {family};
    }
    return preferred;
}
