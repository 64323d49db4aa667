#pragma once
// The tester window as the MODBUS engine sees it: the two frame labels and the communication
// error dialog that start-up wires in.

#include "modbus/engine_host.h"

#include <functional>

class QLabel;

class WindowEngineHost final : public EngineHost {
public:
    using CommErrorDialog = std::function<CheckOutcome(const QString &, ErrorDialogMode)>;

    // quiet says the window's command was abandoned: the error dialog then answers Abort.
    WindowEngineHost(QLabel &sent, QLabel &received, std::function<bool()> quiet);

    void SetErrorDialog(CommErrorDialog dialog) { errorDialog_ = std::move(dialog); }

    void SetLabelSend(const QString &text) override;
    void SetLabelReceive(const QString &text) override;
    CheckOutcome ShowCommError(const QString &message, ErrorDialogMode mode) override;

private:
    QLabel &sent_;
    QLabel &received_;
    std::function<bool()> quiet_;
    CommErrorDialog errorDialog_;
};
