// The settings file's text, read and edited line by line: a hand-edited file keeps every byte but
// the values written, and what is written reads back through QSettings as QSettings itself would
// have written it, so files of earlier versions and of either reader stay good.

#include "platform/store/ini_text.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Updates = QList<IniUpdate>;

// The key is taken as Latin-1 but the value as UTF-8, so only values may hold text beyond Latin-1
// here.
IniUpdate Setup(const char *key, const char *value) {
    return {QStringLiteral("SETUP"), QString::fromLatin1(key), QString::fromUtf8(value)};
}

// What QSettings makes of one value line, as the store read it before: lists joined by ",",
// byte arrays as UTF-8, other types as their text or nothing.
QString QSettingsText(const QVariant &value) {
    // The stored form decides the type: 1,2 without quotes arrives as a list and is joined to
    // "1,2" again, while the same text in quotes is already a string. A value with no text form,
    // such as the rectangle of @Rect(1 2 3 4), ends in the default branch as an empty string.
    switch (value.typeId()) {
    case QMetaType::QStringList:
        return value.toStringList().join(u',');
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.canConvert<QString>() ? value.toString() : QString();
    }
}

} // namespace

// Lets QtTest carry the list of updates in a data column. The macro specialises a Qt template, so
// it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Updates)

class TestIniText : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void updateKeepsEveryOtherByte_data();
    void updateKeepsEveryOtherByte();
    void readsValuesAsQSettings_data();
    void readsValuesAsQSettings();
    void writesValuesAsQSettings_data();
    void writesValuesAsQSettings();
    void strayBytesSpoilOnlyTheirLine_data();
    void strayBytesSpoilOnlyTheirLine();

private:
    // QSettings keeps a parsed copy of every file it has read, and takes a file rewritten with
    // the same size within the same clock tick for unchanged: every row gets a file of its own.
    QString FreshPath(const char *stem) {
        // The counter is not reset between rows or tests, as one test object serves the whole run:
        // read-1.ini is followed by read-2.ini, and no name returns.
        return dir_.filePath(QStringLiteral("%1-%2.ini").arg(QLatin1String(stem)).arg(++files_));
    }

    // Removed with its files when the test object is destroyed.
    QTemporaryDir dir_;
    int files_ = 0;
};

void TestIniText::initTestCase() {
    // A failure here makes QtTest skip the test functions, which could not write their files.
    QVERIFY(dir_.isValid());
}

void TestIniText::updateKeepsEveryOtherByte_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<Updates>("updates");
    QTest::addColumn<QByteArray>("after");
    // Holds what an edit could damage: comments after values, an indented key with blanks around
    // "=", and a comment and blank line between the last key of SETUP and the next section.
    const QByteArray handEdited = "; adapter in cabinet 3\n"
                                  "[PORTS]\n"
                                  "COM1=/dev/serial/by-id/usb-FTDI-if00 ; the blue one\n"
                                  "\n"
                                  "[SETUP]\n"
                                  "BAUDRATE=3 ; 19200 for the drives\n"
                                  "  ADDRESS = 5\n"
                                  "; keep the echo off\n"
                                  "\n"
                                  "[NOTES]\n"
                                  "who=Ana\n";
    // Only the value itself is exchanged. ADDRESS grows from one digit to two, so the rest of the
    // text has to move, not be overwritten.
    QTest::newRow("comments, blanks, order and spacing kept")
        << handEdited << Updates{Setup("BAUDRATE", "5"), Setup("ADDRESS", "17")}
        << QByteArray("; adapter in cabinet 3\n"
                      "[PORTS]\n"
                      "COM1=/dev/serial/by-id/usb-FTDI-if00 ; the blue one\n"
                      "\n"
                      "[SETUP]\n"
                      "BAUDRATE=5 ; 19200 for the drives\n"
                      "  ADDRESS = 17\n"
                      "; keep the echo off\n"
                      "\n"
                      "[NOTES]\n"
                      "who=Ana\n");
    // The new line goes directly below ADDRESS, before the comment and the blank line, not at the
    // end of the section.
    QTest::newRow("new key after the section's last key")
        << handEdited << Updates{Setup("USB", "1")}
        << QByteArray(handEdited).replace("  ADDRESS = 5\n", "  ADDRESS = 5\nUSB=1\n");
    QTest::newRow("same values: the same bytes")
        << handEdited << Updates{Setup("BAUDRATE", "3"), Setup("ADDRESS", "5")} << handEdited;
    // Without any text before it the new header gets no blank line above, and the keys follow in
    // the order of the updates.
    QTest::newRow("first run: an empty file")
        << QByteArray() << Updates{Setup("MEDIUM", "0"), Setup("TYPE", "1")}
        << QByteArray("[SETUP]\nMEDIUM=0\nTYPE=1\n");
    // The last line has no line end, so it is given one first; otherwise the header would run on
    // from the device path.
    QTest::newRow("section missing: at the end, after a blank line")
        << QByteArray("[PORTS]\nCOM1=/dev/ttyUSB0") << Updates{Setup("PORT", "2")}
        << QByteArray("[PORTS]\nCOM1=/dev/ttyUSB0\n\n[SETUP]\nPORT=2\n");
    // The added USB line takes the \r\n of the file, so the line ends do not become mixed.
    QTest::newRow("Windows line ends")
        << QByteArray("[SETUP]\r\nPORT=1\r\n") << Updates{Setup("PORT", "2"), Setup("USB", "0")}
        << QByteArray("[SETUP]\r\nPORT=2\r\nUSB=0\r\n");
    QTest::newRow("no line end after the last key")
        << QByteArray("[SETUP]\nPORT=1") << Updates{Setup("USB", "1")}
        << QByteArray("[SETUP]\nPORT=1\nUSB=1\n");
    // With both lines changed, the result is the same whether a reader takes the first or the last
    // of them.
    QTest::newRow("a key written twice: both lines")
        << QByteArray("[SETUP]\nPORT=1\nPORT=4\n") << Updates{Setup("PORT", "2")}
        << QByteArray("[SETUP]\nPORT=2\nPORT=2\n");
    QTest::newRow("the same key in another section untouched")
        << QByteArray("[OTHER]\nPORT=1\n[SETUP]\nPORT=1\n") << Updates{Setup("PORT", "3")}
        << QByteArray("[OTHER]\nPORT=1\n[SETUP]\nPORT=3\n");
    // ECHOBACK goes below USB, the last key under the second header, and the comment at the end
    // stays last.
    QTest::newRow("section twice: new keys under the last header")
        << QByteArray("[SETUP]\nPORT=1\n\n[PORTS]\nCOM1=x\n\n[SETUP]\nUSB=0\n\n; end\n")
        << Updates{Setup("ECHOBACK", "1")}
        << QByteArray(
               "[SETUP]\nPORT=1\n\n[PORTS]\nCOM1=x\n\n[SETUP]\nUSB=0\nECHOBACK=1\n\n; end\n");
    // The three bytes of the mark stand before the bracket. If they hid the header, SETUP would
    // count as missing and be added a second time.
    QTest::newRow("byte order mark")
        << QByteArray("\xef\xbb\xbf[SETUP]\nPORT=1\n") << Updates{Setup("PORT", "7")}
        << QByteArray("\xef\xbb\xbf[SETUP]\nPORT=7\n");
    // The semicolon inside the quotes belongs to the value and the later one starts the note. The
    // old quotes go with the old value, since c needs none.
    QTest::newRow("a quoted value with a semicolon")
        << QByteArray("[SETUP]\nNAME=\"a;b\" ; note\n") << Updates{Setup("NAME", "c")}
        << QByteArray("[SETUP]\nNAME=c ; note\n");
    // There is no old text to exchange, so the value is inserted between "=" and the line end.
    QTest::newRow("an empty value")
        << QByteArray("[SETUP]\nPORT=\n[X]\n") << Updates{Setup("PORT", "3")}
        << QByteArray("[SETUP]\nPORT=3\n[X]\n");
    // Unquoted, the outer blanks would be lost on reading and the comma would split the value into
    // a list.
    QTest::newRow("a value needing quotes")
        << QByteArray("[SETUP]\n") << Updates{Setup("NOTE", " a,b ")}
        << QByteArray("[SETUP]\nNOTE=\" a,b \"\n");
}

void TestIniText::updateKeepsEveryOtherByte() {
    QFETCH(QByteArray, before);
    QFETCH(Updates, updates);
    QFETCH(QByteArray, after);
    QCOMPARE(UpdateIni(before, updates), after);
    // The values must also read back. A missing key would give an empty string, and as no row
    // writes an empty value, that cannot pass for a match.
    const QHash<QString, QString> values = ParseIni(UpdateIni(before, updates));
    for (const IniUpdate &update : updates)
        QCOMPARE(values.value(update.section + u'/' + update.key), update.value);
}

void TestIniText::readsValuesAsQSettings_data() {
    QTest::addColumn<QByteArray>("stored");
    // These stand after "=" exactly as they would in the file: blanks, quotes, lists, "@" forms,
    // escapes, comments and plain UTF-8. Each text is also its row's name.
    for (const char *stored : {"10",
                               "  12  ",
                               "\" 12\"",
                               "\"12 \"",
                               "1,2",
                               "a, b ,c",
                               "\"1,2\"",
                               "@Invalid()",
                               "@ByteArray(42)",
                               "@@at",
                               "@Rect(1 2 3 4)",
                               "tab\\there",
                               "x\\x41y",
                               "oct\\101",
                               "back\\\\slash",
                               "quote\\\"d",
                               "%41",
                               "caf\xc3\xa9",
                               "",
                               "a\\qb",
                               "\"\"",
                               "a \"b c\" d",
                               "1 ; comment",
                               "\"a;b\"",
                               "x=y",
                               "\\0",
                               "@foo"})
        QTest::newRow(stored) << QByteArray(stored);
}

void TestIniText::readsValuesAsQSettings() {
    QFETCH(QByteArray, stored);
    // The section behind the value shows that the value ends with its line, whatever quotes or
    // escapes it holds.
    const QByteArray text = "[SETUP]\nVALUE=" + stored + "\n[PORTS]\nCOM1=/dev/ttyUSB0\n";
    const QString path = FreshPath("read");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    // The text must be on disk before QSettings reads the path.
    file.close();
    const QSettings settings(path, QSettings::IniFormat);
    const QHash<QString, QString> values = ParseIni(text);
    // No expected text is written down: QSettings reads the same bytes and sets the standard. For
    // @Invalid() both have to give an empty string.
    QCOMPARE(values.value(QStringLiteral("SETUP/VALUE")),
             QSettingsText(settings.value(QStringLiteral("SETUP/VALUE"))));
    QCOMPARE(values.value(QStringLiteral("PORTS/COM1")), QStringLiteral("/dev/ttyUSB0"));
}

void TestIniText::writesValuesAsQSettings_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("digits") << "BAUDRATE"
                            << "3";
    QTest::newRow("negative") << "RESPONSE_DELAY"
                              << "-5";
    // The backslash has to be escaped, or \t would read back as a tab.
    QTest::newRow("percent and backslash") << "K"
                                           << "100% C:\\tmp";
    // Here ";" would start a comment and "," a list if the value stood without quotes.
    QTest::newRow("separators") << "K"
                                << "a;b,c=d";
    QTest::newRow("quote") << "K"
                           << "say \"hi\"";
    QTest::newRow("blanks around") << "K"
                                   << "  x  ";
    // QSettings doubles the leading "@"; a single one would read back as an invalid value instead
    // of this text.
    QTest::newRow("leading at") << "K"
                                << "@Invalid()";
    // The literal is split because a hex escape takes as many hex digits as follow, so an
    // adjoining d would become part of \x01.
    QTest::newRow("controls") << "K"
                              << QStringLiteral("a\tb\nc\x01"
                                                "d");
    // The digit needs care: \0 followed by a plain 1 would read as one octal escape, \01.
    QTest::newRow("NUL before a digit") << "K" << QString(QChar(0)) + QStringLiteral("1");
    // The last character takes two QChars, so code that converts them one by one would break it.
    QTest::newRow("not ASCII") << "K" << QStringLiteral("caf\u00e9 \U0001F600");
    QTest::newRow("empty") << "K" << QString();
    // Keys have escapes of their own: QSettings writes this one as a%20b%25.
    QTest::newRow("key with blank and percent") << "a b%"
                                                << "1";
    QTest::newRow("key beyond Latin-1") << QStringLiteral("\u0416") << "1";
}

// The bytes are the ones QSettings writes, and both readers give the value back.
void TestIniText::writesValuesAsQSettings() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    const QString path = FreshPath("written");
    {
        // QSettings may hold its changes back until it is destroyed, so the block ends its life
        // before the file is read.
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QStringLiteral("SETUP/") + key, value);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray byQSettings = file.readAll();
    const QByteArray ours = UpdateIni({}, {{QStringLiteral("SETUP"), key, value}});
    // Equal bytes mean that QSettings finds in our text exactly what it would have written itself.
    QCOMPARE(ours, byQSettings);
    // The lookup uses the plain key, so ParseIni has to undo the key's escapes as well.
    QCOMPARE(ParseIni(ours).value(QStringLiteral("SETUP/") + key), value);
}

void TestIniText::strayBytesSpoilOnlyTheirLine_data() {
    QTest::addColumn<QByteArray>("stray");
    // A reader that let a quoted value run over line ends would swallow the [PORTS] header.
    QTest::newRow("a lone quote") << QByteArray("NOTE=cabinet \"3\n");
    // The length is given because the constructor would otherwise stop at the NUL; the eight bytes
    // include the line end.
    QTest::newRow("a NUL byte") << QByteArray("NO\0TE=1\n", 8);
    // Decoding the whole file and encoding it again would replace these bytes, and the save would
    // not keep them.
    QTest::newRow("a byte not UTF-8") << QByteArray("\xff\xfe\n");
    QTest::newRow("a header left open") << QByteArray("[SET\n");
    QTest::newRow("a line without =") << QByteArray("garbage\n");
    // Taken as a line continuation, the backslash would join the following line to this value.
    QTest::newRow("a backslash at the end") << QByteArray("NOTE=a\\\n");
}

// The section after the stray byte is still read, and a save keeps it whole.
void TestIniText::strayBytesSpoilOnlyTheirLine() {
    QFETCH(QByteArray, stray);
    const QByteArray before = "[SETUP]\nPORT=1\n" + stray + "\n[PORTS]\nCOM1=/dev/ttyUSB0\n";
    const QByteArray after = UpdateIni(before, {Setup("PORT", "2")});
    // The comparison covers the stray bytes too: only the PORT line may differ.
    QCOMPARE(after, QByteArray(before).replace("PORT=1\n", "PORT=2\n"));
    QCOMPARE(ParseIni(after).value(QStringLiteral("PORTS/COM1")), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(ParseIni(after).value(QStringLiteral("SETUP/PORT")), QStringLiteral("2"));
}

QTEST_GUILESS_MAIN(TestIniText)
#include "test_ini_text.moc"
