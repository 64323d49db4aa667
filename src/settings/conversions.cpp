#include "settings/conversions.h"

#include "platform/integer_text.h"

std::int32_t LenientToInt(const QString &text) {
    const IntegerScan scan = ScanIntegerText(text);
    // Conversion that stopped early keeps the digits' value but drops the sign.
    const bool signCounts = scan.negative && scan.complete;
    const std::uint32_t bits = signCounts ? 0u - scan.low32 : scan.low32;
    return static_cast<std::int32_t>(bits);
}

std::optional<std::int32_t> StrictToInt(const QString &text) {
    return StrictIntegerText(text);
}
