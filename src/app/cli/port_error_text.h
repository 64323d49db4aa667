#pragma once
// What the command line says when a port would not open: the diagnosis where the opening found
// one (the program holding the port, by name and pid; a missing device; the rights), else the
// port's own words.

#include "platform/ports/com_port.h"
#include "platform/ports/port_open_error.h"

#include <QString>

inline QString PortErrorText(const PortError &error) {
    if (const auto *open = dynamic_cast<const PortOpenError *>(&error);
        open && !open->Cause().isEmpty())
        return open->Cause();
    return QString::fromStdString(error.what());
}
