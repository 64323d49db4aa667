/*
 * Turns the program's arguments into one of three results: filled options, a text to print for
 * help or version, or a one-line usage error. The arguments pass through a disguise for negative
 * numbers and then QCommandLineParser, which only splits them. The readers then check each value
 * themselves and write it into one CliOptions: line settings first, then the run's options, the
 * command last. A reader that finds a fault throws Bad, caught in one place, so only the first
 * fault is told. The command has to come last because its check on the metrics file looks at
 * options read before it.
 */
#include "app/cli/cli_options.h"

#include "platform/integer_text.h"
#include "platform/ports/port_entry.h"
#include "settings/field_ranges.h"
#include "settings/line_rates.h"
#include "tester_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <algorithm>
#include <optional>

namespace {

// Free functions and the plain structs here have no tr() of their own, so the translation context
// is named by hand.
QString Tr(const char *text) {
    return QCoreApplication::translate("CliOptions", text);
}

// A fault found while reading one argument; it ends the reading with status 2.
struct Bad {
    QString message;
};

// Both ends belong to the range.
struct Range {
    std::int32_t low;
    std::int32_t high;
};

// The whole text as a number within the range (decimal, or hexadecimal with 0x), else Bad.
std::int32_t NumberIn(const QString &name, const QString &text, Range range) {
    const std::optional<std::int32_t> value = StrictIntegerText(text);
    // Blanks around the number and a leading plus are refused here, whatever StrictIntegerText
    // makes of them.
    const bool plain = text.trimmed() == text && !text.startsWith(u'+');
    // Text that gives no 32-bit value but still scans as a complete integer is a number too large
    // to hold. It is told as out of range, not as something that is no number.
    const bool beyond32Bits = !value && plain && ScanIntegerText(text).complete;
    if ((!value || !plain) && !beyond32Bits)
        throw Bad{Tr("%1: \"%2\" is not a whole number").arg(name, text.left(40))};
    // beyond32Bits has to be tested first: value is empty then, and the comparisons after it would
    // read an empty optional. With the range 0 to 65535, "65535" passes and "65536" ends here.
    if (beyond32Bits || *value < range.low || *value > range.high)
        throw Bad{Tr("%1: %2 is out of range (%3 to %4)")
                      .arg(name, text.left(40))
                      .arg(range.low)
                      .arg(range.high)};
    return *value;
}

// The range is exactly that of 16 bits, so the cast loses nothing; a negative value is refused
// rather than wrapped round to a large one.
std::uint16_t Word(const QString &name, const QString &text) {
    return static_cast<std::uint16_t>(NumberIn(name, text, {0, 65535}));
}

// Gives the rate's position in BaudRates, not the rate itself, since the line settings store an
// index.
std::uint16_t BaudIndexOf(const QString &text) {
    // The wide range only sorts out absurd numbers. 5000000 is told as out of range, while 14400
    // passes here, matches no entry below and gets the list of rates.
    const std::int32_t baud = NumberIn(QStringLiteral("--baud"), text, {1, 4'000'000});
    for (std::size_t i = 0; i < BaudRates.size(); ++i)
        if (BaudRates[i] == baud)
            return static_cast<std::uint16_t>(i);
    // The rates are written out in the message, so a change to BaudRates needs one here too.
    throw Bad{Tr("--baud: %1 is not one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200")
                  .arg(text)};
}

// The window's order: none, odd, even; the words or their letters N, O, E, in any case.
std::uint16_t ParityIndexOf(const QString &text) {
    const QString lower = text.toLower();
    // Both lists must keep the same order, as the position found in either is the index that is
    // returned.
    const QStringList names{QStringLiteral("none"), QStringLiteral("odd"), QStringLiteral("even")};
    const QStringList letters{QStringLiteral("n"), QStringLiteral("o"), QStringLiteral("e")};
    // indexOf gives -1 for a text not in the list, so the larger result is the hit. "E" becomes
    // "e", which gives -1 and 2, hence 2; "mark" gives -1 twice and is refused.
    const qsizetype index = std::max(names.indexOf(lower), letters.indexOf(lower));
    if (index < 0)
        throw Bad{Tr("--parity: \"%1\" is not none, odd or even (or N, O, E)").arg(text.left(40))};
    return static_cast<std::uint16_t>(index);
}

// The pair must be given in rising order, as it also serves as the range. For neighbours such as 7
// and 8 the range check already refuses everything else, so 9 data bits is told as out of range (7
// to 8); the second check matters for a pair with a gap.
std::uint16_t OneOf(const QString &name, const QString &text, std::int32_t a, std::int32_t b) {
    const std::int32_t value = NumberIn(name, text, {a, b});
    if (value != a && value != b)
        throw Bad{Tr("%1: %2 is neither %3 nor %4").arg(name, text).arg(a).arg(b)};
    return static_cast<std::uint16_t>(value);
}

// COMn as the window numbers its ports, a device path, or tcp://HOST:PORT.
void TakePort(CliOptions &options, const QString &text) {
    // Kept as typed, blanks included, for either kind of port.
    options.port = text;
    // Up to three digits make a COM number, so COM0 and COM256 match and then fail the range,
    // while COM1234 does not match and is read as a port entry below.
    static const QRegularExpression comN(QStringLiteral("^com(\\d{1,3})$"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (const auto match = comN.match(text); match.hasMatch()) {
        options.comNumber = NumberIn(QStringLiteral("--port"), match.captured(1), {1, 255});
        // An empty override marks a port chosen by its number; a path or an address fills it
        // instead.
        options.entryOverride.clear();
        return;
    }
    const PortEntry entry = ParsePortEntry(text);
    if (entry.kind == PortEntry::Kind::Absent)
        throw Bad{Tr("--port: a port is needed (COMn, a device path or tcp://HOST:PORT)")};
    if (entry.kind == PortEntry::Kind::Malformed)
        throw Bad{Tr("--port: %1").arg(entry.problem)};
    // Stored only after both refusals, so a non-empty override has been through ParsePortEntry
    // without a complaint.
    options.entryOverride = text.trimmed();
}

// FROM-TO, or one address.
void TakeScanRange(CliOptions &options, const QString &text) {
    const qsizetype dash = text.indexOf(u'-', 1); // "-5" is one address, out of range
    // "1-247" splits into "1" and "247"; a single "17" has no dash and serves as both ends, so it
    // scans that one address. An end left out, as in "1-", is an empty text and goes to NumberIn
    // like any other.
    const QString from = dash < 0 ? text : text.left(dash);
    const QString to = dash < 0 ? text : text.mid(dash + 1);
    const QString name = Tr("scan range");
    // The limit of 254 keeps both ends within the 8 bits they are stored in.
    options.scanFrom = static_cast<std::uint8_t>(NumberIn(name, from, {1, 254}));
    options.scanTo = static_cast<std::uint8_t>(NumberIn(name, to, {1, 254}));
    // Equal ends pass, which is what lets a single address through.
    if (options.scanFrom > options.scanTo)
        throw Bad{Tr("scan range: %1 comes after %2").arg(from, to)};
}

// What the parser has to know of a command before looking at its arguments. The counts leave out
// the command's own name.
struct CommandShape {
    const char *name;
    CliCommand command;
    qsizetype minArguments;
    qsizetype maxArguments;
};

// The one table for both directions: ShapeOf finds a command by its name, CommandName the name by
// its command. write2 counts three arguments, a register and two values; scan may go without its
// range.
constexpr CommandShape Shapes[] = {
    {"read", CliCommand::Read, 1, 1},       {"write", CliCommand::Write, 2, 2},
    {"write10", CliCommand::Write10, 2, 2}, {"write2", CliCommand::Write2, 3, 3},
    {"scan", CliCommand::Scan, 0, 1},       {"listen", CliCommand::Listen, 0, 0},
};

// Names are compared exactly, case included, so "Read" is unknown. The reference returned points
// into the constant table and stays valid.
const CommandShape &ShapeOf(const QString &name) {
    for (const CommandShape &shape : Shapes)
        if (name == QLatin1String(shape.name))
            return shape;
    throw Bad{Tr("unknown command \"%1\" (read, write, write10, write2, scan or listen)")
                  .arg(name.left(40))};
}

// Scan and listen would also come out as Read, but TakeCommand returns before it asks for them. A
// new register command needs its own case here, or it would be sent as a read.
CommandKind KindOf(CliCommand command) {
    switch (command) {
    case CliCommand::Write:
        return CommandKind::Write;
    case CliCommand::Write10:
        return CommandKind::WriteMulti;
    case CliCommand::Write2:
        return CommandKind::WriteTwo;
    default:
        return CommandKind::Read;
    }
}

// A scan and a search for the line's settings are over in moments: nothing to watch.
void RefuseMetricsWithout(const CliOptions &options) {
    // Needs metricsFile, the command and findSettings to be set already. An empty name means the
    // option was not given, as TakeRun refuses an empty one that was.
    if (options.metricsFile.isEmpty())
        return;
    if (options.command == CliCommand::Scan)
        throw Bad{Tr("--metrics-file: not with scan (register commands and listen)")};
    if (options.command == CliCommand::Listen && options.listen.findSettings)
        throw Bad{Tr("--metrics-file: not with --find-settings")};
}

// Checks run from the outside in: is there a command, is it known, does the number of arguments
// fit, and only then what the arguments say.
void TakeCommand(CliOptions &options, const QStringList &positional) {
    if (positional.isEmpty())
        throw Bad{Tr("missing command (read, write, write10, write2, scan or listen)")};
    const CommandShape &shape = ShapeOf(positional.first());
    const QStringList arguments = positional.mid(1);
    const QString name = positional.first();
    // The message names the first thing lacking: "write" alone misses REGISTER, "write 7" misses
    // VALUE.
    if (arguments.size() < shape.minArguments)
        throw Bad{
            Tr("%1: missing %2").arg(name, arguments.isEmpty() ? Tr("REGISTER") : Tr("VALUE"))};
    // The argument at position maxArguments is the first one too many, and the size check makes
    // sure it exists: "read 7 8" quotes the "8".
    if (arguments.size() > shape.maxArguments)
        throw Bad{
            Tr("%1: unexpected argument \"%2\"").arg(name, arguments[shape.maxArguments].left(40))};
    options.command = shape.command;
    // Has to follow the assignment above, since it judges by options.command, and precede the
    // returns below, since it concerns scan and listen.
    RefuseMetricsWithout(options);
    if (shape.command == CliCommand::Listen)
        return;
    if (shape.command == CliCommand::Scan) {
        // Without a range, scanFrom and scanTo keep the values CliOptions starts with.
        if (!arguments.isEmpty())
            TakeScanRange(options, arguments.first());
        return;
    }
    options.request.kind = KindOf(shape.command);
    // minArguments is at least 1 for each command that gets this far, so the first argument is
    // there.
    options.request.reg = Word(Tr("REGISTER"), arguments[0]);
    if (arguments.size() > 1)
        options.request.value1 = Word(Tr("VALUE"), arguments[1]);
    // Only write2 allows a third argument; for the others value2 keeps its initial value.
    if (arguments.size() > 2)
        options.request.value2 = Word(Tr("VALUE2"), arguments[2]);
}

// The window's defaults: 9600 baud, 8N1, a response delay of 10 ms, no transmission delay.
// The stored defaults, as a fresh window starts from; the command line's own documented default
// is one stop bit, as other command-line masters have it.
TCommSettings DefaultLine() {
    TCommSettings line = DefaultCommSettings();
    line.StopBits = 1;
    return line;
}

// A negative number ("write 7 -1") is a value the user typed, not an option: none of ours
// begins with a digit. It passes the parser in disguise and comes out as typed, so the range
// check names it.
class NegativeNumbers {
public:
    // Replaces each argument that starts with a minus and a digit by U+0001 and its position in
    // originals_. "write 7 -1" hands the parser "write", "7" and U+0001 followed by 0, with "-1"
    // kept at position 0. An option's value given as its own argument, as in "--slave -3", is
    // covered as well.
    QStringList Disguise(const QStringList &arguments) {
        static const QRegularExpression negative(QStringLiteral("^-\\d"));
        QStringList disguised;
        for (const QString &argument : arguments) {
            // The first argument is the program's name, which the parser skips, so it is left as
            // it is. The pattern looks only at the beginning: "-5x" is disguised too and reaches
            // the number check, which quotes it as typed.
            if (!disguised.isEmpty() && negative.match(argument).hasMatch()) {
                disguised << QStringLiteral("\u0001%1").arg(originals_.size());
                originals_ << argument;
            } else {
                disguised << argument;
            }
        }
        return disguised;
    }
    QString Undisguise(const QString &text) const {
        // Ordinary text goes through untouched, so this can be applied to any value without
        // knowing whether it was disguised.
        if (!text.startsWith(u'\u0001'))
            return text;
        bool ok = false;
        const int index = text.mid(1).toInt(&ok);
        // A text that begins with U+0001 but carries no valid position was typed that way and is
        // given back unchanged.
        return ok && index >= 0 && index < originals_.size() ? originals_[index] : text;
    }
    QStringList Undisguise(const QStringList &texts) const {
        QStringList plain;
        for (const QString &text : texts)
            plain << Undisguise(text);
        return plain;
    }

private:
    // Filled by Disguise and read by Undisguise, so both must be called on the same object.
    QStringList originals_;
};

// The options and the readers of their values. The defaults named in the descriptions are help
// text only; none is handed to QCommandLineOption. The real ones stand in CliOptions and
// DefaultLine, and a reader leaves its field alone when the option is absent, so a changed default
// has to be changed in both places.
struct Parser {
    NegativeNumbers negatives;
    QCommandLineParser parser;
    QCommandLineOption port{QStringLiteral("port"),
                            Tr("COMn (as the window maps it), a device path or tcp://HOST:PORT "
                               "(default COM1)."),
                            Tr("port")};
    QCommandLineOption baud{QStringLiteral("baud"),
                            Tr("Baud rate, one of the window's (default 9600)."), Tr("n")};
    QCommandLineOption parity{QStringLiteral("parity"),
                              Tr("none, odd or even, or N, O, E (default none)."), Tr("p")};
    QCommandLineOption dataBits{QStringLiteral("data-bits"), Tr("7 or 8 (default 8)."), Tr("n")};
    QCommandLineOption stopBits{QStringLiteral("stop-bits"), Tr("1 or 2 (default 1)."), Tr("n")};
    QCommandLineOption slave{QStringLiteral("slave"), Tr("Slave address, 1 to 254 (default 1)."),
                             Tr("n")};
    QCommandLineOption timeout{QStringLiteral("timeout"),
                               Tr("The whole wait for a reply in ms, 1 to 20000 (default 100: ten "
                                  "response delays)."),
                               Tr("ms")};
    QCommandLineOption responseDelay{QStringLiteral("response-delay"),
                                     Tr("Response delay in ms, 5 to 2000 (default 10), as the "
                                        "window's: each wait for a reply lasts ten times it. Not "
                                        "with --timeout."),
                                     Tr("ms")};
    QCommandLineOption lateWindow{QStringLiteral("late-window"),
                                  Tr("After an attempt without a whole reply, listen this long "
                                     "for a late one before going on, in ms, 0 to 60000 (0 off; "
                                     "default three waits, at least 1000)."),
                                  Tr("ms")};
    QCommandLineOption retries{QStringLiteral("retries"),
                               Tr("Silent retries after the first attempt, 0 to 100 (default 4)."),
                               Tr("n")};
    // Options without a value name, like this one, are switches: only their presence counts.
    QCommandLineOption echo{QStringLiteral("echo"), Tr("Echo back suppression (RS485 two-wire).")};
    QCommandLineOption converter{QStringLiteral("converter"),
                                 Tr("Additional converter: RTS keys the transmitter.")};
    QCommandLineOption lowLatency{
        QStringLiteral("low-latency"),
        Tr("Ask the serial driver for low-latency reads (ASYNC_LOW_LATENCY) while the port is "
           "open; the first record says whether it took.")};
    QCommandLineOption count{QStringLiteral("count"),
                             Tr("Run the command n times on one opening (default 1; 0: until "
                                "Ctrl+C, SIGTERM or SIGHUP). A port that goes offline is reopened "
                                "before each repetition, the first try after 0.1 s, the waits "
                                "doubling up to 2 s."),
                             Tr("n")};
    QCommandLineOption interval{QStringLiteral("interval"),
                                Tr("Pause between repetitions in ms (default 0)."), Tr("ms")};
    QCommandLineOption json{QStringLiteral("json"), Tr("JSON Lines instead of text.")};
    QCommandLineOption evidence{QStringLiteral("evidence"),
                                Tr("After the run, write DIR: the records as CSV, the reply-time "
                                   "plots as PNG and a summary."),
                                Tr("DIR")};
    QCommandLineOption metricsFile{
        QStringLiteral("metrics-file"),
        Tr("Keep FILE up to date with the run's figures in Prometheus' text format (for node "
           "exporter's textfile collector): written whole and renamed, once a second and at the "
           "end. Register commands and listen."),
        Tr("FILE")};
    QCommandLineOption duration{QStringLiteral("duration"),
                                Tr("listen: stop after S seconds, 1 to 604800 (default: until "
                                   "Ctrl+C)."),
                                Tr("S")};
    QCommandLineOption pcap{QStringLiteral("pcap"),
                            Tr("listen: also write the frames to FILE as a pcap capture (link "
                               "type User 0, 147)."),
                            Tr("FILE")};
    QCommandLineOption silence{QStringLiteral("silence"),
                               Tr("listen: the silence that ends a frame, in tenths of a "
                                  "character, 15 to 1000 (default 35)."),
                               Tr("tenths")};
    QCommandLineOption readLatency{QStringLiteral("read-latency"),
                                   Tr("listen: how long the adapter may hold received bytes in "
                                      "ms, 0 to 1000 (default: its latency timer, else 16)."),
                                   Tr("ms")};
    QCommandLineOption replyBound{QStringLiteral("reply-bound"),
                                  Tr("listen: a request unanswered this long in ms has no reply, "
                                     "1 to 60000 (default 1000)."),
                                  Tr("ms")};
    QCommandLineOption findSettings{
        QStringLiteral("find-settings"),
        Tr("listen: find the line's baud rate and parity without sending: listen --try-ms at "
           "each of 1200 to 115200 baud with no, even and odd parity (8 data bits), one JSON line "
           "each, and name the setting under which CRC-valid frames cover the most bytes, with "
           "any that heard exactly the same (a pseudo-terminal cannot tell them apart). Stop bits "
           "cannot be heard: two are found as one. Exit status 0 found, 1 none.")};
    QCommandLineOption tryTime{QStringLiteral("try-ms"),
                               Tr("listen --find-settings: how long to listen at each setting in "
                                  "ms, 100 to 60000 (default 2000)."),
                               Tr("ms")};
    // Help and version are ordinary options, which parse() merely records; ParseCliArguments makes
    // the answer, and nothing here prints or exits.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, Tr("Show this help.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               Tr("Show the version.")};

    Parser() {
        // The commands and exit statuses are repeated here as plain text, so a change to Shapes or
        // to cli_exit.h has to be carried over by hand.
        parser.setApplicationDescription(
            Tr("MODBUS RTU master for scripts: one command, JSON Lines, an exit status.\n\n"
               "Commands:\n"
               "  read REGISTER                  03h, one register\n"
               "  write REGISTER VALUE           06h\n"
               "  write10 REGISTER VALUE         10h, one register\n"
               "  write2 REGISTER VALUE1 VALUE2  10h, two registers\n"
               "  scan [FROM-TO]                 address scan, default 1-247\n"
               "  listen                         monitor the line without sending, JSON Lines\n"
               "  listen --find-settings         find its baud rate and parity without sending\n\n"
               "Exit status: 0 accepted (scan: found), 1 failed (scan: none), 2 usage error, "
               "3 port not opened, 4 output could not be written (standard output, the "
               "--evidence folder, the --pcap capture), 129 hung up (SIGHUP), 130 interrupted "
               "(Ctrl+C), 143 terminated (SIGTERM)."));
        // The parser knows only the options in this list. A new member left out of it would be
        // refused as unknown on the command line.
        parser.addOptions(
            {port,          baud,         parity,   dataBits,    stopBits,  slave,      timeout,
             responseDelay, lateWindow,   retries,  echo,        converter, lowLatency, count,
             interval,      json,         evidence, duration,    pcap,      silence,    readLatency,
             replyBound,    findSettings, tryTime,  metricsFile, help,      version});
        parser.addPositionalArgument(
            QStringLiteral("command"),
            Tr("read, write, write10, write2, scan or listen, and its arguments."),
            Tr("command [arguments...]"));
    }

    // Option values should be read through here, never straight from the parser, or a negative
    // number would show up in its disguise. An option that was not given yields an empty text.
    QString Value(const QCommandLineOption &option) const {
        return negatives.Undisguise(parser.value(option));
    }

    void TakeLine(CliOptions &options) const {
        if (parser.isSet(baud))
            options.line.BaudIndex = BaudIndexOf(Value(baud));
        if (parser.isSet(parity))
            options.line.ParityIndex = ParityIndexOf(Value(parity));
        if (parser.isSet(dataBits))
            options.line.DataBits = OneOf(QStringLiteral("--data-bits"), Value(dataBits), 7, 8);
        if (parser.isSet(stopBits))
            options.line.StopBits = OneOf(QStringLiteral("--stop-bits"), Value(stopBits), 1, 2);
        // Both set the same wait, so neither could win without silently dropping the other; this
        // is settled before either value is read.
        if (parser.isSet(timeout) && parser.isSet(responseDelay))
            throw Bad{Tr("--timeout and --response-delay: give one of them; --timeout is the "
                         "whole wait, a response delay is a tenth of it")};
        // Kept apart from the line's response delay, as a wait need not be a whole number of
        // delays: 25 ms would take a delay of 2.5 ms.
        if (parser.isSet(timeout))
            options.timeout = std::chrono::milliseconds(
                NumberIn(QStringLiteral("--timeout"), Value(timeout), {1, 20'000}));
        if (parser.isSet(responseDelay))
            options.line.ResponseDelay =
                NumberIn(QStringLiteral("--response-delay"), Value(responseDelay),
                         {ResponseDelayRange.low, ResponseDelayRange.high});
        // Zero is a setting of its own here, so whether the option was given is asked of the
        // parser and not read from the value.
        if (parser.isSet(lateWindow))
            options.lateWindow = std::chrono::milliseconds(
                NumberIn(QStringLiteral("--late-window"), Value(lateWindow), {0, 60'000}));
        // The switches are assigned in either case, so one that is absent turns off whatever the
        // default settings held.
        options.line.EchoBack = parser.isSet(echo);
        options.line.UsbConverter = parser.isSet(converter);
        options.lowLatency = parser.isSet(lowLatency);
    }

    void TakeRun(CliOptions &options) const {
        if (parser.isSet(port))
            TakePort(options, Value(port));
        if (parser.isSet(slave))
            options.slave = static_cast<std::uint8_t>(
                NumberIn(QStringLiteral("--slave"), Value(slave), {1, 254}));
        if (parser.isSet(retries))
            options.retries = static_cast<std::uint16_t>(
                NumberIn(QStringLiteral("--retries"), Value(retries), {0, 100}));
        // 0 is allowed and stands for repeating until a signal ends the run.
        if (parser.isSet(count))
            options.count = NumberIn(QStringLiteral("--count"), Value(count), {0, 100'000'000});
        if (parser.isSet(interval))
            options.interval = std::chrono::milliseconds(
                NumberIn(QStringLiteral("--interval"), Value(interval), {0, 3'600'000}));
        options.json = parser.isSet(json);
        // Taken without asking whether it was given: an empty folder name means no evidence.
        options.evidenceFolder = Value(evidence);
        // An empty name would pass for no evidence asked for, and the run would end without it.
        if (parser.isSet(evidence) && options.evidenceFolder.trimmed().isEmpty())
            throw Bad{Tr("--evidence: a folder is needed")};
        options.metricsFile = Value(metricsFile);
        if (parser.isSet(metricsFile) && options.metricsFile.isEmpty())
            throw Bad{Tr("--metrics-file: missing FILE")};
        // The command is not known yet, so the listen options are read for all of them; a value
        // out of range is an error even beside "read".
        TakeListen(options.listen);
    }

    void TakeListen(CliListen &listen) const {
        if (parser.isSet(duration))
            listen.duration = std::chrono::seconds(
                NumberIn(QStringLiteral("--duration"), Value(duration), {1, 604'800}));
        listen.pcap = Value(pcap);
        // Given in tenths so that whole numbers are enough: 35 becomes 3.5 characters. Dividing by
        // 10.0 keeps the fraction, which an integer division would drop.
        if (parser.isSet(silence))
            listen.silenceChars =
                NumberIn(QStringLiteral("--silence"), Value(silence), {15, 1000}) / 10.0;
        if (parser.isSet(readLatency))
            listen.readLatency = std::chrono::milliseconds(
                NumberIn(QStringLiteral("--read-latency"), Value(readLatency), {0, 1000}));
        if (parser.isSet(replyBound))
            listen.replyBound = std::chrono::milliseconds(
                NumberIn(QStringLiteral("--reply-bound"), Value(replyBound), {1, 60'000}));
        // Has to be set before TakeCommand runs, where it decides whether a metrics file is
        // allowed.
        listen.findSettings = parser.isSet(findSettings);
        if (parser.isSet(tryTime))
            listen.tryTime = std::chrono::milliseconds(
                NumberIn(QStringLiteral("--try-ms"), Value(tryTime), {100, 60'000}));
    }

    // An option given twice is a slip in a script: which value was meant cannot be told.
    void RefuseRepeats() const {
        // optionNames() lists a name once for every time it was given, so "--slave 1 --slave 2"
        // holds "slave" twice. Without this check parser.value() would quietly return the last
        // one.
        for (const QString &name : parser.optionNames())
            if (parser.optionNames().count(name) > 1)
                throw Bad{Tr("--%1: given more than once").arg(name)};
    }
};

// The usage error is one line, whatever the arguments it quotes hold: a control character
// shows as \xNN.
CliUsageError UsageError(const QString &message) {
    QString line;
    // Characters below the space and DEL are replaced by two hexadecimal digits, so a line feed in
    // an argument shows as \x0a and cannot split the message; everything else is copied as it is.
    for (const QChar c : message)
        line += c.unicode() < 0x20 || c.unicode() == 0x7F
                    ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                    : QString(c);
    return CliUsageError{line};
}

} // namespace

// An explicit timeout is the whole wait; otherwise it is ten response delays, so a delay of 10 ms
// gives 100 ms. The milliseconds convert to microseconds without loss.
std::chrono::microseconds CliOptions::ReplyWait() const {
    if (timeout)
        return *timeout;
    return std::chrono::milliseconds(line.ResponseDelay) * 10;
}

// A command without a row in Shapes gives an empty text.
QString CommandName(CliCommand command) {
    for (const CommandShape &shape : Shapes)
        if (shape.command == command)
            return QLatin1String(shape.name);
    return {};
}

// The list must begin with the program's name, as QCoreApplication::arguments() gives it, because
// the parser does not read its first entry.
CliParse ParseCliArguments(const QStringList &arguments) {
    Parser p;
    // Fails on what the parser itself cannot place, such as an unknown option or a missing value,
    // and does so even when --help is there too.
    if (!p.parser.parse(p.negatives.Disguise(arguments)))
        return UsageError(p.parser.errorText());
    // Asked before any value is checked, so "--baud 5 --help" still shows the help; help also goes
    // before version.
    if (p.parser.isSet(p.help))
        return CliInformation{p.parser.helpText()};
    if (p.parser.isSet(p.version))
        return CliInformation{
            QStringLiteral("modbus-rtu-cli %1\n").arg(QStringLiteral(TESTER_VERSION))};
    CliOptions options;
    // The defaults go in first, and the readers below overwrite only what the command line names.
    options.line = DefaultLine();
    try {
        // Comes before the readers, so none of them picks a value from an option given twice.
        p.RefuseRepeats();
        p.TakeLine(options);
        p.TakeRun(options);
        // Positional arguments do not go through Value, so they are given back their typed form
        // here, before the command and its numbers are read.
        TakeCommand(options, p.negatives.Undisguise(p.parser.positionalArguments()));
    } catch (const Bad &bad) {
        // The half-filled options are dropped with the fault; a caller gets them only when every
        // check has passed.
        return UsageError(bad.message);
    }
    return options;
}
