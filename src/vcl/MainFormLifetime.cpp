#include "MainFormLifetime.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>

MainFormLifetime::MainFormLifetime()
{
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::instance()->installEventFilter(this);
}

void MainFormLifetime::MainFormClosed()
{
    // After the close has finished, and out of any box's loop that is still open.
    const auto exit = [] { QCoreApplication::exit(0); };
    QMetaObject::invokeMethod(this, exit, Qt::QueuedConnection);
}

bool MainFormLifetime::eventFilter(QObject *watched, QEvent *event)
{
    // Qt's own quit would close every window first, and closing the main form would
    // ask the close query a second time.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
        QCoreApplication::exit(0);
        return true;
    }
    return false;
}
