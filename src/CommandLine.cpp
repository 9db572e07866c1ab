#include "CommandLine.h"

#include "platform/QtTranslations.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

#include <cstdio>
#include <vector>

namespace {

// The options that Qt's application objects take out of the command line themselves
// (QGuiApplication, QApplication and the X11 and Wayland plugins), with or without a
// value. They are accepted here so that they keep reaching Qt.
constexpr const char *QtOptionsWithValue[] = {
    "platform",
    "platformpluginpath",
    "platformtheme",
    "plugin",
    "qwindowgeometry",
    "qwindowicon",
    "qwindowtitle",
    "geometry",
    "icon",
    "title",
    "session",
    "style",
    "stylesheet",
    "display",
    "name",
    "visual",
    "qmljsdebugger",
};
constexpr const char *QtFlags[] = {"reverse", "testability", "widgetcount",
                                   "nograb",  "dograb",      "sync"};

struct OwnTexts
{
    const char *description;
    const char *unexpectedArgument; // %1: the argument
    const char *seeHelp;
};

// The interface is Simplified Chinese; a desktop in another language reads English.
const OwnTexts &Texts()
{
    static const OwnTexts chinese{
        "Tikmara：带时钟、秒表、倒计时和定时关机的桌面计时工具。详见 tikmara(1)。",
        "多余的参数“%1”。", "运行“tikmara --help”查看可用的选项。"};
    static const OwnTexts english{
        "Tikmara: a desktop timer with a clock, a stopwatch, a countdown and a\n"
        "scheduled shutdown. See tikmara(1).",
        "Unexpected argument '%1'.", "Run 'tikmara --help' for the options it takes."};
    const QStringList languages = QLocale().uiLanguages();
    return !languages.isEmpty() && languages.first().startsWith(QLatin1String("zh")) ? chinese
                                                                                     : english;
}

void Print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

int Answer(const QString &text)
{
    Print(stdout, text);
    return 0;
}

int Fail(const QString &message)
{
    Print(stderr,
          QStringLiteral("tikmara: %1\n%2\n").arg(message, QString::fromUtf8(Texts().seeHelp)));
    return 1;
}

} // namespace

std::optional<int> AnswerCommandLine(int argc, char *argv[])
{
    if (argc <= 1)
        return std::nullopt;

    // A core application object needs no display. It gets a copy of the argument vector,
    // which stays whole for the application object that follows.
    std::vector<char *> args(argv, argv + argc);
    args.push_back(nullptr);
    int count = argc;
    std::optional<int> status;
    {
        QCoreApplication core(count, args.data());
        QCoreApplication::setApplicationName(QStringLiteral("Tikmara"));
        QCoreApplication::setApplicationVersion(QStringLiteral(TIKMARA_VERSION));
        InstallQtTranslations();

        QCommandLineParser parser;
        // Qt's options are single words after a single dash, as in "-platform xcb".
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(QString::fromUtf8(Texts().description));
        // Not addHelpOption(): its --help-all would list Qt's options, which only the
        // application object that opens the display knows. The text is Qt's own.
        const QCommandLineOption help(
            {QStringLiteral("h"), QStringLiteral("help")},
            QCoreApplication::translate("QCommandLineParser",
                                        "Displays help on commandline options."));
        parser.addOption(help);
        const QCommandLineOption version = parser.addVersionOption();
        const auto addQtOption = [&parser](const char *name, const QString &valueName) {
            QCommandLineOption option(QString::fromLatin1(name), QString(), valueName);
            option.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(option);
        };
        for (const char *name : QtOptionsWithValue)
            addQtOption(name, QStringLiteral("value"));
        for (const char *name : QtFlags)
            addQtOption(name, QString());

        if (!parser.parse(QCoreApplication::arguments()))
            status = Fail(parser.errorText());
        else if (parser.isSet(help))
            status = Answer(parser.helpText());
        else if (parser.isSet(version))
            status = Answer(QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                          QCoreApplication::applicationVersion()));
        else if (!parser.positionalArguments().isEmpty())
            status = Fail(QString::fromUtf8(Texts().unexpectedArgument)
                              .arg(parser.positionalArguments().first()));
    }
    return status;
}
