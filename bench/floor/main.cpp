// The floor of the benchmarks: a window like the program's (size, menu bar of three
// items, four group boxes, 13 labels, 9 edits, 4 buttons, the same font and texts)
// with one precise 1 Hz timer rewriting one label, and nothing else. With
// --default-font it keeps Qt's default font instead: the bare window that the
// start-up is compared with.
//
// For the busy comparison its buttons start what the program's features cost at
// the least: Button1 a 1 Hz timer rewriting Edit3, Button3 one rewriting Edit6 (with
// Edit4 to Edit6 disabled), Button4 one comparing the time with Edit7 to Edit9 (with
// those disabled). The widgets sit where the program has them, so the same clicks
// reach them.

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

namespace {

QTimer *PreciseTimer(QObject *parent)
{
    auto *timer = new QTimer(parent);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(1000);
    return timer;
}

QLabel *AddLabel(QWidget *box, const QRect &geometry, const QString &text)
{
    auto *label = new QLabel(text, box);
    label->setGeometry(geometry);
    return label;
}

QLineEdit *AddEdit(QWidget *box, const QRect &geometry, const QString &text, bool enabled)
{
    auto *edit = new QLineEdit(text, box);
    edit->setGeometry(geometry);
    if (!enabled) {
        edit->setEnabled(false);
        edit->setReadOnly(true);
    }
    return edit;
}

QPushButton *AddButton(QWidget *box, const QRect &geometry, const QString &text)
{
    auto *button = new QPushButton(text, box);
    button->setGeometry(geometry);
    return button;
}

// Hours, minutes, seconds fields with their unit labels, as in the countdown and
// shutdown boxes.
QList<QLineEdit *> AddTimeFields(QWidget *box)
{
    QList<QLineEdit *> fields;
    const QString units[] = {QStringLiteral("时"), QStringLiteral("分"), QStringLiteral("秒")};
    for (int i = 0; i < 3; ++i) {
        fields << AddEdit(box, QRect(80 + 76 * i, 20, 45, 21), QStringLiteral("0"), true);
        AddLabel(box, QRect(136 + 72 * i, 24, 12, 13), units[i]);
    }
    return fields;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tikmara floor"));
    window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint);
    if (!QCoreApplication::arguments().contains(QStringLiteral("--default-font"))) {
        QFont font;
        font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
                          QStringLiteral("Source Han Sans SC"), QStringLiteral("sans-serif")});
        font.setPixelSize(12);
        window.setFont(font);
    }

    for (const char *text : {"隐藏程序(&H)", "检测更新(&U)", "关于程式(&A)"})
        window.menuBar()->addAction(QString::fromUtf8(text));

    auto *central = new QWidget;
    central->setFixedSize(432, 282);
    window.setCentralWidget(central);
    window.layout()->setSizeConstraint(QLayout::SetFixedSize);

    auto *box1 = new QGroupBox(QStringLiteral("系统计时"), central);
    box1->setGeometry(8, 12, 417, 89);
    AddLabel(box1, QRect(8, 22, 65, 13), QStringLiteral("起始时间:"));
    AddLabel(box1, QRect(220, 22, 61, 13), QStringLiteral("终止时间:"));
    AddLabel(box1, QRect(8, 58, 69, 13), QStringLiteral("运行时间:"));
    const QString notStarted = QStringLiteral("尚未开始计时");
    QLineEdit *edit1 = AddEdit(box1, QRect(80, 20, 121, 21), notStarted, false);
    AddEdit(box1, QRect(284, 20, 121, 21), notStarted, false);
    QLineEdit *edit3 = AddEdit(box1, QRect(80, 54, 121, 21), notStarted, false);
    QPushButton *button1 = AddButton(box1, QRect(220, 52, 85, 25), QStringLiteral("开始计时"));
    AddButton(box1, QRect(320, 52, 85, 25), QStringLiteral("清空计时"));

    auto *box2 = new QGroupBox(QStringLiteral("系统信息"), central);
    box2->setGeometry(8, 228, 417, 49);
    QLabel *clock = AddLabel(box2, QRect(8, 24, 209, 13), QStringLiteral("当前系统时间"));
    AddLabel(box2, QRect(220, 24, 193, 13), QStringLiteral("系统运行时间"));

    auto *box3 = new QGroupBox(QStringLiteral("倒计时"), central);
    box3->setGeometry(8, 108, 417, 57);
    AddLabel(box3, QRect(8, 24, 69, 13), QStringLiteral("设定时间:"));
    const QList<QLineEdit *> countdownFields = AddTimeFields(box3);
    QPushButton *button3 = AddButton(box3, QRect(308, 18, 97, 25), QStringLiteral("开始倒计时"));

    auto *box4 = new QGroupBox(QStringLiteral("定时关机"), central);
    box4->setGeometry(8, 168, 417, 53);
    AddLabel(box4, QRect(8, 24, 65, 13), QStringLiteral("关机时间:"));
    const QList<QLineEdit *> shutdownFields = AddTimeFields(box4);
    QPushButton *button4 = AddButton(box4, QRect(308, 18, 97, 25), QStringLiteral("启动定时关机"));

    QTimer *clockTimer = PreciseTimer(&window);
    QObject::connect(clockTimer, &QTimer::timeout, clock, [clock] {
        clock->setText(QStringLiteral("  当前系统时间: ") +
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyy/M/d  HH:mm:ss")));
    });
    clockTimer->start();

    // Busy mode, one click each.
    QTimer *stopwatch = PreciseTimer(&window);
    QObject::connect(stopwatch, &QTimer::timeout, edit3,
                     [edit3, n = 0]() mutable { edit3->setText(QString::number(++n)); });
    QObject::connect(button1, &QPushButton::clicked, stopwatch, [=] {
        edit1->setText(QDateTime::currentDateTime().toString());
        stopwatch->start();
    });
    QTimer *countdown = PreciseTimer(&window);
    QObject::connect(countdown, &QTimer::timeout, countdownFields[2], [field = countdownFields[2]] {
        field->setText(QString::number(field->text().toInt() - 1));
    });
    QObject::connect(button3, &QPushButton::clicked, countdown, [=] {
        for (QLineEdit *field : countdownFields)
            field->setEnabled(false);
        countdown->start();
    });
    QTimer *shutdown = PreciseTimer(&window);
    QObject::connect(shutdown, &QTimer::timeout, button4, [=] {
        const QTime now = QTime::currentTime();
        if (QString::number(now.hour()) == shutdownFields[0]->text() &&
            QString::number(now.minute()) == shutdownFields[1]->text() &&
            QString::number(now.second()) == shutdownFields[2]->text())
            shutdown->stop();
    });
    QObject::connect(button4, &QPushButton::clicked, shutdown, [=] {
        for (QLineEdit *field : shutdownFields)
            field->setEnabled(false);
        shutdown->start();
    });

    window.show();
    return app.exec();
}
