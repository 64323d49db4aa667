#include "slave_session.h"

#include "line.h"
#include "reply_builder.h"
#include "request_log.h"
#include "sim_crc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace sim {
namespace {

// A frame whose length does not follow from its first bytes ends with a silence this long.
constexpr int FrameGapMs = 50;

// A CLOCK_MONOTONIC moment as the log's time stamps give it, in seconds; "-" when unknown.
std::string Stamp(const timespec &at) {
    if (at.tv_sec == 0 && at.tv_nsec == 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%06ld", static_cast<long long>(at.tv_sec),
                  at.tv_nsec / 1000);
    return text;
}

std::string Describe(const Faults &f) {
    std::string text;
    auto add = [&text](const std::string &item) { text += (text.empty() ? "" : " ") + item; };
    if (f.silent)
        add("silent");
    if (f.wrongAddress)
        add("wrong-address");
    if (f.wrongFunction)
        add("wrong-function");
    if (f.wrongCount)
        add("wrong-count");
    if (f.wrongRegister)
        add("wrong-register");
    if (f.badCrc)
        add("bad-crc");
    if (f.shortLength)
        add("short " + std::to_string(*f.shortLength));
    if (f.extraBytes)
        add("extra " + std::to_string(f.extraBytes));
    if (f.exceptionCode)
        add("exception-code " + std::to_string(*f.exceptionCode));
    if (f.delay.count())
        add("delay-ms " + std::to_string(f.delay.count()));
    if (f.chunks > 1)
        add("chunks " + std::to_string(f.chunks));
    if (f.hangUp)
        add("hang-up-mid-reply");
    if (f.noiseBytes)
        add("noise " + std::to_string(f.noiseBytes));
    if (f.noiseBytes && f.noiseAfter)
        add("noise-after-ms " + std::to_string(f.noiseAfter->count()));
    return text.empty() ? "ok" : text;
}

} // namespace

SlaveSession::SlaveSession(const SimOptions &options, Line &line, RequestLog &log, FaultPlan plan)
    : options_(options), line_(line), log_(log), plan_(std::move(plan)),
      delays_(options.delays, options.seed), noise_(options.seed) {
    for (const auto &[reg, value] : options_.registers)
        bank_->values[reg] = value;
    for (const auto &[first, last] : options_.illegal)
        for (std::uint32_t reg = first; reg <= last; ++reg)
            bank_->illegal.set(reg);
}

int SlaveSession::Run() {
    std::uint8_t buffer[4096];
    for (;;) {
        if (line_.Fd() < 0 && !NextPeer())
            return 1;
        if (options_.line.babble.count() > 0 && std::chrono::steady_clock::now() >= nextBabble_)
            Babble();
        pollfd watch{line_.Fd(), POLLIN, 0};
        const int ready = poll(&watch, 1, PollTimeout());
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            if (!splitter_.Empty())
                Serve(splitter_.TakeRest());
            continue;
        }
        const ssize_t got = read(line_.Fd(), buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0) {
            log_.Write(std::string("line closed: ") + (got < 0 ? std::strerror(errno) : "end"));
            if (NextPeer())
                continue;
            return 1;
        }
        Receive({buffer, static_cast<std::size_t>(got)});
    }
}

// Until the next frame to babble, or the silence that ends a frame of unknown length.
int SlaveSession::PollTimeout() {
    int timeout = splitter_.Empty() ? -1 : FrameGapMs;
    if (options_.line.babble.count() > 0) {
        const auto due = std::chrono::ceil<std::chrono::milliseconds>(
            nextBabble_ - std::chrono::steady_clock::now());
        const int babble = static_cast<int>(std::max<std::int64_t>(due.count(), 0));
        timeout = timeout < 0 ? babble : std::min(timeout, babble);
    }
    return timeout;
}

// A valid reply of the slave's to a read of one register, which no request asked for: only its
// timing tells it from a reply, and only where the line is watched.
void SlaveSession::Babble() {
    std::vector<std::uint8_t> frame{options_.address, 0x03, 0x02, 0xBA, babbled_++};
    AppendCrc(frame);
    line_.Write(frame);
    nextBabble_ = std::chrono::steady_clock::now() + options_.line.babble;
}

// A TCP line serves the next master; a request half received from the last one is dropped.
bool SlaveSession::NextPeer() {
    if (!line_.AwaitPeer())
        return false;
    splitter_ = FrameSplitter{};
    droppedLogged_ = 0;
    log_.Write("master connected");
    return true;
}

// The fault plan's faults, at the drive's own delay where a schedule gives one.
Faults SlaveSession::FaultsFor(std::uint64_t index) {
    Faults faults = plan_.For(index);
    if (const auto timing = delays_.For(index)) {
        faults.delay = timing->delay;
        faults.silent = faults.silent || timing->silent;
    }
    return faults;
}

void SlaveSession::Receive(std::span<const std::uint8_t> bytes) {
    line_.NoteReceived(bytes.size());
    // On a two-wire line the master hears its own request as it goes out.
    if (options_.line.echo)
        line_.Write(bytes);
    splitter_.Feed(bytes);
    while (auto frame = splitter_.Next())
        Serve(*frame);
    if (splitter_.Dropped() != droppedLogged_) {
        log_.Write("dropped " + std::to_string(splitter_.Dropped() - droppedLogged_) +
                   " bytes that began no frame");
        droppedLogged_ = splitter_.Dropped();
    }
}

void SlaveSession::Serve(const std::vector<std::uint8_t> &request) {
    if (request.empty())
        return;
    if (!CrcMatches(request)) {
        log_.Write("rx " + Hex(request) + " | bad CRC, ignored");
        return;
    }
    // At other line settings a real device reads only garbage, and answers nothing.
    if (const std::string mismatch = line_.MasterMismatch(); !mismatch.empty()) {
        log_.Write("rx " + Hex(request) + " | master at " + mismatch + ", ignored");
        return;
    }
    if (!Serves(options_, request[0]) && request[0] != BroadcastAddress) {
        log_.Write("rx " + Hex(request) + " | for slave " + std::to_string(request[0]));
        return;
    }
    const Faults faults = request[0] == BroadcastAddress ? Faults{} : FaultsFor(served_++);
    const auto body = AnswerRequest(request, request[0], *bank_, faults);
    if (!body || faults.silent) {
        log_.Write("rx " + Hex(request) + " | " + (body ? "silent" : "broadcast, no reply"));
        if (body && faults.noiseBytes)
            Send({}, faults);
        return;
    }
    const auto wire = ShapeReply(*body, faults);
    const timespec requestEnd = line_.RequestEnd();
    log_.Write("rx " + Hex(request) + " | " + Describe(faults));
    const timespec firstByte = Send(wire, faults);
    log_.Write("tx " + Hex(wire) + " | request end " + Stamp(requestEnd) + ", first byte " +
               Stamp(firstByte));
}

timespec SlaveSession::Send(const std::vector<std::uint8_t> &wire, const Faults &faults) {
    // A slave answers once the request's last byte is in, never while it is still arriving.
    line_.WaitUntilReceived();
    std::this_thread::sleep_for(faults.delay);
    timespec first{};
    const auto noteFirst = [this, &first] {
        if (first.tv_sec == 0 && first.tv_nsec == 0)
            first = line_.FirstByteWritten();
    };
    if (faults.noiseBytes && !faults.noiseAfter) {
        SendNoise(faults.noiseBytes);
        noteFirst();
    }
    const std::size_t chunks = std::min<std::size_t>(static_cast<std::size_t>(faults.chunks),
                                                     std::max<std::size_t>(wire.size(), 1));
    if (faults.hangUp) {
        // A device server that loses its link mid-reply: half the reply, then the connection ends.
        line_.Write(std::span(wire).first(wire.size() / 2));
        noteFirst();
        line_.HangUp();
        return first;
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i < chunks; ++i) {
        const std::size_t end = wire.size() * (i + 1) / chunks;
        if (i > 0)
            std::this_thread::sleep_for(options_.line.chunkGap);
        if (end > start) {
            line_.Write(std::span(wire).subspan(start, end - start));
            noteFirst();
        }
        start = end;
    }
    if (faults.noiseBytes && faults.noiseAfter) {
        std::this_thread::sleep_for(*faults.noiseAfter);
        SendNoise(faults.noiseBytes);
    }
    return first;
}

// Bytes from the seeded generator: the same run of noise for the same --seed.
void SlaveSession::SendNoise(std::size_t count) {
    std::vector<std::uint8_t> noise(count);
    for (std::uint8_t &byte : noise)
        byte = static_cast<std::uint8_t>(noise_() & 0xFF);
    line_.Write(noise);
    log_.Write("noise " + Hex(noise));
}

} // namespace sim
