#pragma once
// A port that would not open, with the cause and the remedy in words for the user.

#include "platform/ports/com_port.h"

#include <QString>

class PortOpenError : public PortError {
public:
    PortOpenError(const QString &what, QString cause)
        : PortError(what.toStdString()), cause_(std::move(cause)) {}
    const QString &Cause() const { return cause_; }

private:
    QString cause_;
};
