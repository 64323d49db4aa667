// Fuzzes the command line of modbus-rtu-cli: the input, cut at NUL bytes, is the argument list.
// Whatever comes, the reading ends in options, help text or one usage line, and options it
// accepts are within their ranges.

#include "app/cli/cli_options.h"
#include "fuzz_input.h"

#include <QCoreApplication>
#include <QStringList>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzInput input(data, size);
    QStringList arguments{QStringLiteral("modbus-rtu-cli")};
    for (const QByteArray &argument : input.Rest().split('\0'))
        arguments << QString::fromUtf8(argument);
    const CliParse parse = ParseCliArguments(arguments);
    if (const auto *error = std::get_if<CliUsageError>(&parse)) {
        FuzzCheck(!error->message.isEmpty(), "a usage error says what is wrong");
        FuzzCheck(!error->message.contains(u'\n') && !error->message.contains(u'\r'),
                  "a usage error is one line");
        return 0;
    }
    if (const auto *information = std::get_if<CliInformation>(&parse)) {
        FuzzCheck(information->text.endsWith(u'\n'), "help and version end their line");
        return 0;
    }
    const CliOptions &o = std::get<CliOptions>(parse);
    FuzzCheck(o.slave >= 1 && o.slave <= 254, "slave 1 to 254");
    FuzzCheck(o.scanFrom >= 1 && o.scanFrom <= o.scanTo && o.scanTo <= 254, "scan range");
    FuzzCheck(o.comNumber >= 1 && o.comNumber <= 255, "COMn 1 to 255");
    FuzzCheck(o.line.ParityIndex <= 2 && o.line.BaudIndex <= 7, "parity and baud indexes");
    FuzzCheck(o.line.DataBits == 7 || o.line.DataBits == 8, "data bits");
    FuzzCheck(o.line.StopBits == 1 || o.line.StopBits == 2, "stop bits");
    FuzzCheck(o.line.ResponseDelay >= 5 && o.line.ResponseDelay <= 2000, "response delay");
    FuzzCheck(o.retries <= 100 && o.count >= 0, "retries and count");
    FuzzCheck(o.ReplyWait().count() > 0, "a wait for a reply");
    // The same arguments again give the same reading.
    const CliParse again = ParseCliArguments(arguments);
    const auto *second = std::get_if<CliOptions>(&again);
    FuzzCheck(second && second->port == o.port && second->slave == o.slave &&
                  second->request.reg == o.request.reg && second->entryOverride == o.entryOverride,
              "the reading repeats");
    return 0;
}
