#pragma once
// What the reply checks tell the user: the failure messages and the exception codes a slave
// can report to a write. The texts are the tester's own, spacing and wording included; the
// read check and the write checks word their failures slightly differently.

#include "modbus/check_outcome.h"

#include <QString>
#include <cstdint>
#include <span>
#include <vector>

struct FailureTexts {
    const char *noReply;
    const char *slaveAddress;
    const char *functionCode;
    const char *replyField; // byte count of a read, register number of a write
    const char *crc;
};

extern const FailureTexts ReadFailureTexts;
extern const FailureTexts WriteFailureTexts;

inline constexpr const char *NotEnoughDataText = "Not enough data received!";

// The hex form the window shows of a request or a reply: each byte as two upper-case hex digits
// (ByteToHex's) followed by one blank, so the text ends with a blank.
QString HexLabelText(std::span<const std::uint8_t> bytes);

// One label's hex text, kept with its bytes: a repeated command shows the same bytes attempt
// after attempt, and their text is then handed on again instead of being built anew.
class HexLabel {
public:
    QString Of(std::span<const std::uint8_t> bytes);

private:
    std::vector<std::uint8_t> bytes_;
    QString text_;
};

// "Error Code: 83 Hex. received!" for a short reply that carries the exception marker.
QString ErrorCodeMessage(std::uint8_t functionByte);

struct ExceptionRow {
    std::uint8_t code;
    const char *text; // follows "??"; every text begins with one blank
    ErrorDialogMode mode;
};

// The codes a write check knows; any other code gets the last row.
struct ExceptionTable {
    std::span<const ExceptionRow> rows;
    ExceptionRow otherwise;

    const ExceptionRow &LookUp(std::uint8_t code) const;
};

extern const ExceptionTable WriteSingleExceptions;   // replies to 06h
extern const ExceptionTable WriteMultipleExceptions; // replies to 10h

// "??" followed directly by the row's text.
QString ExceptionMessage(const ExceptionRow &row);
