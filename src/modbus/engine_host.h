#pragma once
// What the MODBUS engine needs from whoever drives it (the tester window, the command line):
// its two frame labels and the communication error dialog. Kept narrow so the engine runs
// without widgets.

#include "modbus/check_outcome.h"

#include <QString>

class EngineHost {
public:
    virtual ~EngineHost() = default;
    virtual void SetLabelSend(const QString &text) = 0;    // "Transmit: (Hex):"
    virtual void SetLabelReceive(const QString &text) = 0; // "Received (Hex): "
    // Shows the error dialog modally and returns the user's choice (Accepted, RetryChosen or
    // Abort); it pumps messages while open.
    virtual CheckOutcome ShowCommError(const QString &message, ErrorDialogMode mode) = 0;
};
