#pragma once
// The command line of modbus-rtu-cli, read into one validated record before anything is opened
// or sent. Every fault of the input ends the program with status 2 and one line naming the
// argument; a number is taken whole or not at all (a value above 65535 is refused, never cut to
// its low 16 bits as the window's fields do).

#include "app/commands/command_runner.h"
#include "settings/comm_settings.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

enum class CliCommand : std::uint8_t { Read, Write, Write10, Write2, Scan, Listen };

// listen: the passive monitor's settings.
struct CliListen {
    std::optional<std::chrono::milliseconds> duration; // none: until Ctrl+C
    QString pcap;                                      // a capture to write, where given
    double silenceChars = 3.5;                         // the silence that ends a frame
    // How long an adapter may hold received bytes; none: its latency timer where the driver
    // shows one, else 16 ms.
    std::optional<std::chrono::milliseconds> readLatency;
    std::chrono::milliseconds replyBound{1000}; // a request unanswered this long: no-reply
    // --find-settings: try each candidate baud rate and parity for tryTime instead.
    bool findSettings = false;
    std::chrono::milliseconds tryTime{2000};
};

struct CliOptions {
    CliCommand command = CliCommand::Read;
    CommandRequest request;    // the four register commands
    std::uint8_t scanFrom = 1; // scan
    std::uint8_t scanTo = 247;
    CliListen listen;                      // listen
    QString port = QStringLiteral("COM1"); // as given
    int comNumber = 1;                     // the ComN the link selects
    QString entryOverride;                 // a device path or tcp://HOST:PORT given instead of ComN
    TCommSettings line; // baud, parity, data and stop bits, delays, echo, converter
    std::uint8_t slave = 1;
    std::uint16_t retries = 4;
    int count = 1;
    std::chrono::milliseconds interval{0};
    bool json = false;
    // --low-latency: ask the serial driver for low-latency reads at the opening.
    bool lowLatency = false;
    // --timeout: the whole wait for a reply, where given; otherwise ten response delays.
    std::optional<std::chrono::milliseconds> timeout;
    // --late-window: how long to listen on after an attempt without a whole reply; by default
    // DefaultLateWindow of the wait.
    std::optional<std::chrono::milliseconds> lateWindow;
    // --evidence: after the run, a folder with the records as CSV, the plots and a summary.
    QString evidenceFolder;
    // --metrics-file: the run's figures for Prometheus, written once a second and at the end.
    QString metricsFile;

    // How long each wait for a reply lasts.
    std::chrono::microseconds ReplyWait() const;
};

// --help and --version: the text for standard output, exit status 0.
struct CliInformation {
    QString text;
};

// A usage error: one line for standard error, exit status 2.
struct CliUsageError {
    QString message;
};

using CliParse = std::variant<CliOptions, CliInformation, CliUsageError>;

// arguments as QCoreApplication::arguments() gives them, the program's name first.
CliParse ParseCliArguments(const QStringList &arguments);

// "read", "write", "write10", "write2", "scan".
QString CommandName(CliCommand command);

inline constexpr int ExitUsage = 2;
