// --parity of modbus-rtu-cli by a table: the words and their letters in any case, in the
// window's order (none, odd, even); anything else is a usage error naming the option, on one
// line.

#include "app/cli/cli_options.h"

#include <QTest>

// Runs one table through the real parser: an index of 0 or more is the value expected in the line
// settings, and -1 means the text must be refused. Matching ignores case but is otherwise exact,
// so prefixes such as "ev", a trailing space and the bare index "0" are all errors.
class TestCliParity : public QObject {
    Q_OBJECT

private slots:
    void parity_data();
    void parity();
};

void TestCliParity::parity_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index"); // -1: refused
    // Only the first element names its type; the braces after it are converted to that same pair
    // of a C string and an int.
    for (const auto &[text, index] : {std::pair{"none", 0},
                                      {"odd", 1},
                                      {"even", 2},
                                      {"NONE", 0},
                                      {"Odd", 1},
                                      {"eVEN", 2},
                                      {"N", 0},
                                      {"O", 1},
                                      {"E", 2},
                                      {"n", 0},
                                      {"o", 1},
                                      {"e", 2},
                                      {"mark", -1},
                                      {"space", -1},
                                      {"M", -1},
                                      {"S", -1},
                                      {"", -1},
                                      {"ev", -1},
                                      {"NO", -1},
                                      {"0", -1},
                                      {"none ", -1},
                                      {"odd,even", -1},
                                      {"odd\nrm", -1},
                                      {"e\r", -1}})
        QTest::newRow(text[0] ? text : "empty") << QString::fromLatin1(text) << index;
}

void TestCliParity::parity() {
    QFETCH(QString, text);
    QFETCH(int, index);
    // The list is built by hand and not split from a line, so that empty text, a trailing space
    // and line breaks reach the parser unchanged.
    const CliParse parse =
        ParseCliArguments({QStringLiteral("modbus-rtu-cli"), QStringLiteral("--parity"), text,
                           QStringLiteral("read"), QStringLiteral("0")});
    if (index < 0) {
        const auto *error = std::get_if<CliUsageError>(&parse);
        QVERIFY(error);
        // The error must begin with the option's name, even when the argument was empty.
        QVERIFY2(error->message.startsWith(QStringLiteral("--parity")), qPrintable(error->message));
        // One line, whatever the argument held.
        QVERIFY2(!error->message.contains(u'\n') && !error->message.contains(u'\r'),
                 qPrintable(error->message));
        return;
    }
    const auto *options = std::get_if<CliOptions>(&parse);
    QVERIFY(options);
    QCOMPARE(options->line.ParityIndex, index);
}

QTEST_GUILESS_MAIN(TestCliParity)
#include "test_cli_parity.moc"
