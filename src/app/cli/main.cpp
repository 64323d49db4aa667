// modbus-rtu-cli: the tester's engine for scripts, test benches and CI jobs.

#include "app/cli/cli_exit.h"
#include "app/cli/cli_host.h"
#include "app/cli/cli_options.h"
#include "app/cli/cli_run.h"
#include "app/plots/plots_application.h"
#include "platform/time/message_pump.h"

#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// A run that writes an evidence folder draws plots.
bool WritesEvidence(int argc, char *argv[]) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--evidence", 10) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char *argv[]) {
    // A reader that went away (`| head -1`) is a write that fails, told and ended with status
    // 4 after the summary and the evidence, not a death by SIGPIPE that leaves neither.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    ChooseEventDispatcher();
    const std::unique_ptr<QCoreApplication> application =
        MakeConsoleApplication(argc, argv, WritesEvidence(argc, argv));
    QCoreApplication::setApplicationName(QStringLiteral("modbus-rtu-cli"));
    const CliParse parse = ParseCliArguments(QCoreApplication::arguments());
    if (const auto *information = std::get_if<CliInformation>(&parse)) {
        errno = 0;
        if (std::fputs(information->text.toLocal8Bit().constData(), stdout) >= 0 &&
            std::fflush(stdout) == 0)
            return 0;
        PrintError(QCoreApplication::translate("CliRun", "standard output cannot be written: %1")
                       .arg(QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EIO))));
        return ExitOutputFailed;
    }
    if (const auto *error = std::get_if<CliUsageError>(&parse)) {
        PrintError(error->message);
        return ExitUsage;
    }
    return RunCli(std::get<CliOptions>(parse));
}
