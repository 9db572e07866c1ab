/*
 * Pins down which texts convert to a 32-bit integer: leading blanks, one sign, then decimal digits
 * or hexadecimal digits after a prefix. Every row goes through both entry points, TryStrToInt,
 * which reports failure as an empty optional, and StrToInt, which throws EConvertError. The
 * remaining tests cover the wording of the failure and how a long text is shortened in it.
 */
#include "core/Exception.h"
#include "core/StrToInt.h"

#include <QTest>

// The countdown's text-to-integer conversion, one table of texts.
class StrToIntTest : public QObject
{
    Q_OBJECT

private slots:
    void conversion_data();
    void conversion();
    void failureNamesText();
    void longTextElided_data();
    void longTextElided();
};

void StrToIntTest::conversion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    // Compared only when ok is true; the failing rows hold 0 as a filler.
    QTest::addColumn<int>("value");

    // decimals
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("plain") << "90" << true << 90;
    QTest::newRow("leading zeros") << "00000000000000000007" << true << 7;
    QTest::newRow("int32 max") << "2147483647" << true << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, and the minus sign would be
    // applied only after the literal.
    QTest::newRow("int32 min") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("one past max") << "2147483648" << false << 0;
    QTest::newRow("one past min") << "-2147483649" << false << 0;
    // A value too large must fail however long it is, and not wrap round into the valid range on
    // the way.
    QTest::newRow("far beyond 64 bits") << "99999999999999999999999" << false << 0;
    QTest::newRow("full stop") << "1.5" << false << 0;
    QTest::newRow("trailing full stop") << "1." << false << 0;
    QTest::newRow("lone full stop") << "." << false << 0;
    QTest::newRow("empty") << "" << false << 0;

    // blanks: leading only, and only U+0020
    QTest::newRow("leading blanks") << "   12" << true << 12;
    QTest::newRow("trailing blank") << "12 " << false << 0;
    QTest::newRow("blank inside") << "1 2" << false << 0;
    QTest::newRow("blanks only") << "   " << false << 0;
    QTest::newRow("leading tab") << "\t12" << false << 0;
    QTest::newRow("ideographic space") << "\u300012" << false << 0;

    // signs
    QTest::newRow("plus") << "+5" << true << 5;
    QTest::newRow("minus") << "-5" << true << -5;
    QTest::newRow("minus zero") << "-0" << true << 0;
    QTest::newRow("blanks then sign") << "  -5" << true << -5;
    QTest::newRow("blank after sign") << "- 5" << false << 0;
    QTest::newRow("two signs") << "+-5" << false << 0;
    QTest::newRow("sign alone") << "-" << false << 0;
    QTest::newRow("sign after number") << "5-" << false << 0;

    // hexadecimal forms
    QTest::newRow("dollar") << "$1F" << true << 31;
    QTest::newRow("x") << "x1f" << true << 31;
    QTest::newRow("X") << "X1F" << true << 31;
    QTest::newRow("0x") << "0x10" << true << 16;
    QTest::newRow("0X") << "0X10" << true << 16;
    QTest::newRow("blanks, sign, hex") << " -$10" << true << -16;
    QTest::newRow("hex int32 max") << "$7FFFFFFF" << true << 2147483647;
    // Hexadecimal digits fill all 32 bits, and the result is read as signed. So $80000000 is the
    // smallest integer, while the same value in decimal, 2147483648, is refused.
    QTest::newRow("hex 80000000 wraps") << "$80000000" << true << int(-2147483647 - 1);
    QTest::newRow("hex FFFFFFFF wraps") << "$FFFFFFFF" << true << -1;
    // The sign is applied after the wrap: $FFFFFFFF is -1, and its negation is 1.
    QTest::newRow("negated wrapped hex") << "-$FFFFFFFF" << true << 1;
    // Leading zeros do not use up the 32 bits; in the next row the ninth digit is a 1 and does.
    QTest::newRow("hex leading zeros") << "$0000000000FF" << true << 255;
    QTest::newRow("hex beyond 32 bits") << "$100000000" << false << 0;
    QTest::newRow("prefix alone") << "$" << false << 0;
    QTest::newRow("0x alone") << "0x" << false << 0;
    QTest::newRow("not a hex digit") << "$1G" << false << 0;
    QTest::newRow("hex digits without prefix") << "1F" << false << 0;
    QTest::newRow("two prefixes") << "$0x1" << false << 0;
    QTest::newRow("sign after prefix") << "$-1" << false << 0;
    // "0x" is a prefix only at the start of the number. After another zero the "x" is just a wrong
    // character.
    QTest::newRow("0 then x later") << "00x1" << false << 0;

    // only ASCII digits count
    QTest::newRow("full-width digits") << "\uFF11\uFF12" << false << 0;
    // QChar::isDigit accepts this character, so the conversion must not rely on it.
    QTest::newRow("Arabic-Indic digit") << "\u0663" << false << 0;
}

void StrToIntTest::conversion()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);

    const std::optional<std::int32_t> result = TryStrToInt(text);
    QCOMPARE(result.has_value(), ok);
    if (ok) {
        QCOMPARE(*result, value);
        QCOMPARE(StrToInt(text), value);
    } else {
        // The throwing form has to refuse exactly the texts that the optional form refuses.
        QVERIFY_THROWS_EXCEPTION(EConvertError, StrToInt(text));
    }
}

void StrToIntTest::failureNamesText()
{
    try {
        // The leading blank must reappear in the message: the text is named as it was given, not
        // trimmed.
        StrToInt(QStringLiteral(" 1.5"));
        QFAIL("no exception");
    } catch (const EConvertError &e) {
        QCOMPARE(e.Message(), QStringLiteral("' 1.5' is not a valid integer value"));
    }
}

void StrToIntTest::longTextElided_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("named");
    // Exactly at the limit. One character more and the text is cut to 64, with an ellipsis added
    // after them.
    const QString a64(64, u'a');
    QTest::newRow("64 characters stay whole") << a64 << a64;
    QTest::newRow("65 are cut to 64") << a64 + "b" << a64 + QChar(0x2026);
    QTest::newRow("a megabyte") << QString(1 << 20, u'9') + "x"
                                << QString(64, u'9') + QChar(0x2026);
    // a character outside the BMP is not split into half a surrogate pair
    QTest::newRow("surrogate pair at the cut")
        << QString(63, u'1') + QString::fromUcs4(U"\U0001F600") + "1"
        << QString(63, u'1') + QChar(0x2026);
    // QStringLiteral knows its length when compiled, so the null character stays inside the
    // string; a plain char pointer would end there.
    QTest::newRow("control characters are kept")
        << QStringLiteral("1\u0000\t\n") << QStringLiteral("1\u0000\t\n");
}

void StrToIntTest::longTextElided()
{
    QFETCH(QString, text);
    QFETCH(QString, named);
    QCOMPARE(InvalidIntegerMessage(text), "'" + named + "' is not a valid integer value");
}

QTEST_APPLESS_MAIN(StrToIntTest)
#include "tst_strtoint.moc"
