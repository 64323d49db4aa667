#pragma once
// What the MODBUS engine needs from the tester window: its two frame labels and the
// communication error dialog. Kept narrow so the engine runs without widgets.

#include "check_outcome.h"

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

// The host in force; the tester window installs itself at creation.
void SetEngineHost(EngineHost *host);
EngineHost &Engine();

// The dialog as the reply checks call it.
CheckOutcome ShowCommError(const QString &message, ErrorDialogMode mode);
