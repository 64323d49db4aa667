#pragma once
// The link's and the engine's host without a window: the port and ComN given on the command
// line, the converter as an option, warnings on standard error, no frame labels to fill, and
// nobody to ask (the retry policy ends a transaction where the window would open its dialog).

#include "link/link_host.h"
#include "modbus/engine_host.h"

#include <QString>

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

private:
    int comNumber_;
    bool converter_;
    QString portName_;
};

// One line on standard error, after the program's name.
void PrintError(const QString &text);
