#include "QtMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

BoxResult QtMessageBoxes::Show(QWidget *owner, const QString &text, const QString &caption,
                               BoxIcon icon, BoxButtons buttons)
{
    const QMessageBox::Icon qtIcon = icon == BoxIcon::Information ? QMessageBox::Information
                                     : icon == BoxIcon::Question  ? QMessageBox::Question
                                                                  : QMessageBox::Critical;
    const QMessageBox::StandardButtons qtButtons =
        buttons == BoxButtons::Ok ? QMessageBox::Ok : QMessageBox::Yes | QMessageBox::No;
    QWidget *parent = owner && owner->isVisible() ? owner : nullptr;
    QMessageBox box(qtIcon, caption, text, qtButtons, parent);
    const int answer = box.exec();
    if (buttons == BoxButtons::Ok)
        return BoxResult::Ok;
    return answer == QMessageBox::Yes ? BoxResult::Yes : BoxResult::No;
}

void MessageBoxErrorBox::ShowError(const QString &title, const QString &message)
{
    boxes_.Show(QApplication::activeWindow(), message, title, BoxIcon::Error, BoxButtons::Ok);
}
