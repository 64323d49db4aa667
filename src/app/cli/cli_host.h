#pragma once
// The link's and the engine's host without a window: the port and ComN given on the command
// line, the converter as an option, warnings on standard error, no frame labels to fill, and
// nobody to ask (the retry policy ends a transaction where the window would open its dialog).
// An outage of the port is told once when it begins and once when it ends, however many
// attempts and tries to reopen fall into it.

#include "link/link_host.h"
#include "modbus/engine_host.h"

#include <QString>
#include <chrono>

class CliHost : public LinkHost, public EngineHost {
public:
    CliHost(int comNumber, bool converter, QString portName)
        : comNumber_(comNumber), converter_(converter), portName_(std::move(portName)) {}

    // LinkHost
    int SelectedComport() const override { return comNumber_ - 1; }
    bool UsbTicked() const override { return converter_; }
    void ShowWarning(const QString &text) override;
    void ShowError(const QString &text) override;
    void ShowOpenFailure(const QString &text, const QString &cause) override;

    // EngineHost
    void SetLabelSend(const QString &) override {}
    void SetLabelReceive(const QString &) override {}
    CheckOutcome ShowCommError(const QString &message, ErrorDialogMode mode) override;

    // The run reopens the port before each repetition while it is offline.
    void SetReconnecting(bool on) { reconnecting_ = on; }
    // The port is offline: said on the first call of an outage only.
    void ReportOffline();
    // The port opened again after `outage` and `tries` tries; said once, if the outage was.
    void ReportBackOnline(std::chrono::milliseconds outage, int tries);
    bool Offline() const { return offline_; }

private:
    int comNumber_;
    bool converter_;
    QString portName_;
    bool reconnecting_ = false;
    bool offline_ = false;
};

// One line on standard error, after the program's name.
void PrintError(const QString &text);

class PortError;
// A port that would not open, told as the link tells it: the warning, the port as given, the
// cause and what to do.
void PrintOpenFailure(const QString &portName, const PortError &error);
