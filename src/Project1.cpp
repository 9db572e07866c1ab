#include "CommandLine.h"
#include "Unit1.h"
#include "platform/ApplicationIcon.h"
#include "platform/QtTranslations.h"
#include "platform/SystemPlatform.h"
#include "platform/WindowPlacement.h"
#include "vcl/MainFormLifetime.h"

#include <QApplication>
#include <QPixmapCache>
#include <QTimer>

int main(int argc, char *argv[])
{
    // --help, --version and a mistaken option are answered without opening a display.
    if (const std::optional<int> status = AnswerCommandLine(argc, argv))
        return *status;

    SystemPlatform::PrepareApplication();
    QApplication app(argc, argv);
    // Qt's own texts (the edit fields' context menu) in the desktop's language; the boxes'
    // buttons carry the program's own texts.
    InstallQtTranslations();
    // The title: the caption of the error boxes.
    QApplication::setApplicationName(QStringLiteral("Tikmara"));
    QApplication::setApplicationVersion(QStringLiteral(TIKMARA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(TIKMARA_APP_ID));
    QApplication::setFont(TForm1::FormFont());

    // Window, taskbar and notification-area icon.
    QApplication::setWindowIcon(ApplicationIcon(&SystemPlatform::ExecutableIconImage));

    const std::unique_ptr<SystemPlatform> platform = SystemPlatform::Create();
    TForm1 form(platform->Services());
    Form1 = &form;

    // The loop ends when the main window has closed (it may live hidden in the
    // notification area meanwhile), and the session's end asks no second time.
    MainFormLifetime lifetime;
    QObject::connect(&form, &TForm1::Closed, &lifetime, &MainFormLifetime::MainFormClosed);

    platform->Services().placement->ShowCentred(form);
    // Once the window is up, hand the window manager the icon's larger sizes, which the
    // start left out. Then give back what the start left behind: the window icon
    // decoded in every size for the window manager (kept in the pixmap cache, whose
    // other entries are redrawn when needed) and the freed start-up scratch that the
    // C library keeps in the heap. The program then idles on about 0.3 MiB less.
    QTimer::singleShot(1000, [&platform] {
        OfferEveryIconSize();
        QApplication::setWindowIcon(QApplication::windowIcon());
        QPixmapCache::clear();
        platform->ReleaseStartupMemory();
    });
    const int status = app.exec();
    Form1 = nullptr;
    return status;
}
