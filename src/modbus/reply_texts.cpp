#include "reply_texts.h"

#include "modbus_frame.h"

#include <array>

const FailureTexts ReadFailureTexts{
    "No message received!",
    "Slave Address returned does not match!",
    "Function No. returned does not match!",
    "Number of Bytes Received does not match!",
    "Received CRC does not match!",
};

const FailureTexts WriteFailureTexts{
    "No message received !",
    "Slave Address returned does not match !",
    "Function No. returned does not match !",
    "Parameter No. Received does not match !",
    "Received CRC does not match !",
};

QString ErrorCodeMessage(std::uint8_t functionByte) {
    return QStringLiteral("Error Code: ") + QString::fromStdString(ByteToHex(functionByte)) +
           QStringLiteral(" Hex. received!");
}

namespace {

// 71h to 73h are line errors the drive itself detected in the request.
constexpr std::array WriteSingleRows{
    ExceptionRow{0x01, " Function Error reported!", IgnoreEnabled},
    ExceptionRow{0x02, " Register No. Error Reported!", IgnoreEnabled},
    ExceptionRow{0x03, " Write-in Upper/lower Limit Error", IgnoreEnabled},
    ExceptionRow{0x07, " Write-in Error reported!", IgnoreEnabled},
    ExceptionRow{0x71, " CRC Error reported!", IgnoreEnabled},
    ExceptionRow{0x72, " Parity Error reported!", IgnoreEnabled},
    ExceptionRow{0x73, " Framing/Overrun Error reported!", IgnoreEnabled},
};

constexpr std::array WriteMultipleRows{
    ExceptionRow{0x01, " Function Error reported!", IgnoreDisabled},
    ExceptionRow{0x02, " Register No. Error Reported!", IgnoreEnabled},
    ExceptionRow{0x21, " Write-in Upper/lower Limit Error", IgnoreEnabled},
    ExceptionRow{0x22, " Write-in Error reported by!", IgnoreEnabled},
};

} // namespace

const ExceptionTable WriteSingleExceptions{WriteSingleRows,
                                           {0x00, " Not enough data received!", IgnoreEnabled}};

const ExceptionTable WriteMultipleExceptions{WriteMultipleRows,
                                             {0x00, " Not enough data received!", IgnoreDisabled}};

const ExceptionRow &ExceptionTable::LookUp(std::uint8_t code) const {
    for (const ExceptionRow &row : rows)
        if (row.code == code)
            return row;
    return otherwise;
}

QString ExceptionMessage(const ExceptionRow &row) {
    return QStringLiteral("??") + QString::fromLatin1(row.text);
}
