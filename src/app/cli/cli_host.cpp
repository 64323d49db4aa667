#include "app/cli/cli_host.h"

#include <cstdio>

void PrintError(const QString &text) {
    std::fprintf(stderr, "modbus-rtu-cli: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void CliHost::ShowWarning(const QString &text) {
    PrintError(text);
}

void CliHost::ShowError(const QString &text) {
    PrintError(text);
}

void CliHost::ShowOpenFailure(const QString &text, const QString &cause) {
    PrintError(cause.isEmpty() ? QStringLiteral("%1 (%2)").arg(text, portName_)
                               : QStringLiteral("%1 (%2) %3").arg(text, portName_, cause));
}

// The retry policy has no user to ask, so this is reached only if a caller changed it; Abort is
// what a user at a console could not be asked.
CheckOutcome CliHost::ShowCommError(const QString &message, ErrorDialogMode) {
    PrintError(message);
    return Abort;
}
