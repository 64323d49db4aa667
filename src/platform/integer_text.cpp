/*
 * Scans integer text in a single pass and reports what it met instead of failing. ScanIntegerText
 * follows two values side by side: one that wraps at 32 bits, and a wider magnitude used just for
 * the range test. StrictIntegerText builds on that scan, rejects it unless it is complete and in
 * range, and only then applies the sign.
 */
#include "platform/integer_text.h"

namespace {
constexpr std::uint64_t Int32MagnitudeLimit = std::uint64_t{1} << 31; // |INT32_MIN|

int DigitValue(QChar character, int base) {
    const char16_t c = character.unicode();
    int value = -1;
    if (c >= u'0' && c <= u'9')
        value = c - u'0';
    else if (c >= u'a' && c <= u'f')
        value = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
        value = c - u'A' + 10;
    // In base 10 a letter drops out here: 'a' gives 10, which is not below 10, so the scan stops
    // at it.
    return value < base ? value : -1;
}

// Skips the hexadecimal prefix at position, if there is one, and gives the base it selects.
int TakeBase(QStringView text, qsizetype &position) {
    const qsizetype rest = text.size() - position;
    if (rest >= 1 && (text[position] == u'$' || text[position] == u'x' || text[position] == u'X')) {
        position += 1;
        return 16;
    }
    if (rest >= 2 && text[position] == u'0' &&
        (text[position + 1] == u'x' || text[position + 1] == u'X')) {
        position += 2;
        return 16;
    }
    return 10;
}
} // namespace

IntegerScan ScanIntegerText(QStringView text) {
    IntegerScan scan;
    qsizetype position = 0;
    while (position < text.size() && text[position] == u' ')
        ++position;
    if (position < text.size() && (text[position] == u'-' || text[position] == u'+')) {
        scan.negative = text[position] == u'-';
        ++position;
    }
    const int base = TakeBase(text, position);
    // The exact magnitude is followed only as far as it matters for fitting 32 bits.
    std::uint64_t magnitude = 0;
    for (; position < text.size(); ++position) {
        const int digit = DigitValue(text[position], base);
        if (digit < 0)
            break;
        scan.anyDigit = true;
        scan.low32 =
            scan.low32 * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
        // Once past the limit the magnitude is left as it is: the text is already out of range,
        // and multiplying on could wrap 64 bits back to a small, fitting value.
        if (magnitude <= Int32MagnitudeLimit)
            magnitude =
                magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    scan.complete = scan.anyDigit && position == text.size();
    scan.fitsInt32 =
        scan.negative ? magnitude <= Int32MagnitudeLimit : magnitude < Int32MagnitudeLimit;
    return scan;
}

std::optional<std::int32_t> StrictIntegerText(QStringView text) {
    const IntegerScan scan = ScanIntegerText(text);
    if (!scan.complete || !scan.fitsInt32)
        return std::nullopt;
    // Negating unsigned avoids signed overflow: for "-2147483648" low32 is 0x80000000, and 0 minus
    // that gives the same bits, which convert to INT32_MIN.
    const std::uint32_t bits = scan.negative ? 0u - scan.low32 : scan.low32;
    return static_cast<std::int32_t>(bits);
}
