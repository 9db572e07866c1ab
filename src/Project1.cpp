#include "Unit1.h"
#include "platform/WindowPlacement.h"
#include "platform/linux/LinuxPlatform.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The title: the caption of the error boxes.
    QApplication::setApplicationName(QStringLiteral("Tikmara"));
    QApplication::setApplicationVersion(QStringLiteral(TIKMARA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(TIKMARA_APP_ID));
    // A box shown while the main window is hidden must not end the program when it
    // closes; the main window's close ends it instead (TForm1::closeEvent).
    QApplication::setQuitOnLastWindowClosed(false);

    // Window, taskbar and notification-area icon, from the rendered sizes (the SVG
    // would need the SVG plugin at run time).
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 72, 96, 128})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

    LinuxPlatform platform;
    TForm1 form(platform.Services());
    Form1 = &form;
    ShowCentred(form);
    const int status = app.exec();
    Form1 = nullptr;
    return status;
}
