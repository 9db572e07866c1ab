/*
 * Checks how one activation reason from Qt becomes a list of button messages: a press, or a double
 * click, followed by the release of the same button. The rows hold the expected lists, and
 * comparing whole lists covers their order and length as well as the values. Only a mapping is
 * called, so there is no application object and no icon on show.
 */
#include "platform/linux/QtNotifyIcon.h"

#include <QTest>

// What Qt reports of a click on the icon, as the mouse messages a Windows icon sends.
class TrayMouseMessagesTest : public QObject
{
    Q_OBJECT

private slots:
    void qtReasonsAsWindowsMessages_data();
    void qtReasonsAsWindowsMessages();
};

void TrayMouseMessagesTest::qtReasonsAsWindowsMessages_data()
{
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::addColumn<QList<std::intptr_t>>("messages");

    using namespace TrayMouse;
    QTest::newRow("click") << QSystemTrayIcon::Trigger
                           << QList<std::intptr_t>{LButtonDown, LButtonUp};
    // Qt reports a click first, then the double click
    QTest::newRow("double click") << QSystemTrayIcon::DoubleClick
                                  << QList<std::intptr_t>{LButtonDblClk, LButtonUp};
    QTest::newRow("menu") << QSystemTrayIcon::Context
                          << QList<std::intptr_t>{RButtonDown, RButtonUp};
    QTest::newRow("middle") << QSystemTrayIcon::MiddleClick
                            << QList<std::intptr_t>{MButtonDown, MButtonUp};
    // A reason that names no click gives an empty list, not a click by default.
    QTest::newRow("unknown") << QSystemTrayIcon::Unknown << QList<std::intptr_t>{};
}

void TrayMouseMessagesTest::qtReasonsAsWindowsMessages()
{
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    QFETCH(QList<std::intptr_t>, messages);
    QCOMPARE(TrayMouseMessages(reason), messages);
}

QTEST_APPLESS_MAIN(TrayMouseMessagesTest)
#include "tst_traymousemessages.moc"
