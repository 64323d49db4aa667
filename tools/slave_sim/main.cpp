// modbus-slave-sim: a MODBUS RTU slave on a pseudo-terminal, for the tester's tests, benchmarks
// and demonstrations. It answers 03h, 06h and 10h from a bank of 65536 registers, and misbehaves
// on request so that every path of the master's reply checks can be shown.

#include "bus_player.h"
#include "fault_plan.h"
#include "request_log.h"
#include "serial_line.h"
#include "sim_options.h"
#include "sim_usage.h"
#include "slave_session.h"
#include "tcp_line.h"

#include <algorithm>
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

// An empty buffer means no link was made. Runs in signal context too, so it is limited to a static
// buffer and unlink.
void RemoveLink() {
    if (linkToRemove[0] != '\0')
        unlink(linkToRemove);
}

// _exit skips destructors and stream flushing, which are not allowed in a signal handler. Being
// stopped by a signal counts as a normal end, status 0.
extern "C" void RemoveLinkAndExit(int) {
    RemoveLink();
    _exit(0);
}

void InstallSignalHandlers() {
    // Without this, writing to a connection the master has closed would end the process instead of
    // returning an error.
    std::signal(SIGPIPE, SIG_IGN);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        std::signal(signal, RemoveLinkAndExit);
}

void MakeLink(const std::string &link, const std::string &target) {
    // symlink fails if the name exists, so one left by an earlier run has to go first. Having
    // nothing to remove is fine, hence the unchecked result.
    unlink(link.c_str());
    if (symlink(target.c_str(), link.c_str()) != 0)
        throw std::runtime_error("cannot link " + link + ": " + std::strerror(errno));
    // Remembered only once the link exists. At most 4095 bytes are copied, so the buffer's last
    // byte stays zero and ends the string.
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
        // Fresh for each line, so no fault carries over from the line before.
        sim::Faults faults;
        if (const auto error = sim::ParseFaultLine(line, faults); !error.empty())
            throw std::runtime_error(path + ":" + std::to_string(lineNumber) + ": " + error);
        script.push_back(faults);
    }
    return script;
}

// The script is loaded first, so an error in it ends the run before a line is opened.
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
    // Printed after the link is made, so whoever waits for this output finds the link in place;
    // endl flushes it even into a pipe.
    std::cout << line->Path() << std::endl;
    std::string slaves;
    for (const std::uint8_t address : options.slaves)
        slaves += (slaves.empty() ? "" : ",") + std::to_string(address);
    log.Write("slave " + (slaves.empty() ? std::to_string(options.address) : slaves) + " serving " +
              line->Path());
    // Declared last and so destroyed first, while the line and log it was given still exist.
    sim::SlaveSession session(options, *line, log, std::move(plan));
    return session.Run();
}

} // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Checked ahead of ParseOptions, because the player reads its own arguments.
    if (std::find(args.begin(), args.end(), "--play") != args.end()) {
        InstallSignalHandlers();
        const int status = sim::RunPlayer(args, MakeLink);
        RemoveLink();
        return status;
    }
    const auto parsed = sim::ParseOptions({argv + 1, argv + argc});
    if (!parsed.error.empty()) {
        std::cerr << "modbus-slave-sim: " << parsed.error << "\n(--help lists the options)\n";
        return 2;
    }
    if (parsed.options.help) {
        std::cout << sim::Usage;
        return 0;
    }
    if (parsed.options.version) {
        std::cout << "modbus-slave-sim " << sim::Version << '\n';
        return 0;
    }
    // Comes before Serve, which makes the link the handlers remove.
    InstallSignalHandlers();
    try {
        const int status = Serve(parsed.options);
        RemoveLink();
        return status;
    } catch (const std::exception &error) {
        // Serve may throw after making the link, so it is removed on this path as well.
        RemoveLink();
        std::cerr << "modbus-slave-sim: " << error.what() << '\n';
        return 1;
    }
}
