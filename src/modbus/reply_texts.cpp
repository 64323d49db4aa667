/*
 * Supplies the wording for reply failures: two fixed sets of failure texts, an exception table for
 * each kind of write, and the hex form of bytes. A slave's exception code goes through LookUp to a
 * row, whose text ExceptionMessage turns into the message and whose mode travels along with it.
 */
#include "modbus/reply_texts.h"

#include "modbus/frame/modbus_frame.h"

#include <algorithm>
#include <array>

const FailureTexts ReadFailureTexts{
    "No message received!",
    "Slave Address returned does not match!",
    "Function No. returned does not match!",
    "Number of Bytes Received does not match!",
    "Received CRC does not match!",
};

// The entries are positional and must keep the order of the FailureTexts fields; the fourth names
// the register here but the byte count in the read set.
const FailureTexts WriteFailureTexts{
    "No message received !",
    "Slave Address returned does not match !",
    "Function No. returned does not match !",
    "Parameter No. Received does not match !",
    "Received CRC does not match !",
};

QString HexLabelText(std::span<const std::uint8_t> bytes) {
    static constexpr char16_t Digits[] = u"0123456789ABCDEF";
    // The text starts uninitialized at three characters per byte, so the loop has to write every
    // one: bytes 01h A3h fill six, "01 A3 ".
    QString text(static_cast<qsizetype>(bytes.size() * 3), Qt::Uninitialized);
    QChar *out = text.data();
    for (std::uint8_t byte : bytes) {
        *out++ = QChar(Digits[byte >> 4]);
        *out++ = QChar(Digits[byte & 0x0F]);
        *out++ = QLatin1Char(' ');
    }
    return text;
}

QString HexLabel::Of(std::span<const std::uint8_t> bytes) {
    // The null test makes the first call build the text even for empty bytes, which would
    // otherwise already equal the empty bytes_.
    if (text_.isNull() || !std::ranges::equal(bytes, bytes_)) {
        bytes_.assign(bytes.begin(), bytes.end());
        text_ = HexLabelText(bytes);
    }
    return text_;
}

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

// These codes are not those of a single write: a limit error is 21h here and 03h there, so 03h
// falls through to the last row here.
constexpr std::array WriteMultipleRows{
    ExceptionRow{0x01, " Function Error reported!", IgnoreDisabled},
    ExceptionRow{0x02, " Register No. Error Reported!", IgnoreEnabled},
    ExceptionRow{0x21, " Write-in Upper/lower Limit Error", IgnoreEnabled},
    ExceptionRow{0x22, " Write-in Error reported by!", IgnoreEnabled},
};

} // namespace

// LookUp never compares the 00h of this fallback row; it only fills the field.
const ExceptionTable WriteSingleExceptions{WriteSingleRows,
                                           {0x00, " Not enough data received!", IgnoreEnabled}};

const ExceptionTable WriteMultipleExceptions{WriteMultipleRows,
                                             {0x00, " Not enough data received!", IgnoreDisabled}};

// The reference points into the table or its rows, so it is valid only as long as they are.
const ExceptionRow &ExceptionTable::LookUp(std::uint8_t code) const {
    for (const ExceptionRow &row : rows)
        if (row.code == code)
            return row;
    return otherwise;
}

QString ExceptionMessage(const ExceptionRow &row) {
    return QStringLiteral("??") + QString::fromLatin1(row.text);
}
