#include "app/cli/cli_host.h"

#include "app/cli/cli_reconnect.h"
#include "link/port_control.h"
#include "platform/ports/port_open_error.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

QString Tr(const char *text) {
    return QCoreApplication::translate("CliHost", text);
}

QString Seconds(std::chrono::milliseconds time) {
    return QString::number(static_cast<double>(time.count()) / 1000.0, 'f', 1);
}

} // namespace

void PrintError(const QString &text) {
    std::fprintf(stderr, "modbus-rtu-cli: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void PrintOpenFailure(const QString &portName, const PortError &error) {
    const auto *withCause = dynamic_cast<const PortOpenError *>(&error);
    const QString cause = withCause && !withCause->Cause().isEmpty()
                              ? withCause->Cause()
                              : QString::fromLocal8Bit(error.what());
    PrintError(
        QStringLiteral("%1 (%2) %3").arg(QLatin1String(PortOpenFailedText), portName, cause));
}

void CliHost::ShowWarning(const QString &text) {
    PrintError(text);
}

// Every attempt during an outage would say the port is offline; the outage is told once.
void CliHost::ShowError(const QString &text) {
    if (text == QLatin1String(OfflineText))
        ReportOffline();
    else
        PrintError(text);
}

// A try to reopen the port that fails is part of the outage already told.
void CliHost::ShowOpenFailure(const QString &text, const QString &cause) {
    if (offline_)
        return;
    PrintError(cause.isEmpty() ? QStringLiteral("%1 (%2)").arg(text, portName_)
                               : QStringLiteral("%1 (%2) %3").arg(text, portName_, cause));
}

void CliHost::ReportOffline() {
    if (offline_)
        return;
    offline_ = true;
    QString text = QStringLiteral("%1 (%2)").arg(QLatin1String(OfflineText), portName_);
    if (reconnecting_)
        text += Tr(": reopening it before each repetition, the first try after %1 s, the "
                   "waits doubling up to %2 s")
                    .arg(Seconds(FirstReconnectWait), Seconds(LongestReconnectWait));
    PrintError(text);
}

void CliHost::ReportBackOnline(std::chrono::milliseconds outage, int tries) {
    if (!offline_)
        return;
    offline_ = false;
    PrintError(
        Tr("%1 is back online after %2 s (tries: %3)").arg(portName_, Seconds(outage)).arg(tries));
}

// The retry policy has no user to ask, so this is reached only if a caller changed it; Abort is
// what a user at a console could not be asked.
CheckOutcome CliHost::ShowCommError(const QString &message, ErrorDialogMode) {
    PrintError(message);
    return Abort;
}
