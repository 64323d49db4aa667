/*
 * Carries the port's bytes over a QTcpSocket, with a connect that blocks and a close that is
 * queued when the far end drops. connected_ is set after a successful connect and tells a drop
 * from a failed attempt or a wanted close; dropping_ marks a queued close, so that several socket
 * signals lead to one Vanished(). Input is announced with BytesWaiting and then fetched by
 * TakeByte or TakeBytes.
 */
#include "platform/ports/tcp_com_port.h"

#include "platform/ports/port_open_error.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/ioctl.h>
#endif

#include <QCoreApplication>
#include <QMetaObject>
#include <QTcpSocket>
#include <algorithm>

namespace {

QString Tr(const char *text) {
    return QCoreApplication::translate("TcpComPort", text);
}

} // namespace

// A delay of 500 ms gives 3000 ms, one of 5000 ms stays 5000 ms.
std::chrono::milliseconds ConnectBound(std::chrono::milliseconds responseDelay) {
    return std::max(responseDelay, MinimumConnectWait);
}

QString ConnectFailureText(QAbstractSocket::SocketError error, const QString &host,
                           std::uint16_t port, std::chrono::milliseconds bound,
                           const QString &systemText) {
    const QString server = QStringLiteral("%1:%2").arg(host).arg(port);
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return Tr("Connection refused by %1: the host answers, but nothing listens on port %2. "
                  "Check the device server's TCP port and that no other master holds its "
                  "only connection.")
            .arg(server)
            .arg(port);
    case QAbstractSocket::HostNotFoundError:
        return Tr("Host %1 not found: check the name in [PORTS], or use its IP address.").arg(host);
    case QAbstractSocket::SocketTimeoutError:
        return Tr("No answer from %1 within %2 ms: check that the device server is on, its "
                  "address, and the network between.")
            .arg(server)
            .arg(bound.count());
    case QAbstractSocket::NetworkError:
        return Tr("%1 cannot be reached (%2): check the network and the address.")
            .arg(server, systemText);
    default:
        break;
    }
    return QStringLiteral("%1: %2").arg(server, systemText);
}

// A lost connection can raise both disconnected and errorOccurred; OnDropped takes both and acts
// on the first.
TcpComPort::TcpComPort(QObject *parent) : ComPort(parent), socket_(new QTcpSocket(this)) {
    connect(socket_, &QTcpSocket::readyRead, this, &TcpComPort::OnReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, &TcpComPort::OnDropped);
    connect(socket_, &QTcpSocket::errorOccurred, this, &TcpComPort::OnDropped);
}

// Takes effect at the next connect; a connection already up stays with the old server.
void TcpComPort::SetServer(const QString &host, std::uint16_t port) {
    host_ = host;
    port_ = port;
}

bool TcpComPort::Open() const {
    return socket_->state() == QAbstractSocket::ConnectedState;
}

void TcpComPort::SetOpen(bool open) {
    if (open == Open())
        return;
    // Both flags are cleared before the socket is touched: abort() can emit disconnected at once,
    // and OnDropped must not take a wanted close for a loss. Clearing dropping_ also disarms a
    // CloseDropped still in the event queue.
    dropping_ = false;
    connected_ = false;
    if (open)
        Connect();
    else
        socket_->abort();
}

// Connecting blocks, as opening a serial device does, but never longer than the bound.
void TcpComPort::Connect() {
    // Clears away what is left of an earlier connection, as connectToHost needs an unconnected
    // socket.
    socket_->abort();
    const std::chrono::milliseconds bound = ConnectBound(responseDelay_);
    socket_->connectToHost(host_, port_);
    if (socket_->waitForConnected(static_cast<int>(bound.count()))) {
        // A frame goes out at once, not held back to be joined with the next.
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        connected_ = true;
        return;
    }
    // Error and text are read before abort(), so the exception describes the failed attempt.
    const QAbstractSocket::SocketError error = socket_->error();
    const QString systemText = socket_->errorString();
    socket_->abort();
    throw PortOpenError(QStringLiteral("tcp://%1:%2: %3").arg(host_).arg(port_).arg(systemText),
                        ConnectFailureText(error, host_, port_, bound, systemText));
}

// Counts what QTcpSocket still buffers; bytes the kernel has taken over no longer show here, even
// if they are not yet delivered.
std::uint32_t TcpComPort::BytesUnsent() const {
    return Open() ? static_cast<std::uint32_t>(socket_->bytesToWrite()) : 0;
}

std::uint16_t TcpComPort::QueueRoom() const {
    const std::uint32_t used = BytesUnsent();
    // With 100 bytes unsent the room is 3996. The comparison keeps the unsigned subtraction from
    // wrapping when more than OutSize is buffered.
    return static_cast<std::uint16_t>(used >= OutSize ? 0 : OutSize - used);
}

void TcpComPort::QueueBytes(QByteArrayView bytes) {
    if (!Open())
        throw PortError(QStringLiteral("COM%1 is not connected").arg(comNumber_).toStdString());
    if (socket_->write(bytes.data(), bytes.size()) != bytes.size())
        throw PortError(socket_->errorString().toStdString());
    // Hands the bytes to the kernel now instead of when control returns to the event loop.
    socket_->flush();
    AnnounceTransmitted();
}

std::uint8_t TcpComPort::TakeByte() {
    char taken = 0;
    if (!socket_->getChar(&taken))
        throw PortError(
            QStringLiteral("COM%1: no received byte to take").arg(comNumber_).toStdString());
    return static_cast<std::uint8_t>(taken);
}

// Ask for no more than was announced: on a shortfall the bytes that were there have already left
// the socket when the exception is thrown.
void TcpComPort::TakeBytes(std::span<std::uint8_t> into) {
    const auto wanted = static_cast<qint64>(into.size());
    if (socket_->read(reinterpret_cast<char *>(into.data()), wanted) != wanted)
        throw PortError(QStringLiteral("COM%1: fewer received bytes than announced")
                            .arg(comNumber_)
                            .toStdString());
}

void TcpComPort::DiscardInput() {
    socket_->readAll();
}

PortDescription TcpComPort::Description() const {
    PortDescription description;
    description.comNumber = comNumber_;
    description.transport = PortTransport::Tcp;
    description.source = MappingSource::PortsEntry;
    description.host = host_;
    description.tcpPort = port_;
    return description;
}

// A wait for readyRead that finds nothing would count as a timed-out socket: the socket is asked
// to read only when the kernel holds bytes for it.
void TcpComPort::AnnounceWaitingInput() {
    if (!connected_)
        return;
    // Bytes the socket has already buffered raise no new readyRead, so they are announced
    // directly. Those still in the kernel are read by waitForReadyRead, whose readyRead signal
    // leads to OnReadyRead.
    if (socket_->bytesAvailable() > 0)
        OnReadyRead();
#ifdef _WIN32
    u_long pending = 0;
    if (::ioctlsocket(static_cast<SOCKET>(socket_->socketDescriptor()), FIONREAD, &pending) == 0 &&
        pending > 0)
#else
    int pending = 0;
    if (::ioctl(static_cast<int>(socket_->socketDescriptor()), FIONREAD, &pending) == 0 &&
        pending > 0)
#endif
        socket_->waitForReadyRead(0);
}

void TcpComPort::OnReadyRead() {
    AnnounceReceived();
    // The count is everything untaken, not just the new part: 3 bytes left over and 5 new ones
    // announce 8.
    emit BytesWaiting(this, static_cast<std::uint32_t>(socket_->bytesAvailable()));
}

// The server or the network ended the connection: what it sent before is taken first, then the
// port closes once, queued, as it would for a vanished device.
void TcpComPort::OnDropped() {
    if (dropping_ || !connected_)
        return;
    dropping_ = true;
    // Queued, so that the socket's signal handling is finished before abort() runs on it.
    QMetaObject::invokeMethod(this, &TcpComPort::CloseDropped, Qt::QueuedConnection);
}

void TcpComPort::CloseDropped() {
    // SetOpen got in between and cleared the flag; closing now would cut the new connection.
    if (!dropping_)
        return;
    dropping_ = false;
    // Cleared before abort(), whose disconnected signal would otherwise queue a second close.
    connected_ = false;
    if (socket_->bytesAvailable() > 0)
        OnReadyRead();
    socket_->abort();
    // Raised last, with the socket already closed, so a receiver sees Open() as false and can
    // connect again.
    emit Vanished();
}
