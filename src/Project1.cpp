#include "Unit1.h"
#include "platform/WindowPlacement.h"
#include "platform/linux/LinuxPlatform.h"
#include "vcl/MainFormLifetime.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The title: the caption of the error boxes.
    QApplication::setApplicationName(QStringLiteral("Tikmara"));
    QApplication::setApplicationVersion(QStringLiteral(TIKMARA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(TIKMARA_APP_ID));

    // Window, taskbar and notification-area icon, from the rendered sizes (the SVG
    // would need the SVG plugin at run time).
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 72, 96, 128})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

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
