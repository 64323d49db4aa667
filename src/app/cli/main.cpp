// modbus-rtu-cli: the tester's engine for scripts, test benches and CI jobs.

#include "app/cli/cli_host.h"
#include "app/cli/cli_options.h"
#include "app/cli/cli_run.h"
#include "platform/time/message_pump.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The evidence folder's plots need fonts, so a run that writes one starts a GUI application on
// the offscreen platform; every other run stays a console program.
bool WritesEvidence(int argc, char *argv[]) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--evidence", 10) == 0)
            return true;
    return false;
}

std::unique_ptr<QCoreApplication> MakeApplication(int &argc, char *argv[]) {
    if (!WritesEvidence(argc, argv))
        return std::make_unique<QCoreApplication>(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

} // namespace

int main(int argc, char *argv[]) {
    ChooseEventDispatcher();
    const std::unique_ptr<QCoreApplication> application = MakeApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("modbus-rtu-cli"));
    const CliParse parse = ParseCliArguments(QCoreApplication::arguments());
    if (const auto *information = std::get_if<CliInformation>(&parse)) {
        std::fputs(information->text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (const auto *error = std::get_if<CliUsageError>(&parse)) {
        PrintError(error->message);
        return ExitUsage;
    }
    return RunCli(std::get<CliOptions>(parse));
}
