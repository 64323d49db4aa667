// modbus-slave-sim: a MODBUS RTU slave on a pseudo-terminal, for the tester's tests, benchmarks
// and demonstrations. It answers 03h, 06h and 10h from a bank of 65536 registers, and misbehaves
// on request so that every path of the master's reply checks can be shown.

namespace {
constexpr const char *Usage = R"(usage: modbus-slave-sim [options]

Opens a new pseudo-terminal (or --device), prints the path the master should open on the first
line of standard output, and answers MODBUS RTU requests as one slave until it is killed.
Each request and reply is logged with a monotonic time stamp (seconds) to standard error or --log.

Line:
  --device PATH        serve this serial device instead of a new pseudo-terminal
  --link PATH          make PATH a symbolic link to the line (replaced if present, removed at exit)
  --baud B             pace the line at B baud: each byte takes 1 start + data + parity + stop bits;
                       a request's bytes take that time to come in before the reply starts, and
                       the reply goes out byte by byte (on --device: set the device to B; the
                       UART paces)
  --parity N|E|O       parity for the pacing and the device (default N)
  --data-bits 7|8      (default 8)
  --stop-bits 1|2      (default 1)
  --match-line         answer only when the master's line settings are --baud, --parity and
                       --stop-bits, as a real device would; on a pseudo-terminal they are read
                       from its side of the pair (a Linux pty keeps the baud rate, odd parity and
                       2 stop bits, but not whether parity is on, nor the data bits)
  --echo               send every received byte straight back, as an RS485 two-wire line does;
                       this is the line's, not a fault: it happens even with --silent
  --chunk-gap-ms MS    pause between the pieces of a reply sent with --chunks (default 10)
  --tcp PORT           serve RTU over TCP on 127.0.0.1:PORT instead of a line (0: a free port),
                       as a serial device server does; prints tcp://127.0.0.1:PORT; one master
                       at a time, the next one once it disconnects

Slave:
  --address N          slave address, 1 to 255 (default 1); address 0 is a broadcast: writes are
                       carried out, nothing is replied; requests for other addresses are ignored
  --slaves A,B,...     answer as each of these slaves (1 to 247) on one line, instead of --address;
                       they share one register bank
  --set REG=VAL[,VAL..] start values of REG, REG+1, ... (decimal or 0x hex; repeatable)
  --illegal REG[-REG]  registers answered with exception 02h, illegal data address (repeatable)
  Function 03h serves 1 to 125 registers, 06h one, 10h 1 to 123; a quantity outside those or a
  byte count that does not match gives exception 03h; any other function gives exception 01h.

Faults (each applies to every reply unless limited below):
  --silent             no reply
  --wrong-address      reply's slave address plus 1 (CRC still correct)
  --wrong-function     reply's function code plus 1 (CRC still correct)
  --wrong-count        03h replies: byte count plus 1 (CRC still correct)
  --wrong-register     06h and 10h replies: register number plus 1 (CRC still correct)
  --bad-crc            the CRC's low byte inverted
  --short K            only the first K bytes of the reply
  --extra N            N bytes 55h after the reply
  --exception-code C   exception reply with code C instead of the answer (registers unchanged)
  --delay-ms MS        wait MS after the request before replying
  --chunks N           write the reply in N pieces, --chunk-gap-ms apart
  --hang-up-mid-reply  --tcp: send half the reply, then close the connection
  --noise N            N bytes of noise (from the --seed generator) in front of the reply, or
                       alone with --silent
  --noise-after-ms MS  the --noise bytes go MS after the reply instead (or after the request with
                       --silent): bytes between commands, which the master did not ask for
  Order on the reply: field faults, CRC, --bad-crc, --short, --extra; on the line: --delay-ms,
  --noise, the reply, or the reply, --noise-after-ms, --noise.

Which requests get the faults (requests for this slave, counted from 0):
  --fault-count N      only the first N requests; later ones are answered correctly
  --fault-rate P       each request with probability P, 0 to 1 (default 1)
  --seed S             seed of the --fault-rate draw and the --noise bytes (default 1)
  --script FILE        request n gets the faults of line n of FILE, e.g. "silent", "short 3",
                       "bad-crc delay-ms 40" or "ok"; lines starting with # are skipped; after the
                       last line the faults of the command line apply

The drive's own timing (every request, whatever --fault-count and --fault-rate decide; one of
these or --delay-ms):
  --delay-pattern LIST delays in ms played in turn, request n taking entry n of the list and the
                       list starting again after its last, e.g. 0,20,120,270; an entry "silent"
                       leaves that request unanswered: 40,120,270,silent,90
  --delay-range MIN-MAX
                       each delay drawn from MIN to MAX ms (both included) by the --seed
                       generator, so a run repeats: 40-270

Other:
  --log FILE           append the log to FILE instead of standard error
  --help               this text

Exit status: 0 on SIGTERM, SIGINT or SIGHUP; 1 when the line fails; 2 on a bad command line.
)";
} // namespace

#include "fault_plan.h"
#include "request_log.h"
#include "serial_line.h"
#include "sim_options.h"
#include "slave_session.h"
#include "tcp_line.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace {

// The link is removed from the signal handler, which may only use what it finds ready.
char linkToRemove[4096];

void RemoveLink() {
    if (linkToRemove[0] != '\0')
        unlink(linkToRemove);
}

extern "C" void RemoveLinkAndExit(int) {
    RemoveLink();
    _exit(0);
}

void InstallSignalHandlers() {
    std::signal(SIGPIPE, SIG_IGN);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        std::signal(signal, RemoveLinkAndExit);
}

void MakeLink(const std::string &link, const std::string &target) {
    unlink(link.c_str());
    if (symlink(target.c_str(), link.c_str()) != 0)
        throw std::runtime_error("cannot link " + link + ": " + std::strerror(errno));
    std::strncpy(linkToRemove, link.c_str(), sizeof linkToRemove - 1);
}

std::vector<sim::Faults> LoadScript(const std::string &path) {
    std::vector<sim::Faults> script;
    if (path.empty())
        return script;
    std::ifstream file(path);
    if (!file)
        throw std::runtime_error("cannot read the script " + path);
    int lineNumber = 0;
    for (std::string line; std::getline(file, line);) {
        ++lineNumber;
        if (line.rfind('#', 0) == 0)
            continue;
        sim::Faults faults;
        if (const auto error = sim::ParseFaultLine(line, faults); !error.empty())
            throw std::runtime_error(path + ":" + std::to_string(lineNumber) + ": " + error);
        script.push_back(faults);
    }
    return script;
}

int Serve(const sim::SimOptions &options) {
    sim::FaultPlan plan(options.faults, options.faultRate, options.faultCount, options.seed,
                        LoadScript(options.scriptPath));
    sim::RequestLog log(options.logPath);
    std::unique_ptr<sim::Line> line;
    if (options.tcpPort)
        line = std::make_unique<sim::TcpLine>(*options.tcpPort);
    else
        line = std::make_unique<sim::SerialLine>(options.line, options.device);
    if (!options.link.empty())
        MakeLink(options.link, line->Path());
    std::cout << line->Path() << std::endl;
    std::string slaves;
    for (const std::uint8_t address : options.slaves)
        slaves += (slaves.empty() ? "" : ",") + std::to_string(address);
    log.Write("slave " + (slaves.empty() ? std::to_string(options.address) : slaves) + " serving " +
              line->Path());
    sim::SlaveSession session(options, *line, log, std::move(plan));
    return session.Run();
}

} // namespace

int main(int argc, char **argv) {
    const auto parsed = sim::ParseOptions({argv + 1, argv + argc});
    if (!parsed.error.empty()) {
        std::cerr << "modbus-slave-sim: " << parsed.error << "\n(--help lists the options)\n";
        return 2;
    }
    if (parsed.options.help) {
        std::cout << Usage;
        return 0;
    }
    InstallSignalHandlers();
    try {
        const int status = Serve(parsed.options);
        RemoveLink();
        return status;
    } catch (const std::exception &error) {
        RemoveLink();
        std::cerr << "modbus-slave-sim: " << error.what() << '\n';
        return 1;
    }
}
