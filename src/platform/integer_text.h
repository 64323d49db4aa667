#pragma once
// Integer text as the tester reads it from fields and from the settings store: leading blanks,
// an optional "-" or "+", a "$", "x", "X", "0x" or "0X" prefix for hexadecimal, then digits of
// the base up to the first character that is not one.

#include <QStringView>
#include <cstdint>
#include <optional>

struct IntegerScan {
    std::uint32_t low32 = 0; // the digits' value, cut to its low 32 bits, sign not applied
    bool negative = false;   // a "-" stood in front of the digits
    bool anyDigit = false;   // at least one digit of the base was read
    bool complete = false;   // digits were read and the text ended with them
    bool fitsInt32 = false;  // the signed value is within -2147483648..2147483647
};

IntegerScan ScanIntegerText(QStringView text);

// The whole text must convert to a 32-bit signed integer; otherwise nothing. Trailing blanks do
// not convert.
std::optional<std::int32_t> StrictIntegerText(QStringView text);
