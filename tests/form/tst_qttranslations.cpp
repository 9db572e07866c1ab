/*
 * Checks the texts on Qt's standard OK, Yes and No buttons after InstallQtTranslations has run,
 * first for the locale of the environment, then for a table of locales. For each check a new
 * message box is built and its button texts are compared with the expected ones. The installed
 * translation belongs to the whole process, so it outlives a test row and the order of the rows is
 * part of the test.
 */
#include "platform/QtTranslations.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

// Qt's standard buttons in the desktop's language. Run with LANG and LC_ALL zh_CN.UTF-8.
class QtTranslationsTest : public QObject
{
    Q_OBJECT

private slots:
    void desktopLanguage();
    void standardButtons_data();
    void standardButtons();
};

struct ButtonTexts
{
    QString ok, yes, no;
};

static ButtonTexts BoxButtonTexts()
{
    // The box is never shown: the constructor already creates the buttons with their texts. It has
    // to be built after the install under test.
    QMessageBox box(QMessageBox::Question, QStringLiteral("提示"),
                    QStringLiteral("确认要退出程序吗?"),
                    QMessageBox::Ok | QMessageBox::Yes | QMessageBox::No);
    return {box.button(QMessageBox::Ok)->text(), box.button(QMessageBox::Yes)->text(),
            box.button(QMessageBox::No)->text()};
}

void QtTranslationsTest::desktopLanguage()
{
    // Precondition for the rest: in another environment the test stops here, before the button
    // texts could mislead.
    QCOMPARE(QLocale().name(), QStringLiteral("zh_CN"));
    QVERIFY(InstallQtTranslations());
    const ButtonTexts texts = BoxButtonTexts();
    QCOMPARE(texts.ok, QStringLiteral("确定"));
    QCOMPARE(texts.yes, QStringLiteral("是(&Y)"));
    QCOMPARE(texts.no, QStringLiteral("否(&N)"));
}

void QtTranslationsTest::standardButtons_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("ok");
    QTest::addColumn<QString>("yes");
    QTest::addColumn<QString>("no");

    // Rows run in order: each must replace what the row before installed.
    QTest::newRow("zh_CN") << "zh_CN" << true << "确定"
                           << "是(&Y)"
                           << "否(&N)";
    QTest::newRow("de_DE") << "de_DE" << true << "OK"
                           << "&Ja"
                           << "&Nein";
    // False also means that nothing of the German row may linger: "&Ja" has to turn back into Qt's
    // own "&Yes".
    QTest::newRow("sv_SE, none shipped") << "sv_SE" << false << "OK"
                                         << "&Yes"
                                         << "&No";
    QTest::newRow("zh_TW") << "zh_TW" << true << "確定"
                           << "是(&Y)"
                           << "否(&N)";
    // The region decides the script: zh_SG expects 确定 like zh_CN, zh_HK expects 確定 like zh_TW.
    QTest::newRow("zh_SG, Simplified") << "zh_SG" << true << "确定"
                                       << "是(&Y)"
                                       << "否(&N)";
    QTest::newRow("zh_HK, Traditional") << "zh_HK" << true << "確定"
                                        << "是(&Y)"
                                        << "否(&N)";
    QTest::newRow("ja_JP") << "ja_JP" << true << "OK"
                           << "はい(&Y)"
                           << "いいえ(&N)";
    QTest::newRow("C") << "C" << false << "OK"
                       << "&Yes"
                       << "&No";
}

void QtTranslationsTest::standardButtons()
{
    QFETCH(QString, locale);
    QFETCH(bool, found);
    QCOMPARE(InstallQtTranslations(QLocale(locale)), found);
    const ButtonTexts texts = BoxButtonTexts();
    QTEST(texts.ok, "ok");
    QTEST(texts.yes, "yes");
    QTEST(texts.no, "no");
}

QTEST_MAIN(QtTranslationsTest)
#include "tst_qttranslations.moc"
