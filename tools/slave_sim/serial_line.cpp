/*
 * Opens the slave's end of the line and makes a pseudo-terminal behave like a wire with a baud
 * rate. The constructor opens either a new pty or a device and sets paced_ only for a pty with a
 * baud rate. On a paced line, NoteReceived works out when the request would have finished
 * arriving, WaitUntilReceived sleeps until then, and Write sends one byte per character time.
 * These steps share receivedDone_ and firstWritten_, kept on the monotonic clock. On other lines
 * the bytes are written as they come and no waiting is simulated.
 */
#include "serial_line.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace sim {
namespace {

// Reads errno, so call it straight after the failed call, before anything else can overwrite it.
[[noreturn]] void Fail(const std::string &what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

speed_t SpeedFor(std::uint32_t baud) {
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    default:
        return B9600;
    }
}

// Looks a speed up by trying each rate through SpeedFor. A rate added there must join this list
// too, or it is reported as "another".
std::string BaudOf(speed_t speed) {
    for (const std::uint32_t baud :
         {1200U, 2400U, 4800U, 9600U, 19200U, 38400U, 57600U, 115200U, 230400U})
        if (SpeedFor(baud) == speed)
            return std::to_string(baud);
    return "another";
}

// Raw bytes both ways: no echo, no line editing, no translation of CR or NL.
void MakeRaw(int fd, const LineSettings &settings, bool applyLine) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        Fail("tcgetattr");
    cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines and CREAD turns the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    if (applyLine) {
        // The old bits are cleared first, because OR-ing a new character size or parity over them
        // would mix the two settings.
        tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
        tio.c_cflag |= settings.dataBits == 7 ? CS7 : CS8;
        if (settings.parity != 'N')
            tio.c_cflag |= PARENB | (settings.parity == 'O' ? PARODD : 0);
        if (settings.stopBits == 2)
            tio.c_cflag |= CSTOPB;
        // A baud rate of 0 keeps the speed the device already has.
        if (settings.baud != 0) {
            cfsetispeed(&tio, SpeedFor(settings.baud));
            cfsetospeed(&tio, SpeedFor(settings.baud));
        }
    }
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
        Fail("tcsetattr");
}

// The deadline is absolute, so a sleep resumed after a signal does not grow longer.
// clock_nanosleep returns the error number itself and does not set errno.
void SleepUntil(const timespec &deadline) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

// Carries whole seconds out of the nanoseconds: 0.9 s plus 200 ms makes 1100000000 ns, stored as 1
// s and 100000000 ns. The duration must not be negative.
timespec Add(timespec t, std::chrono::nanoseconds d) {
    const auto ns = t.tv_nsec + d.count();
    t.tv_sec += static_cast<time_t>(ns / 1000000000);
    t.tv_nsec = static_cast<long>(ns % 1000000000);
    return t;
}

bool Before(const timespec &a, const timespec &b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

} // namespace

SerialLine::SerialLine(const LineSettings &settings, const std::string &device)
    : settings_(settings) {
    if (device.empty())
        OpenPseudoTerminal();
    else
        OpenDevice(device);
}

SerialLine::~SerialLine() {
    if (heldSlaveFd_ >= 0)
        close(heldSlaveFd_);
    if (fd_ >= 0)
        close(fd_);
}

void SerialLine::OpenPseudoTerminal() {
    fd_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd_ < 0)
        Fail("posix_openpt");
    // The slave side can be opened only after both calls have succeeded.
    if (grantpt(fd_) != 0 || unlockpt(fd_) != 0)
        Fail("grantpt/unlockpt");
    const char *name = ptsname(fd_);
    if (!name)
        Fail("ptsname");
    path_ = name;
    // While no process has the slave side open, reads on the master fail with EIO and
    // the line would look dead; holding one descriptor ourselves keeps it up between the
    // tester's closing and reopening of the port.
    heldSlaveFd_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
    if (heldSlaveFd_ < 0)
        Fail("open " + path_);
    // The line settings are left off: a pty has no wire for them to act on, and Write does the
    // pacing.
    MakeRaw(heldSlaveFd_, settings_, false);
    paced_ = settings_.baud != 0;
}

void SerialLine::OpenDevice(const std::string &device) {
    fd_ = open(device.c_str(), O_RDWR | O_NOCTTY);
    if (fd_ < 0)
        Fail("open " + device);
    path_ = device;
    // A real UART paces the bytes itself once its baud rate is set.
    MakeRaw(fd_, settings_, true);
}

// At 9600 baud with 8 data bits, no parity and 1 stop bit, 10 bits take 1041666 ns, rounded down.
// The product is formed in 64 bits because 10 * 1000000000 overflows an int.
std::chrono::nanoseconds SerialLine::CharacterTime() const {
    if (settings_.baud == 0)
        return std::chrono::nanoseconds{0};
    const int bits =
        1 + settings_.dataBits + (settings_.parity == 'N' ? 0 : 1) + settings_.stopBits;
    return std::chrono::nanoseconds{std::int64_t{bits} * 1000000000 / settings_.baud};
}

void SerialLine::Write(std::span<const std::uint8_t> bytes) {
    if (!paced_) {
        clock_gettime(CLOCK_MONOTONIC, &firstWritten_);
        WriteAll(bytes);
        return;
    }
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    // A character is complete at the receiver once its last stop bit has passed.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Each deadline builds on the one before and not on the current time, so late wake-ups do
        // not add up over a long reply.
        next = Add(next, CharacterTime());
        SleepUntil(next);
        if (i == 0)
            clock_gettime(CLOCK_MONOTONIC, &firstWritten_);
        WriteAll(bytes.subspan(i, 1));
    }
}

// Unpaced, a request is in when it was read.
void SerialLine::NoteReceived(std::size_t count) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (!paced_) {
        receivedDone_ = now;
        return;
    }
    // Bytes still on the wire hold back the ones that came after them.
    timespec done = Before(receivedDone_, now) ? now : receivedDone_;
    // Eight bytes of 1041666 ns each move the end 8333328 ns on, from now or from the end of the
    // bytes before them.
    for (std::size_t i = 0; i < count; ++i)
        done = Add(done, CharacterTime());
    receivedDone_ = done;
}

// A time already past returns at once, so calling this after a slow step costs nothing.
void SerialLine::WaitUntilReceived() const {
    if (paced_)
        SleepUntil(receivedDone_);
}

// Empty text means nothing to report: no comparison asked for, a device instead of a pty,
// unreadable settings, or settings that agree.
std::string SerialLine::MasterMismatch() const {
    if (!settings_.matchMaster || heldSlaveFd_ < 0)
        return {};
    termios master{};
    // Our held descriptor and the master's refer to the same terminal, so its settings show what
    // the master chose.
    if (tcgetattr(heldSlaveFd_, &master) != 0)
        return {};
    const bool odd = (master.c_cflag & PARODD) != 0;
    const bool twoStops = (master.c_cflag & CSTOPB) != 0;
    const bool baudMatches =
        settings_.baud == 0 || cfgetospeed(&master) == SpeedFor(settings_.baud);
    if (baudMatches && odd == (settings_.parity == 'O') && twoStops == (settings_.stopBits == 2))
        return {};
    // Without PARENB, even and no parity look the same here, hence "no odd".
    return BaudOf(cfgetospeed(&master)) + " baud, " + (odd ? "odd" : "no odd") + " parity, " +
           (twoStops ? "2 stop bits" : "1 stop bit");
}

// write may take only part of the bytes, so the loop goes on with the rest, and a call interrupted
// by a signal is repeated.
void SerialLine::WriteAll(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            Fail("write");
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

} // namespace sim
