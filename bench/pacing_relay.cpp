// pacing-relay: puts the wire time of the request on a pseudo-terminal line.
//
// The simulated slave paces its replies at a baud rate, but a request written by the master
// reaches it at once over a pty. The relay sits in between: it opens a new pty for the master,
// prints its path, and passes every byte from the master to the slave's line one character
// time after the previous one (10 bits a byte, 8N1), as a UART at that baud rate would; the
// slave's bytes go back to the master as they come. Like the simulated slave it prints the
// path of its pty first and may link it. Plain POSIX; ends on SIGTERM or SIGINT.
//
//   pacing-relay --baud 19200 --target /dev/pts/5 [--link /tmp/com1]

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

struct Options {
    long baud = 0;
    std::string target;
    std::string link;
};

bool Parse(int argc, char **argv, Options &options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--baud")
            options.baud = std::strtol(argv[i + 1], nullptr, 10);
        else if (name == "--target")
            options.target = argv[i + 1];
        else if (name == "--link")
            options.link = argv[i + 1];
        else
            return false;
    }
    return options.baud > 0 && !options.target.empty();
}

bool MakeRaw(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

std::int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

void WriteAll(int fd, const std::uint8_t *bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (written < 0)
            return;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

// A byte on its way to the slave and the moment its stop bit has passed.
struct InFlight {
    std::uint8_t byte;
    std::int64_t doneNs;
};

class Relay {
public:
    Relay(int masterSide, int slaveLine, long baud)
        : masterSide_(masterSide), slaveLine_(slaveLine), characterNs_(10000000000LL / baud) {}

    int Run() {
        while (!stopRequested) {
            pollfd watch[2] = {{masterSide_, POLLIN, 0}, {slaveLine_, POLLIN, 0}};
            const int ready = ppoll(watch, 2, Timeout(), nullptr);
            if (ready < 0 && errno != EINTR)
                return 1;
            if (ready > 0 && !Forward(watch))
                return 1;
            DeliverDue();
        }
        return 0;
    }

private:
    // Until the next byte is due, or indefinitely when none is on its way.
    const timespec *Timeout() {
        if (inFlight_.empty())
            return nullptr;
        const std::int64_t wait = std::max<std::int64_t>(inFlight_.front().doneNs - NowNs(), 0);
        timeout_ = {static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
        return &timeout_;
    }

    bool Forward(const pollfd (&watch)[2]) {
        std::uint8_t buffer[4096];
        if (watch[0].revents & POLLIN) {
            const ssize_t got = read(masterSide_, buffer, sizeof buffer);
            const std::int64_t now = NowNs();
            for (ssize_t i = 0; i < got; ++i) {
                lineFreeNs_ = std::max(lineFreeNs_, now) + characterNs_;
                inFlight_.push_back({buffer[i], lineFreeNs_});
            }
        }
        if (watch[1].revents & POLLIN) {
            const ssize_t got = read(slaveLine_, buffer, sizeof buffer);
            if (got > 0)
                WriteAll(masterSide_, buffer, static_cast<std::size_t>(got));
        }
        // The slave's line closing means the slave has gone: nothing left to relay.
        return !(watch[1].revents & (POLLHUP | POLLERR));
    }

    void DeliverDue() {
        std::uint8_t due[4096];
        std::size_t count = 0;
        const std::int64_t now = NowNs();
        while (!inFlight_.empty() && inFlight_.front().doneNs <= now && count < sizeof due) {
            due[count++] = inFlight_.front().byte;
            inFlight_.pop_front();
        }
        WriteAll(slaveLine_, due, count);
    }

    int masterSide_;
    int slaveLine_;
    std::int64_t characterNs_;
    std::int64_t lineFreeNs_ = 0;
    std::deque<InFlight> inFlight_;
    timespec timeout_{};
};

// A new pty for the master; its slave side is held open here, so the line stays up while the
// master closes and reopens the port.
int OpenMasterSide(std::string &path, int &heldSlave) {
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0)
        return -1;
    path = ptsname(fd);
    heldSlave = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (heldSlave < 0 || !MakeRaw(heldSlave))
        return -1;
    return fd;
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: pacing-relay --baud B --target DEVICE [--link PATH]\n");
        return 2;
    }
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);
    const int slaveLine = open(options.target.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    std::string path;
    int heldSlave = -1;
    const int masterSide = OpenMasterSide(path, heldSlave);
    if (slaveLine < 0 || !MakeRaw(slaveLine) || masterSide < 0) {
        std::fprintf(stderr, "pacing-relay: %s\n", std::strerror(errno));
        return 1;
    }
    if (!options.link.empty()) {
        unlink(options.link.c_str());
        if (symlink(path.c_str(), options.link.c_str()) != 0)
            return 1;
    }
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    const int status = Relay(masterSide, slaveLine, options.baud).Run();
    if (!options.link.empty())
        unlink(options.link.c_str());
    return status;
}
