// A platform theme as some desktops' are: it gives the standard buttons texts of its own
// (in English, whatever the language) and lays the dialog buttons out as the variable
// TIKMARA_FAKE_BUTTON_LAYOUT says, read at every layout (a QDialogButtonBox::ButtonLayout:
// 0 Windows, 1 macOS, 2 KDE, 3 GNOME). Loaded by tests with QT_QPA_PLATFORMTHEME.
#include <QVariant>
#include <qpa/qplatformdialoghelper.h>
#include <qpa/qplatformtheme.h>
#include <qpa/qplatformthemeplugin.h>

namespace {

class RenamingTheme final : public QPlatformTheme
{
public:
    QVariant themeHint(ThemeHint hint) const override
    {
        if (hint == DialogButtonBoxLayout)
            return qEnvironmentVariableIntValue("TIKMARA_FAKE_BUTTON_LAYOUT");
        return QPlatformTheme::themeHint(hint);
    }

    QString standardButtonText(int button) const override
    {
        switch (button) {
        case QPlatformDialogHelper::Ok:
            return QStringLiteral("Theme OK");
        case QPlatformDialogHelper::Yes:
            return QStringLiteral("Theme Yes");
        case QPlatformDialogHelper::No:
            return QStringLiteral("Theme No");
        default:
            return QPlatformTheme::standardButtonText(button);
        }
    }
};

} // namespace

class RenamingThemePlugin final : public QPlatformThemePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QPlatformThemeFactoryInterface_iid FILE "renamingtheme.json")

public:
    QPlatformTheme *create(const QString &key, const QStringList &) override
    {
        return key == QLatin1String("tikmara-renaming") ? new RenamingTheme : nullptr;
    }
};

#include "RenamingTheme.moc"
