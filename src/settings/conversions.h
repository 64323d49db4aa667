#pragma once
// Field text to number, as the test and Close commands convert it.

#include <QString>
#include <cstdint>
#include <optional>

// Leading blanks skipped, optional sign, "$", "x", "X", "0x" or "0X" selects hexadecimal;
// stops at the first character that is no digit of the base. A minus sign counts only when the
// whole text converted. Empty or digit-less text gives 0. Wider values keep their low 32 bits.
std::int32_t LenientToInt(const QString &text);

// The same syntax, but the whole text must convert to a 32-bit integer; otherwise nothing.
// Leading blanks are allowed, trailing blanks are not (the settings store reads them the same).
std::optional<std::int32_t> StrictToInt(const QString &text);
