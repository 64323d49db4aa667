#pragma once
// The settings file's text as QSettings' INI format writes it, read and edited line by line: a
// technician's comments, blank lines, sections and values the tester does not own stay byte for
// byte. Each value is one line; a stray quote or byte spoils that line only, never the lines
// after it.
//
// Read as QSettings reads: "[SECTION]" headers (General is the section of keys before any),
// KEY=VALUE lines with keys %-escaped ("%20", "%U00E9", "\" for "/"), values trimmed unless
// quoted, C escapes, "," separating list items (given back joined by ","), ";" starting a
// comment outside quotes, "@" markers ("@@" for a leading "@", "@ByteArray(...)" and
// "@String(...)" as their text, "@Invalid()" and other types as no text).

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

struct IniUpdate {
    QString section;
    QString key;
    QString value;
};

// "SECTION/KEY" -> the stored text; of keys written twice, the last.
QHash<QString, QString> ParseIni(QByteArrayView text);

// The text with each update's key set to its value: every line holding that key in that section
// gets the value (the rest of the line, a comment after it included, stays); a key not there
// goes after the last key of the section's last header, a section not there at the end. Every
// other byte is kept. New lines end as the text's lines do ("\r\n" or "\n").
QByteArray UpdateIni(QByteArrayView text, const QList<IniUpdate> &updates);

// A key or section name and a value as QSettings writes them.
QByteArray EscapeIniKey(const QString &key);
QByteArray EscapeIniValue(const QString &value);
