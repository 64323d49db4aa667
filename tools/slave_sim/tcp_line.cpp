/*
 * Carries the slave's bytes over a TCP connection on the loopback address, in place of a serial
 * line. The constructor only opens the listening socket and works out the path; a master is
 * accepted later, in AwaitPeer(), so the path is known before anyone connects. The connected
 * socket is the shared state: -1 means no master, which SlaveSession::Run() sees through Fd() and
 * answers by waiting for the next one. The listening socket stays open from one master to the
 * next.
 */
#include "tcp_line.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {
namespace {

// Reads errno, so it must be called straight after the call that failed, before another library
// call can overwrite the value.
[[noreturn]] void Fail(const std::string &what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

TcpLine::TcpLine(std::uint16_t port) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0)
        Fail("socket");
    // Lets a restarted simulator bind the same port while connections of the previous run still
    // linger in TIME_WAIT; otherwise bind could fail with "Address already in use".
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        Fail("bind 127.0.0.1:" + std::to_string(port));
    // The system completes a connection before accept() takes it, so a second master can connect
    // and wait in this short queue while the first is being served.
    if (listen(listener_, 1) != 0)
        Fail("listen");
    socklen_t length = sizeof address;
    if (getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        Fail("getsockname");
    path_ = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

TcpLine::~TcpLine() {
    HangUp();
    if (listener_ >= 0)
        close(listener_);
}

// send() may take only part of the data, so the loop goes on with the rest: if 5 of 8 bytes are
// taken, the next round sends the last 3. With no master connected, the loop does not run and the
// bytes are dropped.
void TcpLine::Write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty() && client_ >= 0) {
        // Without MSG_NOSIGNAL, writing to a connection the master has closed would raise SIGPIPE,
        // which by default ends the process.
        const ssize_t written = send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        // The socket is left open here; the session's own read then meets the end or the error,
        // and moves on to the next master.
        if (written < 0)
            return;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

// Closes the current connection first, so at most one is open, then blocks until a master
// connects. False means that accepting failed for good, on which SlaveSession::Run() returns 1.
bool TcpLine::AwaitPeer() {
    HangUp();
    for (;;) {
        client_ = accept(listener_, nullptr, nullptr);
        if (client_ >= 0)
            break;
        // A signal, or a master that gave up before it was accepted, says nothing about the
        // listening socket, so both just lead to another try.
        if (errno != EINTR && errno != ECONNABORTED)
            return false;
    }
    // Turns off Nagle's algorithm, which could hold back a small write until earlier data is
    // acknowledged and so merge the pieces of a reply sent with --chunks or blur their timing.
    const int on = 1;
    setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return true;
}

// Resetting the descriptor to -1 makes a repeated call harmless, as when a --hang-up-mid-reply
// fault has closed the connection and AwaitPeer() calls this again. It also keeps a number the
// system may reuse from being closed twice.
void TcpLine::HangUp() {
    if (client_ < 0)
        return;
    close(client_);
    client_ = -1;
}

} // namespace sim
