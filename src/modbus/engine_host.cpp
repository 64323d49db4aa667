/*
 * Keeps one non-owning pointer to the installed host; Engine() throws until SetEngineHost supplies
 * one, and again after it is given null.
 */
#include "engine_host.h"

#include <stdexcept>

namespace {
EngineHost *installedHost = nullptr;
}

void SetEngineHost(EngineHost *host) {
    installedHost = host;
}

EngineHost &Engine() {
    if (!installedHost)
        throw std::logic_error("no window serves the MODBUS engine");
    return *installedHost;
}

CheckOutcome ShowCommError(const QString &message, ErrorDialogMode mode) {
    return Engine().ShowCommError(message, mode);
}
