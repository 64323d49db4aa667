// The simulated slave's command line by tables: the parity in letters and words, and the --help
// text against the switches the parser takes, both ways.

#include "sim_options.h"
#include "sim_usage.h"

#include <QRegularExpression>
#include <QTest>

class TestSimOptions : public QObject {
    Q_OBJECT

private slots:
    void parity_data();
    void parity();
    void helpListsEverySwitch();
    void everySwitchInTheHelpIsTaken();
};

void TestSimOptions::parity_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code"); // empty: refused
    // Letters and whole words pass in any case; prefixes, trailing blanks, doubled letters and the
    // other parity names must be refused.
    for (const auto &[text, code] :
         {std::pair{"N", "N"}, {"E", "E"},    {"O", "O"},    {"n", "N"},   {"e", "E"},
          {"o", "O"},          {"none", "N"}, {"even", "E"}, {"odd", "O"}, {"NONE", "N"},
          {"Even", "E"},       {"oDD", "O"},  {"", ""},      {"M", ""},    {"mark", ""},
          {"space", ""},       {"ev", ""},    {"odd ", ""},  {"NN", ""},   {"nonee", ""}})
        QTest::newRow(text[0] ? text : "empty")
            << QString::fromLatin1(text) << QString::fromLatin1(code);
}

void TestSimOptions::parity() {
    QFETCH(QString, text);
    QFETCH(QString, code);
    const sim::ParseResult parsed = sim::ParseOptions({"--parity", text.toStdString()});
    if (code.isEmpty()) {
        QVERIFY(!parsed.error.empty());
        // A refusal must also name the switch, so that the user can see which argument was wrong.
        QVERIFY2(parsed.error.find("--parity") != std::string::npos, parsed.error.c_str());
        return;
    }
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    QCOMPARE(QChar::fromLatin1(parsed.options.line.parity), code.at(0));
}

void TestSimOptions::helpListsEverySwitch() {
    const QString usage = QString::fromLatin1(sim::Usage);
    for (const std::string &name : sim::SwitchNames()) {
        // The name must end at a blank or the line's end, so a longer switch that merely starts
        // with it does not count: a line for --noise-after-ms cannot stand in for --noise.
        const QRegularExpression line(
            QStringLiteral("^  --%1( |$)")
                .arg(QRegularExpression::escape(QString::fromStdString(name))),
            QRegularExpression::MultilineOption);
        QVERIFY2(line.match(usage).hasMatch(), name.c_str());
    }
}

// Each switch the help names is one the parser takes, with a value where it wants one.
void TestSimOptions::everySwitchInTheHelpIsTaken() {
    // Group 1 is the name, group 3 the value's placeholder, which must follow after exactly one
    // blank. Where two or more blanks lead to the description, group 3 stays empty and the switch
    // is taken to want no value.
    static const QRegularExpression option(QStringLiteral("^  --([a-z0-9-]+)( (\\S+))?"),
                                           QRegularExpression::MultilineOption);
    QStringList listed;
    for (const auto &match : option.globalMatch(QString::fromLatin1(sim::Usage))) {
        // No switch may be listed twice, or the count at the end would prove nothing.
        QVERIFY2(!listed.contains(match.captured(1)), qPrintable(match.captured(0)));
        listed << match.captured(1);
        const std::string name = match.captured(1).toStdString();
        const auto &names = sim::SwitchNames();
        QVERIFY2(std::find(names.begin(), names.end(), name) != names.end(), name.c_str());
        std::vector<std::string> args{"--" + name};
        // A plain 1 will do for the rest, but set gets a register=value pair and slaves a list.
        if (match.hasCaptured(3))
            args.push_back(name == "set" ? "1=2" : name == "slaves" ? "3,4" : "1");
        const sim::ParseResult parsed = sim::ParseOptions(args);
        // Only an unknown switch fails here; a complaint about the sample value is let through,
        // since the test is about names.
        QVERIFY2(parsed.error.find("unknown") == std::string::npos, parsed.error.c_str());
    }
    // The listed names are distinct and each is known to the parser, so equal counts mean that
    // neither side has one the other lacks.
    QCOMPARE(listed.size(), static_cast<qsizetype>(sim::SwitchNames().size()));
}

QTEST_GUILESS_MAIN(TestSimOptions)
#include "test_sim_options.moc"
