#include "XdgBrowser.h"

#include <QProcess>

void XdgBrowser::OpenUrl(const QString &url)
{
    // One argument, no shell: the address is never parsed as a command line. A missing
    // xdg-open or browser is not reported.
    (void)QProcess::startDetached(QStringLiteral("xdg-open"), {url});
}
