#include "Unit1.h"
#include "platform/WindowPlacement.h"
#include "platform/linux/LinuxPlatform.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    // On X11, Qt hands each repaint to the server through shared memory and then waits
    // for the server's completion event, which wakes its X event thread and that one
    // the main thread: the ticking panel then costs about four context switches a second
    // instead of one. Sending the few small areas that change over the socket costs
    // less. Must be set before the application connects to the display; a value set by
    // the user stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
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
    ShowCentred(form);
    const int status = app.exec();
    Form1 = nullptr;
    return status;
}
