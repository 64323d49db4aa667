#include "platform/ports/port_entry.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

QString Tr(const char *text) {
    return QCoreApplication::translate("PortEntry", text);
}

PortEntry Malformed(const QString &problem) {
    PortEntry entry;
    entry.kind = PortEntry::Kind::Malformed;
    entry.problem = problem;
    return entry;
}

// A host name or an IPv4 address: letters, digits, '.', '-' and '_'; inside brackets an IPv6
// address, with ':' and a zone after '%'. A blank, a slash or an '@' would only fail later, at
// the connection, with a message about the name instead of the entry.
bool HostCharacters(const QString &host, bool bracketed) {
    return std::all_of(host.begin(), host.end(), [bracketed](QChar c) {
        return (c.unicode() < 0x80 && c.isLetterOrNumber()) || c == u'.' || c == u'-' ||
               c == u'_' || (bracketed && (c == u':' || c == u'%'));
    });
}

// HOST:PORT, HOST a name, an IPv4 address or an IPv6 address in brackets ([::1]:502).
PortEntry ParseTcpAddress(QString address) {
    if (address.endsWith(u'/'))
        address.chop(1);
    QString host;
    QString portText;
    if (address.startsWith(u'[')) {
        const qsizetype close = address.indexOf(u']');
        if (close < 0 || address.mid(close + 1, 1) != u":")
            return Malformed(Tr("an IPv6 address is written [address]:port"));
        host = address.mid(1, close - 1);
        portText = address.mid(close + 2);
    } else {
        const qsizetype colon = address.lastIndexOf(u':');
        if (colon < 0)
            return Malformed(Tr("no port number: write tcp://HOST:PORT"));
        host = address.left(colon);
        portText = address.mid(colon + 1);
    }
    if (host.isEmpty())
        return Malformed(Tr("no host: write tcp://HOST:PORT"));
    if (!HostCharacters(host, address.startsWith(u'[')))
        return Malformed(Tr("\"%1\" is not a host name or address").arg(host.left(40)));
    bool number = false;
    const uint port = portText.toUInt(&number);
    const bool digitsOnly = !portText.isEmpty() && std::all_of(portText.begin(), portText.end(),
                                                               [](QChar c) { return c.isDigit(); });
    if (!number || !digitsOnly || port < 1 || port > 65535)
        return Malformed(
            Tr("port number \"%1\" is not between 1 and 65535").arg(portText.left(20)));
    PortEntry entry;
    entry.kind = PortEntry::Kind::Tcp;
    entry.host = host;
    entry.port = static_cast<std::uint16_t>(port);
    return entry;
}

} // namespace

PortEntry ParsePortEntry(const QString &value) {
    const QString text = value.trimmed();
    if (text.isEmpty())
        return {};
    const qsizetype schemeEnd = text.indexOf(QStringLiteral("://"));
    if (schemeEnd < 0) {
        PortEntry entry;
        entry.kind = PortEntry::Kind::Device;
        entry.device = text;
        return entry;
    }
    const QString scheme = text.left(schemeEnd);
    if (scheme.compare(u"tcp", Qt::CaseInsensitive) != 0)
        return Malformed(Tr("unknown scheme \"%1\": a device path or tcp://HOST:PORT is expected")
                             .arg(scheme.left(20)));
    return ParseTcpAddress(text.mid(schemeEnd + 3));
}
