/*
 * Checks that InstalledFamilies returns just the first preferred family that a predicate reports
 * as installed, or the whole list when there is none. The predicate answers from the row's own
 * list and records each question, so a row fixes both the result and how far the search went.
 */
#include "core/FontFamilies.h"

#include <QTest>

// Which of the form's preferred families are asked for.
class FontFamiliesTest : public QObject
{
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
};

void FontFamiliesTest::choice_data()
{
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QStringList>("installedOnes");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("looksAt"); // how many families are looked up

    const QStringList list{"Noto Sans CJK SC", "WenQuanYi Micro Hei", "Microsoft YaHei",
                           "sans-serif"};
    QTest::newRow("first installed") << list << QStringList{"Noto Sans CJK SC", "Microsoft YaHei"}
                                     << QStringList{"Noto Sans CJK SC"} << 1;
    // The third entry matches, so three are asked about; DejaVu Sans is installed but not
    // preferred and is never asked for.
    QTest::newRow("a later one installed") << list << QStringList{"Microsoft YaHei", "DejaVu Sans"}
                                           << QStringList{"Microsoft YaHei"} << 3;
    // The predicate rejects sans-serif as well, yet it is returned with the rest.
    QTest::newRow("none installed: the list, its generic family last")
        << list << QStringList{"DejaVu Sans"} << list << 4;
    QTest::newRow("empty list") << QStringList{} << QStringList{"DejaVu Sans"} << QStringList{}
                                << 0;
}

void FontFamiliesTest::choice()
{
    QFETCH(QStringList, preferred);
    QFETCH(QStringList, installedOnes);
    QFETCH(QStringList, expected);
    QFETCH(int, looksAt);
    QStringList asked;
    const QStringList chosen = InstalledFamilies(preferred, [&](const QString &family) {
        asked << family;
        return installedOnes.contains(family);
    });
    QCOMPARE(chosen, expected);
    // In order of preference, and no further than the first installed one.
    QCOMPARE(asked, preferred.mid(0, looksAt));
}

// No GUI application is created, since the predicate stands in for any font lookup.
QTEST_GUILESS_MAIN(FontFamiliesTest)
#include "tst_fontfamilies.moc"
