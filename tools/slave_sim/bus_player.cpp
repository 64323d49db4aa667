/*
 * Plays a planned Modbus conversation into a pseudo-terminal, paced as a serial line behind an
 * adapter would deliver it, and logs each frame as a line of JSON. The switches become
 * PlayerOptions; the planned frames are laid out as bytes with line times, then cut into timed
 * writes. That whole schedule is ready before the terminal is opened, so the play itself only
 * waits, writes and logs. Schedule times count from one start instant, taken after a listener has
 * opened the line and the start delay has passed. The listener must stay silent: bytes it sends
 * are counted and turn the result into a failure.
 */
#include "bus_player.h"

#include "conversation.h"
#include "sim_options.h"
#include "sim_usage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <random>
#include <sstream>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::microseconds;

// The defaults describe a 19200 baud 8N1 line that hands over single bytes without jitter. The
// times are held in microseconds, though the switches give them in milliseconds.
struct PlayerOptions {
    ConversationPlan plan;
    std::uint32_t baud = 19200;
    bool parity = false; // a parity bit in every character, even or odd alike for the pacing
    int dataBits = 8;
    int stopBits = 1;
    std::size_t burst = 1;
    Micros jitter{0};
    Micros latency{16'000};
    Micros startDelay{200'000};
    Micros linger{300'000};
    Micros openWait{DefaultListenerWait}; // zero: for ever
    std::string logPath;
    std::string link;
    bool help = false;
    bool version = false;

    // The leading 1 is the start bit: 8 data bits, no parity and 1 stop bit make 10 bits, and with
    // parity 11.
    std::uint32_t BitsPerCharacter() const {
        return 1 + static_cast<std::uint32_t>(dataBits) + (parity ? 1 : 0) +
               static_cast<std::uint32_t>(stopBits);
    }
};

// The player's switches besides those it shares with the slave (--baud, --parity, --data-bits,
// --stop-bits, --link, --seed, --slaves, --log, --help, --version); the slave's others serve
// requests, which the player does not.
bool PlaysWith(const std::string &name) {
    // Names stand here without their dashes. A new player switch needs an entry here, one in
    // SwitchNames and a branch in ParsePlayer; without the branch it ends as unknown.
    static const char *const names[] = {
        "play",      "start-delay-ms", "burst",        "latency-ms",
        "jitter-ms", "linger-ms",      "transactions", "listener-wait-ms",
        "baud",      "parity",         "data-bits",    "stop-bits",
        "link",      "seed",           "slaves",       "log",
        "help",      "version"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The slave's letters and words alike: N, E, O, none, even, odd, in any case.
bool ParityOn(const std::string &name, const std::string &value) {
    // The cast to unsigned char matters: tolower is undefined for a negative char, which a byte
    // above 127 can be.
    std::string lower;
    for (const char c : value)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "n" || lower == "none")
        return false;
    if (lower == "e" || lower == "even" || lower == "o" || lower == "odd")
        return true;
    throw std::invalid_argument(name + ": " + value + " is not N, E or O (or none, even, odd)");
}

// Reads a decimal number between low and high, both included, and throws invalid_argument for
// anything else.
std::uint64_t Number(const std::string &name, const std::string &text, std::uint64_t low,
                     std::uint64_t high) {
    char *end = nullptr;
    // strtoull reports overflow only through errno and never clears it, so an older error would
    // otherwise refuse a good number. The check on end refuses trailing text such as "12x".
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high)
        throw std::invalid_argument(name + ": " + text + " is not a number from " +
                                    std::to_string(low) + " to " + std::to_string(high));
    return value;
}

// Later switches overwrite earlier ones, and any mistake throws invalid_argument with the text the
// user sees.
PlayerOptions ParsePlayer(const std::vector<std::string> &args) {
    PlayerOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &name = args[i];
        const std::string bare = name.rfind("--", 0) == 0 ? name.substr(2) : name;
        if (name == "--play")
            continue;
        // These take no value and do not stop the parse, so a mistake in a later switch is still
        // reported. They come before the dash check, which would refuse the short forms.
        if (name == "--help" || name == "-h" || name == "--version" || name == "-v") {
            (name == "--help" || name == "-h" ? options.help : options.version) = true;
            continue;
        }
        if (name.rfind("--", 0) != 0)
            throw std::invalid_argument("unexpected argument '" + name + "'");
        // Asking the full list first tells a misspelt switch from one that exists but belongs only
        // to the slave.
        const auto &names = SwitchNames();
        if (std::find(names.begin(), names.end(), bare) == names.end())
            throw std::invalid_argument("unknown switch " + name);
        if (!PlaysWith(bare))
            throw std::invalid_argument(name + " serves requests as a slave, which --play does "
                                               "not: leave it out");
        if (i + 1 >= args.size())
            throw std::invalid_argument(name + ": its value is missing");
        // The next argument is taken as the value whatever it looks like, and the index moves past
        // it so that it is not read as a switch.
        const std::string &value = args[++i];
        if (name == "--baud")
            options.baud = static_cast<std::uint32_t>(Number(name, value, 300, 4'000'000));
        else if (name == "--parity")
            options.parity = ParityOn(name, value);
        else if (name == "--data-bits")
            options.dataBits = static_cast<int>(Number(name, value, 7, 8));
        else if (name == "--stop-bits")
            options.stopBits = static_cast<int>(Number(name, value, 1, 2));
        else if (name == "--link")
            options.link = value;
        else if (name == "--listener-wait-ms")
            options.openWait = std::chrono::milliseconds(Number(name, value, 0, 86'400'000));
        else if (name == "--burst")
            options.burst = Number(name, value, 1, 4096);
        else if (name == "--jitter-ms")
            options.jitter = std::chrono::milliseconds(Number(name, value, 0, 1000));
        else if (name == "--latency-ms")
            options.latency = std::chrono::milliseconds(Number(name, value, 0, 1000));
        else if (name == "--start-delay-ms")
            options.startDelay = std::chrono::milliseconds(Number(name, value, 0, 60'000));
        else if (name == "--linger-ms")
            options.linger = std::chrono::milliseconds(Number(name, value, 0, 60'000));
        else if (name == "--transactions")
            options.plan.transactions = static_cast<int>(Number(name, value, 1, 10'000'000));
        else if (name == "--seed")
            options.plan.seed = Number(name, value, 0, UINT64_MAX);
        else if (name == "--log")
            options.logPath = value;
        else if (name == "--slaves") {
            // The list replaces the plan's own slaves rather than adding to them. "1,2,7" gives
            // three entries in that order, while "1,,2" fails in Number on the empty item.
            options.plan.slaves.clear();
            std::stringstream list(value);
            for (std::string item; std::getline(list, item, ',');)
                options.plan.slaves.push_back(
                    static_cast<std::uint8_t>(Number(name, item, 1, 247)));
        } else
            throw std::invalid_argument(name + ": unknown");
    }
    // Reached with an empty list when --slaves is given an empty value, which yields no item at
    // all.
    if (options.plan.slaves.empty())
        throw std::invalid_argument("--slaves: at least one slave");
    return options;
}

// One write to the line: the bytes from first to last of the stream, when it is due.
struct Burst {
    // first and last are indexes into Stream::bytes, half open, so last - first is the number of
    // bytes to write.
    std::size_t first = 0;
    std::size_t last = 0; // one past
    // Counted from the start of the play, like Stream::ends.
    Micros due{0};
};

// bytes and ends run in step, one time for each byte; frameEnds has one entry per planned frame,
// in the same order.
struct Stream {
    std::vector<std::uint8_t> bytes;
    std::vector<Micros> ends;           // when each byte's stop bit is over, from the start
    std::vector<std::size_t> frameEnds; // one past each frame's last byte
};

Stream Lay(const std::vector<PlayedFrame> &frames, Micros charTime) {
    Stream stream;
    // The time is summed as a double and cut to whole microseconds only when stored, so fractions
    // do not pile up. With 521 us per character, a gap of 3.5 puts the end of the first byte at
    // 2344.5, stored as 2344.
    double at = 0;
    for (const PlayedFrame &frame : frames) {
        at += frame.gapBeforeChars * static_cast<double>(charTime.count());
        for (std::uint8_t byte : frame.bytes) {
            at += static_cast<double>(charTime.count());
            stream.bytes.push_back(byte);
            stream.ends.push_back(Micros(static_cast<std::int64_t>(at)));
        }
        stream.frameEnds.push_back(stream.bytes.size());
    }
    return stream;
}

// An adapter sends a packet when it is full, or when its latency timer runs out first; each
// write then comes up to the jitter later, never before the one ahead of it.
std::vector<Burst> Cut(const Stream &stream, const PlayerOptions &options) {
    std::vector<Burst> bursts;
    // Seeded from the conversation's seed, so a repeated run with the same switches gets the same
    // jitter. The exclusive or gives this generator a seed different from the plan's.
    std::mt19937_64 random(options.plan.seed ^ 0x5DEECE66DULL);
    std::uniform_int_distribution<std::int64_t> jitter(0, options.jitter.count());
    Micros previous{0};
    std::size_t i = 0;
    while (i < stream.bytes.size()) {
        Burst burst{i, i, {}};
        // The latency timer starts when the first byte of the packet is over, not when the
        // previous packet was sent.
        const Micros timer = stream.ends[i] + options.latency;
        // The first byte is taken unconditionally, so each round moves on and ends[burst.last - 1]
        // exists. With 521 us per character, no gaps, a latency of 16 ms and a large burst size,
        // the timer stands at 16521 and 31 bytes fit, the last ending at 16151.
        while (burst.last < stream.bytes.size() && burst.last - burst.first < options.burst &&
               (burst.last == burst.first || stream.ends[burst.last] <= timer))
            ++burst.last;
        // A full packet leaves with its last byte; a short one waits for the timer, 16521 in that
        // example, even when it is the last of the stream.
        const Micros ready =
            burst.last - burst.first == options.burst
                ? stream.ends[burst.last - 1]
                : std::max(stream.ends[burst.last - 1],
                           options.burst == 1 ? stream.ends[burst.last - 1] : timer);
        // The maximum keeps writes in order: if one byte is ready at 521 with 900 of jitter it is
        // due at 1421, and a next one ready at 1042 with 100 of jitter is held until 1421 too.
        burst.due = std::max(previous, ready + Micros(jitter(random)));
        previous = burst.due;
        bursts.push_back(burst);
        i = burst.last;
    }
    return bursts;
}

std::string Hex(const std::vector<std::uint8_t> &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// Owns the master side of the pseudo-terminal; the listener opens the other side by Path.
class Pty {
public:
    Pty() {
        // Non-blocking, so that TakeReceived can return when nothing is there; Write has to cope
        // with a full buffer in return. O_NOCTTY keeps the terminal from becoming the process's
        // controlling one.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
        path_ = ptsname(master_);
        // Raw from the start: a line discipline that echoed would send the player's own bytes
        // back to it before the listener has set the line up.
        const int slave = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
        // Opening and closing the other side once also serves WaitForListener: Linux reports the
        // hang-up on the master only after the other side has been closed, not while it has never
        // been opened.
        termios raw{};
        if (slave < 0 || tcgetattr(slave, &raw) != 0)
            throw std::runtime_error("cannot set up " + path_);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        ::close(slave);
    }
    ~Pty() { ::close(master_); }
    // A copy would close the same descriptor a second time.
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    const std::string &Path() const { return path_; }

    // While no one holds the other side open, the master side reports a hang-up. A bound of
    // zero waits for ever.
    bool WaitForListener(Micros bound) const {
        const auto until = Clock::now() + bound;
        while (bound == Micros(0) || Clock::now() < until) {
            pollfd fd{master_, POLLIN, 0};
            // The poll does not wait, because a standing hang-up would make it return at once
            // anyway; the sleep below sets the pace of the loop.
            if (::poll(&fd, 1, 0) >= 0 && (fd.revents & POLLHUP) == 0)
                return true;
            usleep(2000);
        }
        return false;
    }
    // Bytes the listener sent, read without waiting.
    std::size_t TakeReceived() const {
        std::size_t count = 0;
        std::uint8_t buffer[256];
        for (;;) {
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            // An empty line ends the loop through EAGAIN, and an error does so too. The bytes
            // themselves are dropped, as only their number matters.
            if (got <= 0)
                return count;
            count += static_cast<std::size_t>(got);
        }
    }
    void Write(const std::uint8_t *bytes, std::size_t count) const {
        // A write may take only part of the bytes, so the rest is offered again. A full buffer is
        // retried after a short sleep with no time limit: a listener that stops reading holds the
        // play here.
        while (count > 0) {
            const ssize_t done = ::write(master_, bytes, count);
            if (done < 0 && errno != EAGAIN && errno != EINTR)
                throw std::runtime_error(std::string("write: ") + std::strerror(errno));
            if (done > 0) {
                bytes += done;
                count -= static_cast<std::size_t>(done);
            } else
                usleep(200);
        }
    }

private:
    int master_ = -1;
    std::string path_;
};

// Seconds on the steady clock, not the time of day: good for differences, not for dates.
double Seconds(Clock::time_point at) {
    return std::chrono::duration<double>(at.time_since_epoch()).count();
}

int Play(const PlayerOptions &options, std::ostream &log, const LinkMaker &makeLink) {
    const std::vector<PlayedFrame> frames = PlanConversation(options.plan);
    const std::uint32_t bits = options.BitsPerCharacter();
    // Rounded up, so the play is never faster than the baud rate: 10 bits at 19200 take 520.83 us
    // and become 521.
    const Micros charTime((bits * 1'000'000 + options.baud - 1) / options.baud);
    const Stream stream = Lay(frames, charTime);
    const std::vector<Burst> bursts = Cut(stream, options);
    Pty pty;
    // The link is made before the path is printed, so whoever waits for that line can use either
    // one.
    if (!options.link.empty())
        makeLink(options.link, pty.Path());
    // endl flushes, which a reader at the other end of a pipe needs to get the path while the
    // player is still waiting for it.
    std::cout << pty.Path() << std::endl;
    if (!pty.WaitForListener(options.openWait)) {
        std::cerr << "modbus-slave-sim: nobody opened " << pty.Path() << " within "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(options.openWait).count()
                  << " ms (--listener-wait-ms)\n";
        return 4;
    }
    const auto startDelayEnd = Clock::now() + options.startDelay;
    std::size_t received = 0;
    while (Clock::now() < startDelayEnd) {
        received += pty.TakeReceived();
        usleep(1000);
    }
    // Taken after the start delay, so the delay does not make the first bursts overdue.
    const Clock::time_point start = Clock::now();
    std::size_t frame = 0;
    for (const Burst &burst : bursts) {
        const Clock::time_point due = start + burst.due;
        // Sleeps only until 1.5 ms before the due time, since a sleep can overshoot; the empty
        // loop below spins through the rest. A burst already overdue goes out at once, and as due
        // times are absolute, one delay does not shift the later ones.
        while (Clock::now() + Micros(1500) < due) {
            received += pty.TakeReceived();
            usleep(500);
        }
        while (Clock::now() < due) {
        }
        pty.Write(stream.bytes.data() + burst.first, burst.last - burst.first);
        const double at = Seconds(Clock::now());
        // Logs the frames whose last byte has now been written. A frame may need several bursts
        // and one burst may finish several frames, so the index carries over: with frame ends 8
        // and 15, a burst up to 10 logs only the first.
        for (; frame < frames.size() && stream.frameEnds[frame] <= burst.last; ++frame) {
            const PlayedFrame &played = frames[frame];
            // When the last stop bit would be over on the wire; the log's t minus this is what
            // latency, jitter and the write added.
            const double wireEnd = Seconds(start + stream.ends[stream.frameEnds[frame] - 1]);
            // Noise has no address or function, so both are logged as 0. The int 0 in each choice
            // also makes the byte print as a number, not as a character.
            log << "{\"seq\":" << frame << ",\"t\":" << at << ",\"wire_end\":" << wireEnd
                << ",\"role\":\"" << played.role << "\",\"fault\":\"" << played.fault
                << "\",\"slave\":" << (played.role == "noise" ? 0 : played.bytes[0])
                << ",\"function\":" << (played.role == "noise" ? 0 : played.bytes[1])
                << ",\"gapChars\":" << played.gapBeforeChars << ",\"hex\":\"" << Hex(played.bytes)
                << "\"}\n";
        }
    }
    // Everything is on the line: a test may now stop its listener.
    log << "{\"event\":\"played\",\"frames\":" << frames.size() << "}" << std::endl;
    // Keeps the master side open so the listener can still read the tail, and goes on counting
    // what it sends.
    const auto lingerEnd = Clock::now() + options.linger;
    while (Clock::now() < lingerEnd) {
        received += pty.TakeReceived();
        usleep(1000);
    }
    log << "{\"event\":\"end\",\"frames\":" << frames.size() << ",\"bytes\":" << stream.bytes.size()
        << ",\"bursts\":" << bursts.size() << ",\"received\":" << received << "}\n";
    log.flush();
    if (received > 0) {
        std::cerr << "modbus-slave-sim: received " << received
                  << " bytes from the listener, which must never send\n";
        return 3;
    }
    return 0;
}

} // namespace

// Returns 0 after a play, help or version, 1 for a failure while running, 2 for bad switches, 3
// when the listener sent bytes and 4 when nobody opened the line.
int RunPlayer(const std::vector<std::string> &args, const LinkMaker &makeLink) {
    PlayerOptions options;
    try {
        options = ParsePlayer(args);
    } catch (const std::invalid_argument &error) {
        std::cerr << "modbus-slave-sim: " << error.what() << "\n(--help lists the options)\n";
        return 2;
    }
    if (options.help) {
        std::cout << Usage;
        return 0;
    }
    if (options.version) {
        std::cout << "modbus-slave-sim " << Version << '\n';
        return 0;
    }
    try {
        if (options.logPath.empty())
            return Play(options, std::cerr, makeLink);
        // Opened for appending, so the records of earlier runs stay in the file.
        std::ofstream log(options.logPath, std::ios::app);
        if (!log)
            throw std::runtime_error("cannot write " + options.logPath);
        // Seventeen digits keep a double exact. The default six would turn 123456.789 into 123457
        // and lose the timing.
        log.precision(17);
        return Play(options, log, makeLink);
    } catch (const std::exception &error) {
        std::cerr << "modbus-slave-sim: " << error.what() << '\n';
        return 1;
    }
}

} // namespace sim
