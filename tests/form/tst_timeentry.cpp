/*
 * Sends key and mouse events to the time entry fields of a shown form and checks the text that
 * results. Typed digits and full stops go in, other typed characters and the Ctrl editing
 * shortcuts in the table are dropped, and a field left empty turns into 0 at once. Pasting by
 * Shift+Insert or the context menu passes by the filter. The table rows hold key names that Press
 * turns into events, and the clipboard is reset before each test so that a paste or copy can be
 * noticed.
 */
#include "FakePlatform.h"
#include "Unit1.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// The six time entry fields with real key and mouse events.
class TimeEntryTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void keys_data();
    void keys();
    void eachFieldHandlesItself_data();
    void eachFieldHandlesItself();
    void programWriteRefillsOnce();
    void contextMenuPasteIsNotFiltered();

private:
    // One key ("Ctrl+V", "Del", "Num+5", ...), or, after "=", characters typed as text.
    static void Press(QWidget *widget, const QString &key);
    // Takes 4 to 9, the digit in the field's name; any other number would index outside the array.
    QLineEdit *Field(int number) const;

    std::unique_ptr<FakePlatform> platform_;
    Platform services_;
    std::unique_ptr<TForm1> form_;
};

void TimeEntryTest::init()
{
    platform_ = std::make_unique<FakePlatform>();
    services_ = platform_->Services();
    form_ = std::make_unique<TForm1>(services_);
    form_->show();
    // The events need a window that is really on screen. If it is not exposed in time, init fails
    // and Qt Test does not run the test function.
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // A known text: an unwanted paste would show up as 42 in a field, and an unwanted copy or cut
    // as something else in the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("42"));
}

void TimeEntryTest::cleanup()
{
    form_.reset();
    platform_.reset();
}

QLineEdit *TimeEntryTest::Field(int number) const
{
    QLineEdit *fields[] = {form_->Edit4, form_->Edit5, form_->Edit6,
                           form_->Edit7, form_->Edit8, form_->Edit9};
    return fields[number - 4];
}

void TimeEntryTest::Press(QWidget *widget, const QString &key)
{
    if (key.startsWith(u'=')) {
        // The leading = is dropped and each remaining character becomes its own click, so "=1.5"
        // sends three.
        for (const QChar c : key.mid(1)) {
            // Beyond Latin-1 the key is the character's code, as for a Unicode keysym.
            const auto code =
                c.unicode() < 0x80 ? Qt::Key(QChar(c).toUpper().unicode()) : Qt::Key(c.unicode());
            // Text and key code are passed separately and without a modifier, so a capital Z
            // arrives as Key_Z with the text "Z" and no Shift.
            QTest::sendKeyEvent(QTest::Click, widget, code, QString(c), Qt::NoModifier);
        }
        return;
    }
    const QKeySequence sequence = QKeySequence::fromString(key, QKeySequence::PortableText);
    // A failure here returns from Press only: keys() still sends the remaining keys, though the
    // test is marked as failed.
    QVERIFY2(sequence.count() == 1, qPrintable(key));
    const QKeyCombination combination = sequence[0];
    // The modifiers come from the name: "Num+7" is Key_7 with the keypad modifier.
    QTest::keyClick(widget, combination.key(), combination.keyboardModifiers());
}

void TimeEntryTest::keys_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<int>("cursor"); // -1: whole text selected
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("expected");

    // The cursor stands after the 0, so typing appends and the leading 0 stays: 0, 01.5, 01.57.
    QTest::newRow("digits and full stop go in")
        << "0" << 1 << QStringList{"=1.5", "Num+7"} << "01.57";
    QTest::newRow("letters") << "1" << 1 << QStringList{"=aZ", "Shift+Q"} << "1";
    QTest::newRow("minus, blank, colon, comma") << "1" << 1 << QStringList{"=- :,", "Space"} << "1";
    // The full-width 1 and the Arabic-Indic 3 are digits to QChar::isDigit, so a filter relying on
    // it would fail this row.
    QTest::newRow("characters outside ASCII") << "1" << 1 << QStringList{"=１٣。时"} << "1";
    QTest::newRow("typing replaces a selection") << "123" << -1 << QStringList{"=5"} << "5";
    QTest::newRow("backspace") << "123" << 3 << QStringList{"Backspace"} << "12";
    QTest::newRow("delete") << "123" << 0 << QStringList{"Del"} << "23";
    // Two steps left put the cursor after the 1, giving 1923; one step right passes the 2, and the
    // 8 lands before the 3.
    QTest::newRow("arrows") << "123" << 3 << QStringList{"Left", "Left", "=9", "Right", "=8"}
                            << "19283";
    QTest::newRow("home and end") << "123" << 1 << QStringList{"Home", "=9", "End", "=8"}
                                  << "91238";
    QTest::newRow("enter and escape") << "5" << 1 << QStringList{"Return", "Enter", "Esc"} << "5";
    QTest::newRow("tab types nothing") << "5" << 1 << QStringList{"Tab"} << "5";
    QTest::newRow("Ctrl+V pastes nothing") << "1" << 1 << QStringList{"Ctrl+V"} << "1";
    // The 9 tells the cases apart: with the text selected it would replace everything and leave
    // just 9.
    QTest::newRow("Ctrl+A selects nothing") << "123" << 3 << QStringList{"Ctrl+A", "=9"} << "1239";
    QTest::newRow("Ctrl+X cuts nothing") << "123" << -1 << QStringList{"Ctrl+X"} << "123";
    QTest::newRow("Ctrl+C copies nothing") << "123" << -1 << QStringList{"Ctrl+C"} << "123";
    QTest::newRow("Ctrl+Z undoes nothing") << "12" << 2 << QStringList{"=3", "Ctrl+Z"} << "123";
    QTest::newRow("Ctrl+Shift+Z redoes nothing")
        << "12" << 2 << QStringList{"=3", "Ctrl+Shift+Z"} << "123";
    QTest::newRow("Ctrl+Backspace deletes nothing")
        << "12.34" << 5 << QStringList{"Ctrl+Backspace"} << "12.34";
    QTest::newRow("Alt, Meta and Ctrl combinations type nothing")
        << "1" << 1 << QStringList{"Alt+Q", "Meta+Q", "Ctrl+Alt+Q", "Ctrl+1", "Ctrl+Space"} << "1";
    // Ctrl+Left goes from the end to just after the full stop, where the 0 is inserted.
    QTest::newRow("Ctrl+arrow moves") << "12.34" << 5 << QStringList{"Ctrl+Left", "=0"} << "12.034";
    QTest::newRow("Shift+Insert pastes unfiltered")
        << "1" << 1 << QStringList{"Shift+Ins"} << "142";
    QTest::newRow("emptied field refills at once") << "7" << 1 << QStringList{"Backspace"} << "0";
    QTest::newRow("delete of a selection refills") << "789" << -1 << QStringList{"Del"} << "0";
    // With the cursor before the refilled 0, the result would be 30.
    QTest::newRow("the refill leaves the cursor at its end")
        << "7" << 1 << QStringList{"Backspace", "=3"} << "03";
}

void TimeEntryTest::keys()
{
    QFETCH(QString, initial);
    QFETCH(int, cursor);
    QFETCH(QStringList, keys);
    QFETCH(QString, expected);

    QLineEdit *edit = form_->Edit4;
    edit->setFocus();
    // Text first, cursor second: setText moves the cursor to the end.
    edit->setText(initial);
    if (cursor < 0)
        edit->selectAll();
    else
        edit->setCursorPosition(cursor);
    for (const QString &key : keys)
        Press(edit, key);
    QCOMPARE(edit->text(), expected);
    // Holds for every row, so Ctrl+C and Ctrl+X are shown to leave the clipboard alone even with
    // text selected.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("42"));
    QCOMPARE(platform_->errorBox.shown.size(), 0);
}

void TimeEntryTest::eachFieldHandlesItself_data()
{
    QTest::addColumn<int>("field");
    for (int n = 4; n <= 9; ++n)
        QTest::addRow("Edit%d", n) << n;
}

void TimeEntryTest::eachFieldHandlesItself()
{
    QFETCH(int, field);
    QLineEdit *edit = Field(field);
    // Reads the five other fields afresh at each call, so comparing two calls shows whether
    // handling this field touched another.
    const auto others = [&] {
        QStringList texts;
        for (int n = 4; n <= 9; ++n)
            if (n != field)
                texts << Field(n)->text();
        return texts;
    };
    const QStringList before = others();

    // filter
    edit->setFocus();
    edit->setCursorPosition(1);
    QTest::keyClicks(edit, QStringLiteral("a3-"));
    QCOMPARE(edit->text(), QStringLiteral("03"));
    // refill
    edit->clear();
    QCOMPARE(edit->text(), QStringLiteral("0"));
    // a click anywhere selects the whole text, so that a digit replaces it
    edit->setText(QStringLiteral("1234"));
    // Also clears any selection, so the one found afterwards is the click's doing.
    edit->setCursorPosition(0);
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() / 2, edit->height() / 2));
    QCOMPARE(edit->selectedText(), QStringLiteral("1234"));
    QTest::keyClick(edit, Qt::Key_7);
    QCOMPARE(edit->text(), QStringLiteral("7"));

    QCOMPARE(others(), before);
}

void TimeEntryTest::programWriteRefillsOnce()
{
    QSignalSpy changes(form_->Edit5, &QLineEdit::textChanged);
    form_->Edit5->setText(QString());
    // The refill runs inside setText, through the change signal, so no event loop turn is needed
    // before this check.
    QCOMPARE(form_->Edit5->text(), QStringLiteral("0"));
    QCOMPARE(changes.size(), 2); // the empty text, then the refill
    form_->Edit5->setText(QStringLiteral("0"));
    QCOMPARE(changes.size(), 2); // the same text raises no change
}

void TimeEntryTest::contextMenuPasteIsNotFiltered()
{
    QLineEdit *edit = form_->Edit6;
    QGuiApplication::clipboard()->setText(QStringLiteral("-5:a"));
    edit->selectAll();
    // The caller owns the menu that createStandardContextMenu returns.
    std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
    QAction *paste = nullptr; // found by its untranslated text
    // Qt's action text may carry an & for the mnemonic and, after a tab, the shortcut; both are
    // stripped before comparing.
    for (QAction *action : menu->actions())
        if (action->text().section(u'\t', 0, 0).remove(u'&') == QStringLiteral("Paste"))
            paste = action;
    QVERIFY(paste);
    paste->trigger();
    // The whole text was selected, so the paste replaces it; typed, the minus, colon and letter
    // would have been dropped.
    QCOMPARE(edit->text(), QStringLiteral("-5:a"));
}

QTEST_MAIN(TimeEntryTest)
#include "tst_timeentry.moc"
