/*
 * Compares a reduced Qt translation file with a text dump of the full one. For each language the
 * dump is read into Message records, and each record is looked up in the loaded .qm file through
 * QTranslator. The answer must equal the dumped translation if its context is kept, and be empty
 * if not. The folder and the list of contexts come from two macros that must be defined when this
 * is compiled.
 */
#include <QFile>
#include <QSet>
#include <QTest>
#include <QTranslator>

// The cut-down Qt translations that the Windows program carries: every message of a kept
// context answers as in Qt's own file, and no other message answers at all.
class QtTextSubsetTest : public QObject
{
    Q_OBJECT

private slots:
    void keptContextsAnswerAsBefore_data();
    void keptContextsAnswerAsBefore();
};

namespace {

struct Message
{
    QString context, source, comment, translation;
};

// Works from left to right in one pass, so an escaped backslash followed by "n" stays a backslash
// and an "n" and does not turn into a line break. A backslash at the very end is kept.
QString Unescape(const QString &field)
{
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == u'\\' && i + 1 < field.size()) {
            const QChar next = field[++i];
            out += next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t') : next;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The lines that qm-subset.py --dump writes for Qt's own file.
QList<Message> ReadDump(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty list, which the caller's isEmpty check reports
    // as a failure.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Message> messages;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // Skips the empty piece after the last line break. Splitting has to come before
        // unescaping, or a tab inside a text would count as a field border.
        if (fields.size() != 4)
            continue;
        messages.append(
            {Unescape(QString::fromUtf8(fields[0])), Unescape(QString::fromUtf8(fields[1])),
             Unescape(QString::fromUtf8(fields[2])), Unescape(QString::fromUtf8(fields[3]))});
    }
    return messages;
}

} // namespace

void QtTextSubsetTest::keptContextsAnswerAsBefore_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("zh_CN") << "zh_CN";
    QTest::newRow("zh_TW") << "zh_TW";
}

void QtTextSubsetTest::keptContextsAnswerAsBefore()
{
    QFETCH(QString, language);
    const QString dir = QStringLiteral(TIKMARA_QT_TEXT_SUBSET_DIR);
    const QList<Message> all = ReadDump(dir + QStringLiteral("/qtbase_%1.txt").arg(language));
    QVERIFY(!all.isEmpty());
    QTranslator subset;
    QVERIFY(subset.load(dir + QStringLiteral("/qtbase_%1.qm").arg(language)));

    QSet<QString> kept;
    for (const QString &context : QStringLiteral(TIKMARA_QT_TEXT_CONTEXTS).split(u' '))
        kept.insert(context);
    // The texts the program's boxes show must be among the kept ones.
    QVERIFY(kept.contains(QStringLiteral("QPlatformTheme")));

    int keptCount = 0, droppedCount = 0;
    for (const Message &m : all) {
        // These arrays must outlive the translate call, which takes plain pointers into them.
        const QByteArray context = m.context.toUtf8(), source = m.source.toUtf8();
        const QByteArray comment = m.comment.toUtf8();
        const QString answer = subset.translate(context.constData(), source.constData(),
                                                comment.isEmpty() ? nullptr : comment.constData());
        if (kept.contains(m.context)) {
            ++keptCount;
            QVERIFY2(answer == m.translation, qPrintable(m.context + u' ' + m.source));
        } else {
            ++droppedCount;
            QVERIFY2(answer.isEmpty(), qPrintable(m.context + u' ' + m.source));
        }
    }
    // Both counts must be above zero, or a wrong context list could pass with one half of the rule
    // never tried.
    QVERIFY(keptCount > 0);
    QVERIFY(droppedCount > 0);
}

QTEST_GUILESS_MAIN(QtTextSubsetTest)
#include "tst_qttextsubset.moc"
