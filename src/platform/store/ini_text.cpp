/*
 * Turns INI text in QSettings' notation into a flat map of section/key to text, and replaces or
 * adds single values while the other lines keep their content. Both directions cut the text with
 * SplitLines and go through ParseLine and FullKey, so reading and updating agree on which line
 * holds which key. UpdateIni splices new values into the byte ranges ParseLine reports, then
 * places absent keys. The escape functions are the counterparts of UnescapeKey and ValueItems and
 * have to change with them.
 */
#include "platform/store/ini_text.h"

#include <QSet>
#include <QStringList>
#include <algorithm>
#include <iterator>

namespace {

struct ParsedLine {
    enum class Kind { Other, Section, Entry };
    Kind kind = Kind::Other;
    QString name;             // Section: its name; Entry: its key
    // Both offsets count from the start of the line given to ParseLine, its leading blanks
    // included, so callers can slice that same line with them.
    qsizetype valueBegin = 0; // Entry: the value's bytes, blanks and a comment left out
    qsizetype valueEnd = 0;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "%41" and "%U0041" stand for one character each, "\" for "/".
QString UnescapeKey(QByteArrayView key) {
    const QString decoded = QString::fromUtf8(key);
    QString result;
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        const QChar c = decoded[i];
        if (c == u'\\') {
            result += u'/';
            continue;
        }
        const bool wide = c == u'%' && decoded.mid(i + 1, 1) == u"U";
        const qsizetype digits = wide ? 4 : 2;
        // "%41" at i = 0 gives first = 1 and two digits, hence "A" and i = 2 for the loop to step
        // past; "%U0041" gives first = 2, four digits and i = 5.
        const qsizetype first = i + (wide ? 2 : 1);
        bool ok = false;
        const ushort code = c == u'%' && first + digits <= decoded.size()
                                ? QStringView(decoded).mid(first, digits).toUShort(&ok, 16)
                                : 0;
        // Also reached by a "%" with too few or non-hex digits after it, which then stands for
        // itself.
        if (!ok) {
            result += c;
            continue;
        }
        result += QChar(code);
        i = first + digits - 1;
    }
    return result;
}

QString SectionName(QByteArrayView header) {
    const qsizetype close = header.indexOf(']');
    const QByteArrayView inner =
        header.sliced(1, (close < 0 ? header.size() : close) - 1).trimmed();
    // QSettings keeps keys without a section under [General], so this header leads back to the
    // empty section name; [%General] is the section really called General.
    if (inner.compare("general", Qt::CaseInsensitive) == 0)
        return {};
    if (inner.compare("%general", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(inner.sliced(1));
    return UnescapeKey(inner);
}

// Where the first "=" and the comment are, outside quotes; a backslash takes the next byte.
void FindEqualsAndComment(QByteArrayView line, qsizetype &equals, qsizetype &comment) {
    // For a="x;y" ; note this gives equals = 1 and comment = 8, since the first semicolon is
    // quoted. With none found, equals is -1 and comment the line's size.
    bool quoted = false;
    equals = -1;
    comment = line.size();
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\')
            ++i;
        else if (c == '"')
            quoted = !quoted;
        else if (c == '=' && !quoted && equals < 0)
            equals = i;
        else if (c == ';' && !quoted) {
            comment = i;
            return;
        }
    }
}

// One line without its end: its leading blanks are skipped as QSettings skips them.
ParsedLine ParseLine(QByteArrayView line) {
    ParsedLine parsed;
    qsizetype start = 0;
    while (start < line.size() && IsBlank(line[start]))
        ++start;
    const QByteArrayView body = line.sliced(start);
    if (body.isEmpty() || body.front() == ';')
        return parsed;
    if (body.front() == '[') {
        parsed.kind = ParsedLine::Kind::Section;
        parsed.name = SectionName(body);
        return parsed;
    }
    qsizetype equals = -1;
    qsizetype comment = 0;
    FindEqualsAndComment(body, equals, comment);
    // A line without "=" stays Other: ParseIni ignores it and UpdateIni copies it.
    if (equals < 0 || equals > comment)
        return parsed;
    parsed.kind = ParsedLine::Kind::Entry;
    parsed.name = UnescapeKey(body.first(equals).trimmed());
    qsizetype begin = equals + 1;
    qsizetype end = comment;
    while (begin < end && IsBlank(body[begin]))
        ++begin;
    // The "\r" of a CRLF end is still here, as WithoutEnd removes only the "\n"; inside the range
    // it would be overwritten along with the value.
    while (end > begin && (IsBlank(body[end - 1]) || body[end - 1] == '\r'))
        --end;
    // Two blanks and then a = 5 ; x give start = 2, begin = 4 and end = 5, so the value is byte 6
    // of the whole line, with valueEnd = 7.
    parsed.valueBegin = start + begin;
    parsed.valueEnd = start + end;
    return parsed;
}

char EscapedControl(char c) {
    switch (c) {
    case 'a':
        return '\a';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'v':
        return '\v';
    case '"':
    case '?':
    case '\'':
    case '\\':
        return c;
    default:
        return 0;
    }
}

// A "\x..." or octal escape from position i on; i ends past its digits.
char16_t NumericEscape(QByteArrayView value, qsizetype &i, int base) {
    // Takes as many digits as follow, so "\x41b" is one character, 0x41B; EscapeIniValue has to
    // escape a following hex digit for this reason. No digits give 0, and a larger number keeps
    // its low 16 bits.
    char16_t code = 0;
    while (i < value.size()) {
        const int digit = HexValue(value[i]);
        if (digit < 0 || digit >= base)
            break;
        code = static_cast<char16_t>(code * base + digit);
        ++i;
    }
    return code;
}

void ChopBlanks(QString &text, qsizetype limit) {
    while (text.size() > limit && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
}

// The value's items, as QSettings splits and unescapes them.
QStringList ValueItems(QByteArrayView value) {
    QStringList items;
    QString item;
    QByteArray plain; // UTF-8 bytes not yet decoded
    bool quoted = false;
    bool itemQuoted = false;
    qsizetype keep = 0; // blanks before this index are part of the item
    const auto flush = [&] {
        // Bytes are decoded in runs because a UTF-8 character may span several; a branch that adds
        // to item or ends it flushes first to keep the order.
        item += QString::fromUtf8(plain);
        plain.clear();
    };
    qsizetype i = 0;
    while (i < value.size() && IsBlank(value[i]))
        ++i;
    while (i < value.size()) {
        const char c = value[i++];
        if (c == '\\' && i < value.size()) {
            flush();
            const char next = value[i++];
            // An octal escape steps back to its first digit, already taken as next. An unknown
            // escape such as "\q" adds nothing: backslash and letter are both dropped.
            if (const char control = EscapedControl(next))
                item += QLatin1Char(control);
            else if (next == 'x')
                item += QChar(NumericEscape(value, i, 16));
            else if (next >= '0' && next <= '7')
                item += QChar(NumericEscape(value, --i, 8));
            keep = item.size();
        } else if (c == '"') {
            flush();
            quoted = !quoted;
            itemQuoted = true;
            keep = item.size();
            if (!quoted)
                while (i < value.size() && IsBlank(value[i]))
                    ++i;
        } else if (c == ',' && !quoted) {
            flush();
            // In x , "y " the blank after x goes, while the one inside the quotes stays.
            if (!itemQuoted)
                ChopBlanks(item, keep);
            items << item;
            item.clear();
            itemQuoted = false;
            keep = 0;
            while (i < value.size() && IsBlank(value[i]))
                ++i;
        } else if (c != '\\') {
            plain += c;
        }
    }
    flush();
    if (!itemQuoted)
        ChopBlanks(item, keep);
    // Added even when empty, so an empty value gives one empty item.
    items << item;
    return items;
}

// The text of an item with QSettings' "@" markers: a type of its own has no text here.
QString ItemText(const QString &item) {
    if (!item.startsWith(u'@'))
        return item;
    if (item.startsWith(u"@@"))
        return item.mid(1);
    // 11 is the length of "@ByteArray(" and 12 counts the closing parenthesis too:
    // "@ByteArray(ab)" has 14 characters and gives the 2 from index 11.
    if (item.startsWith(u"@ByteArray(") && item.endsWith(u')'))
        return item.mid(11, item.size() - 12);
    if (item.startsWith(u"@String(") && item.endsWith(u')'))
        return item.mid(8, item.size() - 9);
    static const QStringList Types{QStringLiteral("@Invalid()"), QStringLiteral("@Variant("),
                                   QStringLiteral("@DateTime("), QStringLiteral("@Rect("),
                                   QStringLiteral("@Size("),     QStringLiteral("@Point(")};
    // Both ends must match: "@home" is returned unchanged, while "@Invalid()" reads as empty.
    const bool typed = item.endsWith(u')') &&
                       std::any_of(Types.begin(), Types.end(),
                                   [&item](const QString &type) { return item.startsWith(type); });
    return typed ? QString() : item;
}

QString ValueText(QByteArrayView value) {
    // Markers are handled per item, so after the splitting. The join leaves out blanks around
    // unquoted commas: a, b reads as a,b while "a, b" in quotes keeps its blank.
    QStringList items = ValueItems(value);
    for (QString &item : items)
        item = ItemText(item);
    return items.join(u',');
}

QString FullKey(const QString &section, const QString &key) {
    // Key A/B outside any section and key B in section A share the full key A/B, so they count as
    // one setting.
    return section.isEmpty() ? key : section + u'/' + key;
}

// The text cut into lines, each with its end.
QList<QByteArrayView> SplitLines(QByteArrayView text) {
    // Only "\n" separates, even within quotes, and it stays with its line, so the pieces joined
    // give the text back. Empty text gives no lines.
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype end = text.indexOf('\n', start);
        const qsizetype next = end < 0 ? text.size() : end + 1;
        lines << text.sliced(start, next - start);
        start = next;
    }
    return lines;
}

QByteArrayView WithoutEnd(QByteArrayView line, bool first) {
    if (line.endsWith('\n'))
        line.chop(1);
    // A byte order mark would otherwise become part of the first key or hide the "[" of a section.
    if (first && line.startsWith("\xef\xbb\xbf"))
        line = line.sliced(3);
    return line;
}

QByteArrayView LineEnd(QByteArrayView line, QByteArrayView fallback) {
    if (line.endsWith("\r\n"))
        return "\r\n";
    return line.endsWith('\n') ? QByteArrayView("\n") : fallback;
}

QByteArray EntryLines(const QList<const IniUpdate *> &updates, QByteArrayView end) {
    QByteArray text;
    for (const IniUpdate *update : updates)
        text += EscapeIniKey(update->key) + '=' + EscapeIniValue(update->value) + end.toByteArray();
    return text;
}

// Each line as it goes out, the lines of the keys wanted with their new values; after which line
// each section's new keys go (-1: before the first, for keys outside any section); the keys found.
struct Rewritten {
    QList<QByteArray> out;
    QHash<QString, qsizetype> insertAfter{{QString(), -1}};
    QSet<QString> found;
};

Rewritten RewriteLines(const QList<QByteArrayView> &lines,
                       const QHash<QString, const IniUpdate *> &wanted) {
    Rewritten rewritten;
    QString section;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QByteArrayView line = WithoutEnd(lines[n], false);
        // The byte order mark is skipped for parsing but stays in the output, so ParseLine's
        // offsets have to be shifted by bom before slicing lines[n].
        const qsizetype bom = n == 0 && line.startsWith("\xef\xbb\xbf") ? 3 : 0;
        const ParsedLine parsed = ParseLine(line.sliced(bom));
        // One element goes out per input line, which keeps n valid for lines, out and insertAfter
        // alike.
        rewritten.out << lines[n].toByteArray();
        if (parsed.kind == ParsedLine::Kind::Section)
            section = parsed.name;
        if (parsed.kind == ParsedLine::Kind::Other)
            continue;
        // A header counts too, so a section without keys takes new ones right below it. Later
        // lines overwrite the position: if a section appears twice, new keys go to its last
        // appearance.
        rewritten.insertAfter.insert(section, n);
        const QString key = FullKey(section, parsed.name);
        const IniUpdate *update =
            parsed.kind == ParsedLine::Kind::Entry ? wanted.value(key) : nullptr;
        if (!update)
            continue;
        rewritten.found.insert(key);
        // Blanks, comment and line end around the value survive: a = 5 ; x set to 7 becomes a = 7
        // ; x. A key present several times is rewritten at each place, as ParseIni takes the last.
        rewritten.out[n] = lines[n].first(bom + parsed.valueBegin).toByteArray() +
                           EscapeIniValue(update->value) +
                           lines[n].sliced(bom + parsed.valueEnd).toByteArray();
    }
    return rewritten;
}

} // namespace

QHash<QString, QString> ParseIni(QByteArrayView text) {
    // A key given twice keeps its last value, since insert replaces the earlier one.
    QHash<QString, QString> values;
    QString section;
    const QList<QByteArrayView> lines = SplitLines(text);
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QByteArrayView line = WithoutEnd(lines[n], n == 0);
        const ParsedLine parsed = ParseLine(line);
        if (parsed.kind == ParsedLine::Kind::Section)
            section = parsed.name;
        else if (parsed.kind == ParsedLine::Kind::Entry)
            values.insert(
                FullKey(section, parsed.name),
                ValueText(line.sliced(parsed.valueBegin, parsed.valueEnd - parsed.valueBegin)));
    }
    return values;
}

QByteArray UpdateIni(QByteArrayView text, const QList<IniUpdate> &updates) {
    const QList<QByteArrayView> lines = SplitLines(text);
    const QByteArrayView eol = LineEnd(lines.value(0), "\n");
    QHash<QString, const IniUpdate *> wanted;
    // When updates name a key twice, the last one wins here; the address comparison further down
    // skips the earlier ones, so the key is not added twice.
    for (const IniUpdate &update : updates)
        wanted.insert(FullKey(update.section, update.key), &update);
    const Rewritten rewritten = RewriteLines(lines, wanted);

    // Keys not there: after their section's last key, or in a section of their own at the end.
    QHash<qsizetype, QList<const IniUpdate *>> inserted;
    QStringList newSections;
    QHash<QString, QList<const IniUpdate *>> newSectionKeys;
    for (const IniUpdate &update : updates) {
        const QString key = FullKey(update.section, update.key);
        if (rewritten.found.contains(key) || wanted.value(key) != &update)
            continue;
        // The empty section is in insertAfter from the start, so keys without a section never get
        // a header of their own.
        if (rewritten.insertAfter.contains(update.section)) {
            inserted[rewritten.insertAfter.value(update.section)] << &update;
            continue;
        }
        if (!newSections.contains(update.section))
            newSections << update.section;
        newSectionKeys[update.section] << &update;
    }

    QByteArray result = EntryLines(inserted.value(-1), eol);
    for (qsizetype n = 0; n < rewritten.out.size(); ++n) {
        result += rewritten.out[n];
        if (!inserted.contains(n))
            continue;
        const QByteArrayView end = LineEnd(lines[n], eol);
        // An open last line has to be ended first, or the new key would run into its value:
        // "[A]\nx=1" with y set to 2 becomes "[A]\nx=1\ny=2\n".
        if (!result.endsWith('\n'))
            result += end;
        result += EntryLines(inserted.value(n), end);
    }
    for (const QString &name : newSections) {
        // Ends an open last line, then an empty line sets the section apart: "x=1" and a new
        // section B with y = 2 give "x=1\n\n[B]\ny=2\n".
        if (!result.isEmpty() && !result.endsWith('\n'))
            result += eol;
        if (!result.isEmpty())
            result += eol;
        result += '[' + EscapeIniKey(name) + ']' + eol.toByteArray() +
                  EntryLines(newSectionKeys.value(name), eol);
    }
    return result;
}

QByteArray EscapeIniKey(const QString &key) {
    // Works on UTF-16 units: a blank becomes "%20", U+00E9 "%E9" and U+0416 "%U0416". "%" itself
    // becomes "%25", so UnescapeKey cannot take it for the start of an escape.
    QByteArray result;
    for (const QChar c : key) {
        const char16_t code = c.unicode();
        if (code == u'/')
            result += '\\';
        else if ((code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z') ||
                 (code >= u'0' && code <= u'9') || code == u'_' || code == u'-' || code == u'.')
            result += static_cast<char>(code);
        else if (code <= 0xFF)
            result += '%' + QByteArray::number(code, 16).toUpper().rightJustified(2, '0');
        else
            result += "%U" + QByteArray::number(code, 16).toUpper().rightJustified(4, '0');
    }
    return result;
}

QByteArray EscapeIniValue(const QString &value) {
    // A NUL goes inside "@String(...)", as QSettings writes it; a leading "@" is doubled.
    const QString text = value.contains(QChar(0)) ? QStringLiteral("@String(") + value + u')'
                         : value.startsWith(u'@') ? u'@' + value
                                                  : value;
    QByteArray result;
    QString plain; // characters as they are, to go out as UTF-8 together
    const auto flush = [&] {
        result += plain.toUtf8();
        plain.clear();
    };
    bool quote = false;
    bool escapeHexDigit = false; // after "\x.." or "\0", a hex digit would join the escape
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        // For character 0x01 followed by "a", plain output "\x1a" would read back as 0x1A, so the
        // letter goes out as "\x61". The flag then stays set, since that escape would swallow a
        // further hex digit too.
        const bool joinsEscape =
            escapeHexDigit && code < 0x80 && HexValue(static_cast<char>(code)) >= 0;
        if (code > 0x1F && code != u'"' && code != u'\\' && !joinsEscape) {
            // Unquoted, a comma would split the value into items and a semicolon would start a
            // comment.
            quote = quote || code == u';' || code == u',' || code == u'=';
            escapeHexDigit = false;
            plain += c;
            continue;
        }
        flush();
        if (joinsEscape) {
            result += "\\x" + QByteArray::number(code, 16);
            continue;
        }
        escapeHexDigit = false;
        static constexpr struct {
            char16_t code;
            const char *text;
        } Named[] = {{u'\a', "\\a"},  {u'\b', "\\b"}, {u'\f', "\\f"}, {u'\n', "\\n"},
                     {u'\r', "\\r"},  {u'\t', "\\t"}, {u'\v', "\\v"}, {u'"', "\\\""},
                     {u'\\', "\\\\"}, {u'\0', "\\0"}};
        const auto named = std::find_if(std::begin(Named), std::end(Named),
                                        [code](const auto &entry) { return entry.code == code; });
        if (named != std::end(Named)) {
            result += named->text;
            escapeHexDigit = code == u'\0';
        } else {
            result += "\\x" + QByteArray::number(code, 16);
            escapeHexDigit = true;
        }
    }
    flush();
    // Outer blanks would be trimmed on reading unless quoted. Tabs need no check, having become
    // "\t", and quotes within the text are already escaped, so the outer pair stays balanced.
    if (quote || result.startsWith(' ') || result.endsWith(' '))
        return '"' + result + '"';
    return result;
}
