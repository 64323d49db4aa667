#pragma once
// Serves requests on the line: echo, cut the stream into frames, answer each as the slave,
// shaped by the fault plan, and log it.

#include "fault_plan.h"
#include "frame_splitter.h"
#include "register_bank.h"
#include "reply_delays.h"
#include "sim_options.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <vector>

namespace sim {

class RequestLog;
class Line;

class SlaveSession {
public:
    SlaveSession(const SimOptions &options, Line &line, RequestLog &log, FaultPlan plan);

    // Serves until the line fails, master after master on a TCP line; returns the process's
    // exit status.
    int Run();

private:
    void Receive(std::span<const std::uint8_t> bytes);
    void Serve(const std::vector<std::uint8_t> &request);
    Faults FaultsFor(std::uint64_t index);
    // The moment the reply's first byte went out (FirstByteWritten), zero when nothing did.
    timespec Send(const std::vector<std::uint8_t> &wire, const Faults &faults);
    bool NextPeer();
    void SendNoise(std::size_t count);
    int PollTimeout();
    void Babble();

    SimOptions options_;
    Line &line_;
    RequestLog &log_;
    FaultPlan plan_;
    ReplyDelays delays_;
    std::unique_ptr<RegisterBank> bank_ = std::make_unique<RegisterBank>();
    FrameSplitter splitter_;
    std::uint64_t served_ = 0;
    std::size_t droppedLogged_ = 0;
    std::mt19937 noise_;
    std::chrono::steady_clock::time_point nextBabble_ = std::chrono::steady_clock::now();
    std::uint8_t babbled_ = 0;
};

} // namespace sim
