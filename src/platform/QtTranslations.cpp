#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace {

bool Load(QTranslator &translator, const QLocale &locale)
{
    // Where Qt is installed, or else built into the program (a static Qt has none).
    for (const QString &dir :
         {QLibraryInfo::path(QLibraryInfo::TranslationsPath), QStringLiteral(":/translations")})
        if (translator.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), dir))
            return true;
    return false;
}

} // namespace

bool InstallQtTranslations(const QLocale &locale)
{
    static QTranslator *installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    auto translator = std::make_unique<QTranslator>();
    bool found = Load(*translator, locale);
    // Qt ships Chinese as zh_CN and zh_TW only; other regions (Singapore, Hong Kong,
    // Macao) take the one written in their script.
    if (!found && locale.language() == QLocale::Chinese)
        found = Load(*translator,
                     QLocale(QLocale::Chinese, locale.script(),
                             locale.script() == QLocale::TraditionalHanScript ? QLocale::Taiwan
                                                                              : QLocale::China));
    if (!found)
        return false;
    installed = translator.release();
    QCoreApplication::installTranslator(installed);
    return true;
}
