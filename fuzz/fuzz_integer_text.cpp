// Fuzzes the integer text rules shared by the settings store and the field conversions against
// an oracle written out here independently: arbitrary text never crashes, the strict reading
// accepts exactly the texts that are one integer of 32 bits, and the lenient reading keeps the
// low 32 bits of the leading number.

#include "platform/integer_text.h"
#include "settings/conversions.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

__extension__ typedef __int128 Wide; // exact beyond 64 bits

struct Oracle {
    bool complete = false;   // one number and nothing else
    bool fits = false;       // within int32
    Wide exact = 0;          // signed value, saturated far beyond 32 bits
    std::uint32_t low32 = 0; // low 32 bits of the magnitude
    bool negative = false;
};

int Digit(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v < base ? v : -1;
}

Oracle Read(const std::string &s) {
    Oracle o;
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        o.negative = s[i++] == '-';
    int base = 10;
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    const Wide cap = Wide{1} << 40;
    Wide magnitude = 0;
    bool any = false;
    for (; i < s.size() && Digit(s[i], base) >= 0; ++i) {
        any = true;
        const int d = Digit(s[i], base);
        o.low32 = o.low32 * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
        if (magnitude < cap)
            magnitude = magnitude * base + d;
    }
    o.complete = any && i == s.size();
    o.exact = o.negative ? -magnitude : magnitude;
    o.fits = o.exact >= INT32_MIN && o.exact <= INT32_MAX;
    return o;
}

void Check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // Latin-1 keeps one character per byte, so the oracle sees exactly what the reader sees.
    const std::string text(reinterpret_cast<const char *>(data), size);
    const QString qtext = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    const Oracle oracle = Read(text);

    const std::optional<std::int32_t> strict = StrictToInt(qtext);
    Check(strict.has_value() == (oracle.complete && oracle.fits));
    if (strict)
        Check(*strict == static_cast<std::int32_t>(oracle.exact));

    const std::int32_t lenient = LenientToInt(qtext);
    if (strict) {
        Check(lenient == *strict);
    } else {
        // The leading number's low 32 bits; its sign only when the whole text converted.
        const std::uint32_t bits =
            (oracle.complete && oracle.negative) ? 0u - oracle.low32 : oracle.low32;
        Check(lenient == static_cast<std::int32_t>(bits));
    }
    return 0;
}
