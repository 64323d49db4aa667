/*
 * Translates causes to their identifiers and back, and Modbus exception codes to readable names,
 * from constant tables. The cause table is indexed by enumerator value one way and searched the
 * other way, so its order is what makes both directions agree; the exception rows carry their own
 * codes and may stand in any order.
 */
#include "modbus/traffic/traffic_cause.h"

#include <QCoreApplication>
#include <array>

namespace {

// In the order of the enumeration.
constexpr std::array<std::string_view, TrafficCauseCount> CauseIds{
    "ok",           "no-reply",      "echo-only",      "no-echo",     "late-reply", "short-reply",
    "bad-crc",      "wrong-address", "wrong-function", "wrong-field", "exception",  "line-errors",
    "port-offline", "unsolicited",   "stopped",        "before-run",  "noise",
};

struct ExceptionNameRow {
    std::uint8_t code;
    // English source text: the macro only marks it for translation, and ExceptionName translates
    // it at each call.
    const char *name;
};

// The exception codes the MODBUS application protocol defines (07h and 09h are not in use).
constexpr std::array<ExceptionNameRow, 9> ExceptionNames{{
    {0x01, QT_TRANSLATE_NOOP("TrafficCause", "Illegal Function")},
    {0x02, QT_TRANSLATE_NOOP("TrafficCause", "Illegal Data Address")},
    {0x03, QT_TRANSLATE_NOOP("TrafficCause", "Illegal Data Value")},
    {0x04, QT_TRANSLATE_NOOP("TrafficCause", "Server Device Failure")},
    {0x05, QT_TRANSLATE_NOOP("TrafficCause", "Acknowledge")},
    {0x06, QT_TRANSLATE_NOOP("TrafficCause", "Server Device Busy")},
    {0x08, QT_TRANSLATE_NOOP("TrafficCause", "Memory Parity Error")},
    {0x0A, QT_TRANSLATE_NOOP("TrafficCause", "Gateway Path Unavailable")},
    {0x0B, QT_TRANSLATE_NOOP("TrafficCause", "Gateway Target Device Failed to Respond")},
}};

} // namespace

// The cause must be one of the enumerators: its value is the index, with no range check.
std::string_view CauseId(TrafficCause cause) {
    return CauseIds[static_cast<std::size_t>(cause)];
}

std::optional<TrafficCause> CauseFromId(std::string_view id) {
    for (std::size_t i = 0; i < CauseIds.size(); ++i)
        if (CauseIds[i] == id)
            return static_cast<TrafficCause>(i);
    // Only an exact match counts, case included: "OK" gives no cause, not Ok.
    return std::nullopt;
}

QString ExceptionName(std::uint8_t code) {
    for (const ExceptionNameRow &row : ExceptionNames)
        if (row.code == code)
            return QCoreApplication::translate("TrafficCause", row.name);
    return {};
}
