#include "app/command_line.h"

#include "app/startup.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace {

// The exit status of a command line the program cannot follow, as for the simulated slave.
constexpr int BadCommandLine = 2;

// The program takes no options of its own beyond these two; its settings live in its
// settings file, and the window is where the work is done.
struct Options {
    QCommandLineParser parser;
    QCommandLineOption help = parser.addHelpOption();
    QCommandLineOption version = parser.addVersionOption();

    Options() {
        parser.setApplicationDescription(QCoreApplication::translate(
            "CommandLine", "Tests a MODBUS RTU slave on a serial line: reads and writes holding "
                           "registers with functions 03h, 06h and 10h."));
    }
};

void Print(const QString &text) {
    std::fputs(qPrintable(text), stdout);
    std::fflush(stdout);
}

} // namespace

std::optional<int> AnswerInformationOptions(int argc, char *argv[]) {
    int count = argc;
    QCoreApplication core(count, argv);
    SetApplicationTitle();
    Options options;
    // The window system's options are unknown here; they are for the application object to
    // take, and CheckRemainingOptions judges what remains.
    options.parser.parse(QCoreApplication::arguments());
    if (options.parser.isSet(options.help)) {
        Print(options.parser.helpText());
        return 0;
    }
    if (options.parser.isSet(options.version)) {
        Print(QCoreApplication::applicationName() + QLatin1Char(' ') +
              QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        return 0;
    }
    return std::nullopt;
}

std::optional<int> CheckRemainingOptions(const QStringList &arguments) {
    Options options;
    if (options.parser.parse(arguments) && options.parser.positionalArguments().isEmpty()) {
        // Only the application object knows the window system's options this lists; Qt prints
        // them and ends the program.
        if (options.parser.isSet(QStringLiteral("help-all")))
            options.parser.process(arguments);
        return std::nullopt;
    }
    const QString error =
        options.parser.errorText().isEmpty()
            ? QCoreApplication::translate("CommandLine", "Unexpected argument: %1")
                  .arg(options.parser.positionalArguments().constFirst())
            : options.parser.errorText();
    std::fprintf(
        stderr, "%s\n%s\n", qPrintable(error),
        qPrintable(QCoreApplication::translate("CommandLine", "(--help lists the options)")));
    return BadCommandLine;
}
