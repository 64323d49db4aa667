// Fuzzes the reading of one [PORTS] value (a device path or tcp://HOST:PORT) against the rules
// written out here again: blanks around the value do not count; without "://" it is a device;
// with it, the scheme is tcp in any case and the rest HOST:PORT or [IPv6]:PORT with an optional
// trailing slash, the port 1 to 65535 in ASCII digits (leading zeros allowed), the host a name or
// address: letters, digits, '.', '-', '_' (and ':' and '%' inside brackets). Anything else is
// malformed, with a reason.

#include "fuzz_input.h"
#include "platform/ports/port_entry.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>

namespace {

struct Expected {
    PortEntry::Kind kind = PortEntry::Kind::Absent;
    QString host;
    int port = 0;
};

bool IsBlank(QChar c) {
    return c.isSpace();
}

Expected Oracle(const QString &value) {
    qsizetype first = 0;
    qsizetype last = value.size();
    while (first < last && IsBlank(value[first]))
        ++first;
    while (last > first && IsBlank(value[last - 1]))
        --last;
    const QString text = value.mid(first, last - first);
    if (text.isEmpty())
        return {};
    if (!text.contains(QStringLiteral("://")))
        return {PortEntry::Kind::Device, {}, 0};
    static const QRegularExpression tcp(
        QStringLiteral("^[tT][cC][pP]://(?:([A-Za-z0-9._-]+)|\\[([A-Za-z0-9.:%_-]+)\\]):"
                       "([0-9]+)/?$"));
    const QRegularExpressionMatch match = tcp.match(text);
    if (!match.hasMatch())
        return {PortEntry::Kind::Malformed, {}, 0};
    long long port = 0;
    for (const QChar digit : match.captured(3))
        port = std::min(port * 10 + (digit.unicode() - u'0'), 1'000'000LL);
    if (port < 1 || port > 65535)
        return {PortEntry::Kind::Malformed, {}, 0};
    return {PortEntry::Kind::Tcp,
            match.captured(1).isEmpty() ? match.captured(2) : match.captured(1),
            static_cast<int>(port)};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzInput input(data, size);
    const QString value = QString::fromUtf8(input.Rest());
    const PortEntry entry = ParsePortEntry(value);
    const Expected expected = Oracle(value);
    FuzzCheck(entry.kind == expected.kind, "the kind of the value");
    switch (entry.kind) {
    case PortEntry::Kind::Absent:
        break;
    case PortEntry::Kind::Device:
        FuzzCheck(entry.device == value.trimmed(), "the device path as written");
        break;
    case PortEntry::Kind::Tcp:
        FuzzCheck(entry.host == expected.host && entry.port == expected.port, "host and port");
        break;
    case PortEntry::Kind::Malformed:
        FuzzCheck(!entry.problem.isEmpty(), "a malformed value says why");
        break;
    }
    return 0;
}
