#include "Unit1.h"
#include "platform/ApplicationIcon.h"
#include "platform/QtTranslations.h"
#include "platform/WindowPlacement.h"
#include "platform/linux/LinuxPlatform.h"
#include "vcl/MainFormLifetime.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Qt's standard buttons (OK, Yes, No) in the desktop's language.
    InstallQtTranslations();
    // The title: the caption of the error boxes.
    QApplication::setApplicationName(QStringLiteral("Tikmara"));
    QApplication::setApplicationVersion(QStringLiteral(TIKMARA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(TIKMARA_APP_ID));

    // Window, taskbar and notification-area icon.
    QApplication::setWindowIcon(ApplicationIcon());

    LinuxPlatform platform;
    TForm1 form(platform.Services());
    Form1 = &form;

    // The loop ends when the main window has closed (it may live hidden in the
    // notification area meanwhile), and the session's end asks no second time.
    MainFormLifetime lifetime;
    QObject::connect(&form, &TForm1::Closed, &lifetime, &MainFormLifetime::MainFormClosed);

    ShowCentred(form);
    const int status = app.exec();
    Form1 = nullptr;
    return status;
}
