// A time entry field of the real form, on the offscreen platform, under any sequence of
// typed characters, editing keys, pastes and program writes: after every step the text
// is never empty, and a refused character changes nothing.
#include "FakePlatform.h"
#include "Unit1.h"
#include "core/TimeEntry.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <cstdlib>

namespace {

FakePlatform *fake;
TForm1 *form;

QString Text(const std::uint8_t *&p, const std::uint8_t *end)
{
    QString s;
    const int length = p < end ? *p++ % 24 : 0;
    for (int i = 0; i < length && p + 1 < end; ++i, p += 2)
        s += QChar(char16_t(p[0] | p[1] << 8));
    return s;
}

void Type(QLineEdit *edit, QChar c)
{
    // As a keyboard sends it: the key code of the character (a Unicode keysym beyond
    // ASCII), with the character as its text.
    const auto code = c.unicode() < 0x80 ? Qt::Key(c.toUpper().unicode()) : Qt::Key(c.unicode());
    QTest::sendKeyEvent(QTest::Click, edit, code, QString(c), Qt::NoModifier);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: the process ends with the fuzzing, and Qt's objects must not be torn
    // down by exit handlers after the libraries they use.
    new QApplication(*argc, *argv);
    fake = new FakePlatform;
    static Platform services = fake->Services();
    form = new TForm1(services);
    form->show();
    // Fonts and input methods load on first use; done here, their caches are not taken
    // for leaks of the first inputs.
    form->Edit4->setFocus();
    QTest::keyClicks(form->Edit4, QStringLiteral("12.a"));
    QTest::keyClick(form->Edit4, Qt::Key_Insert, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QKeyCombination keys[] = {Qt::Key_Backspace,
                                           Qt::Key_Delete,
                                           Qt::Key_Left,
                                           Qt::Key_Right,
                                           Qt::Key_Home,
                                           Qt::Key_End,
                                           Qt::SHIFT | Qt::Key_Left,
                                           Qt::SHIFT | Qt::Key_Home,
                                           Qt::SHIFT | Qt::Key_Insert,
                                           Qt::CTRL | Qt::Key_V,
                                           Qt::CTRL | Qt::Key_X,
                                           Qt::CTRL | Qt::Key_Z,
                                           Qt::CTRL | Qt::SHIFT | Qt::Key_Z,
                                           Qt::CTRL | Qt::Key_Backspace,
                                           Qt::CTRL | Qt::Key_Delete,
                                           Qt::CTRL | Qt::Key_Left,
                                           Qt::SHIFT | Qt::Key_Delete,
                                           Qt::Key_Return,
                                           Qt::Key_Escape,
                                           Qt::Key_Tab,
                                           Qt::Key_Space};
    QLineEdit *edit = form->Edit4;
    edit->setFocus();
    edit->setText(QStringLiteral("0"));

    const std::uint8_t *p = data;
    const std::uint8_t *end = data + size;
    while (p < end) {
        const QString before = edit->text();
        switch (*p++ % 5) {
        case 0: { // a typed character
            if (p + 1 >= end)
                return 0;
            const QChar c(char16_t(p[0] | p[1] << 8));
            p += 2;
            Type(edit, c.unicode() >= 0xD800 && c.unicode() < 0xE000 ? QChar(u'?') : c);
            // Refused characters, and those that make no character, leave the text be.
            if (!IsTimeEntryChar(c) && edit->text() != before)
                std::abort();
            break;
        }
        case 1: // an editing key
            if (p < end) {
                const QKeyCombination k = keys[*p++ % std::size(keys)];
                QTest::keyClick(edit, k.key(), k.keyboardModifiers());
            }
            break;
        case 2: // the clipboard's text, for a later Shift+Insert
            QGuiApplication::clipboard()->setText(Text(p, end));
            break;
        case 3: // a program write, empty included
            edit->setText(Text(p, end));
            break;
        case 4: // a selection or cursor position
            if (p + 1 < end) {
                const int n = int(edit->text().size()) + 1;
                edit->setSelection(p[0] % n, p[1] % (2 * n) - n);
                p += 2;
            }
            break;
        }
        if (edit->text().isEmpty())
            std::abort();
    }
    if (!fake->errorBox.shown.isEmpty())
        std::abort();
    return 0;
}
