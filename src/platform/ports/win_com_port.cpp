#include "platform/ports/win_com_port.h"

#include "platform/ports/port_open_error.h"
#include "platform/ports/port_survey.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>

#include <windows.h>

namespace {

constexpr DWORD ReadChunk = 256;
// A read waiting for the first byte ends after this long with none, so the reader looks at its
// stop event at least that often even where cancelling does not reach the driver.
constexpr DWORD ReadIdleMs = 200;

QString Tr(const char *text) {
    return QCoreApplication::translate("WinComPort", text);
}

QString SystemText(DWORD error) {
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString words = length > 0 ? QString::fromWCharArray(text, length).trimmed()
                               : QStringLiteral("error %1").arg(error);
    LocalFree(text);
    return words;
}

// The device path CreateFile takes: COM10 and above only under \\.\, the rest either way.
QString DevicePath(const QString &device) {
    return device.startsWith(QStringLiteral("\\\\.\\")) ? device
                                                        : QStringLiteral("\\\\.\\") + device;
}

// Why a COM port would not open, in the words of this system and what to do about it.
QString OpenFailureCause(const QString &device, DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return Tr("%1 is in use by another program (access denied): close that program, or "
                  "choose another port.")
            .arg(device);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return Tr("%1 is not present: nothing is plugged in behind it, or its driver is not "
                  "installed. The Device Manager lists the ports there are under "
                  "\"Ports (COM & LPT)\".")
            .arg(device);
    default:
        return Tr("%1 would not open: %2").arg(device, SystemText(error));
    }
}

BYTE ToParity(ParityCode parity) {
    switch (parity) {
    case ParityCode::Odd:
        return ODDPARITY;
    case ParityCode::Even:
        return EVENPARITY;
    case ParityCode::None:
        break;
    }
    return NOPARITY;
}

} // namespace

WinComPort::WinComPort(QObject *parent) : ComPort(parent) {}

WinComPort::~WinComPort() {
    CloseDevice();
}

void WinComPort::Fail(const QString &what) const {
    throw PortError(what.toStdString());
}

void WinComPort::SetOpen(bool open) {
    if (open == Open())
        return;
    if (open)
        OpenDevice();
    else
        CloseDevice();
}

void WinComPort::OpenDevice() {
    const QString device =
        deviceOverride_.isEmpty() ? QStringLiteral("COM%1").arg(comNumber_) : deviceOverride_;
    HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(DevicePath(device).utf16()),
                                GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        throw PortOpenError(QStringLiteral("%1: %2").arg(device, SystemText(error)),
                            OpenFailureCause(device, error));
    }
    handle_ = handle;
    deviceName_ = device;
    errors_ = {};
    readFailed_ = false;
    try {
        ApplyLineSettings();
        SetModemLine(true, dtr_);
        rtsOnLine_ = false;
        SetModemLine(false, rts_);
        rtsOnLine_ = true;
    } catch (const PortError &) {
        CloseDevice();
        throw;
    }
    PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    reader_ = std::thread([this] { ReadLoop(); });
}

// No flow control and no character handling: MODBUS RTU bytes go through as they are. Reads end
// on their total time alone (see ReadLoop). The documented "return at the first byte" form
// (interval and multiplier MAXDWORD) is not used: wine never completes such an overlapped read,
// and a synchronous one there runs its whole total time before returning what came.
void WinComPort::ApplyLineSettings() {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb))
        Fail(QStringLiteral("%1: %2").arg(deviceName_, SystemText(GetLastError())));
    dcb.BaudRate = static_cast<DWORD>(baud_);
    dcb.ByteSize = static_cast<BYTE>(dataBits_ == 7 ? 7 : 8);
    dcb.Parity = ToParity(parity_);
    dcb.fParity = parity_ != ParityCode::None;
    dcb.StopBits = stopBits_ == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.fDtrControl = dtr_ ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fRtsControl = rts_ ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    if (!SetCommState(handle_, &dcb))
        Fail(QStringLiteral("%1 refuses the line settings (%2 baud, %3 data bits): %4")
                 .arg(deviceName_)
                 .arg(baud_)
                 .arg(dataBits_)
                 .arg(SystemText(GetLastError())));
    COMMTIMEOUTS timeouts{};
    timeouts.ReadTotalTimeoutConstant = ReadIdleMs;
    // A write held up by the driver ends rather than hanging the window.
    timeouts.WriteTotalTimeoutConstant = 2000;
    timeouts.WriteTotalTimeoutMultiplier = 10;
    if (!SetCommTimeouts(handle_, &timeouts))
        Fail(QStringLiteral("%1: %2").arg(deviceName_, SystemText(GetLastError())));
    SetupComm(handle_, 4096, OutSize);
}

void WinComPort::CloseDevice() {
    if (!handle_)
        return;
    if (stopEvent_)
        SetEvent(stopEvent_);
    if (reader_.joinable())
        reader_.join();
    CloseHandle(handle_);
    handle_ = nullptr;
    if (stopEvent_)
        CloseHandle(stopEvent_);
    stopEvent_ = nullptr;
    const std::lock_guard lock(mutex_);
    inbox_.clear();
}

// Bytes the driver holds already, taken without waiting; 0 when none or the port failed.
DWORD WinComPort::BytesInDriver() const {
    COMSTAT status{};
    DWORD flags = 0;
    if (!ClearCommError(handle_, &flags, &status))
        return 0;
    CountErrors(flags);
    return status.cbInQue;
}

// One read pending at all times, waited for together with the stop event; what it brings is put
// in the inbox and announced once on the GUI thread, however many reads came meanwhile. With
// nothing in the driver the read asks for one byte, so it ends as that byte comes in (or at
// ReadIdleMs); then it asks for exactly what the driver holds, which ends at once. A read for
// more bytes than are in would hold the first of a long reply until the rest came.
void WinComPort::ReadLoop() {
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    char buffer[ReadChunk];
    for (;;) {
        const DWORD wanted = std::clamp<DWORD>(BytesInDriver(), 1, ReadChunk);
        ResetEvent(overlapped.hEvent);
        DWORD got = 0;
        bool done = ReadFile(handle_, buffer, wanted, &got, &overlapped);
        if (!done && GetLastError() == ERROR_IO_PENDING) {
            const HANDLE waited[] = {overlapped.hEvent, stopEvent_};
            if (WaitForMultipleObjects(2, waited, FALSE, INFINITE) != WAIT_OBJECT_0) {
                CancelIoEx(handle_, &overlapped);
                GetOverlappedResult(handle_, &overlapped, &got, TRUE);
                break;
            }
            done = GetOverlappedResult(handle_, &overlapped, &got, FALSE);
        }
        // Windows ends a timed-out read with success and no bytes; wine with ERROR_TIMEOUT.
        if (!done && GetLastError() == ERROR_TIMEOUT) {
            done = true;
            got = 0;
        }
        if (!done) {
            readFailed_ = true;
            QMetaObject::invokeMethod(this, &WinComPort::OnReadFailed, Qt::QueuedConnection);
            break;
        }
        if (got == 0) {
            if (WaitForSingleObject(stopEvent_, 0) == WAIT_OBJECT_0)
                break;
            continue;
        }
        bool announce = false;
        {
            const std::lock_guard lock(mutex_);
            inbox_.append(buffer, static_cast<qsizetype>(got));
            announce = !std::exchange(announcePending_, true);
        }
        arrived_.notify_all();
        if (announce)
            QMetaObject::invokeMethod(this, &WinComPort::OnArrived, Qt::QueuedConnection);
    }
    CloseHandle(overlapped.hEvent);
}

void WinComPort::OnArrived() {
    std::uint32_t waiting = 0;
    {
        const std::lock_guard lock(mutex_);
        announcePending_ = false;
        waiting = static_cast<std::uint32_t>(inbox_.size());
    }
    if (waiting == 0)
        return; // a direct wait took them
    AnnounceReceived();
    emit BytesWaiting(this, waiting);
}

// The device went away under the read (an adapter pulled out, the far end of a pty closed):
// what was read before is still taken, then the port closes once.
void WinComPort::OnReadFailed() {
    if (!Open() || !readFailed_)
        return;
    OnArrived();
    CloseDevice();
    emit Vanished();
}

void WinComPort::SetModemLine(bool dtr, bool on) {
    const DWORD function = dtr ? (on ? SETDTR : CLRDTR) : (on ? SETRTS : CLRRTS);
    if (EscapeCommFunction(handle_, function))
        return;
    const DWORD error = GetLastError();
    // A device without modem lines (a virtual port) has nothing to set.
    if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
        error == ERROR_INVALID_PARAMETER)
        return;
    Fail(QStringLiteral("%1: %2 cannot be set: %3")
             .arg(deviceName_, dtr ? u"DTR" : u"RTS", SystemText(error)));
}

void WinComPort::SetDtr(bool on) {
    dtr_ = on;
    if (Open())
        SetModemLine(true, on);
}

// The line keeps what was last put on it while the port is ours: setting it again is skipped,
// as each change on an adapter is a round trip over USB that would hold the frame back.
void WinComPort::SetRts(bool on) {
    const bool onLineAlready = rtsOnLine_ && on == rts_;
    rts_ = on;
    if (!Open() || onLineAlready)
        return;
    rtsOnLine_ = false;
    SetModemLine(false, on);
    rtsOnLine_ = true;
}

bool WinComPort::Cts() const {
    DWORD status = 0;
    return Open() && GetCommModemStatus(handle_, &status) && (status & MS_CTS_ON) != 0;
}

bool WinComPort::UseKernelDirection(bool wanted) {
    converterPath_ = wanted;
    return false;
}

// Every time the driver's status is asked for, its error flags are counted: Windows keeps
// flags since the last call, not counters. The reader thread asks too, hence the lock.
void WinComPort::CountErrors(DWORD flags) const {
    const std::lock_guard lock(errorsMutex_);
    errors_.framing += (flags & CE_FRAME) ? 1u : 0u;
    errors_.parity += (flags & CE_RXPARITY) ? 1u : 0u;
    errors_.overrun += (flags & (CE_OVERRUN | CE_RXOVER)) ? 1u : 0u;
    errors_.breaks += (flags & CE_BREAK) ? 1u : 0u;
}

std::uint32_t WinComPort::BytesUnsent() const {
    COMSTAT status{};
    DWORD flags = 0;
    if (!Open() || !ClearCommError(handle_, &flags, &status))
        return 0;
    CountErrors(flags);
    return status.cbOutQue;
}

std::optional<LineErrorCounts> WinComPort::ErrorCounts() const {
    if (!Open())
        return std::nullopt;
    BytesUnsent();
    const std::lock_guard lock(errorsMutex_);
    return errors_;
}

std::uint16_t WinComPort::QueueRoom() const {
    const std::uint32_t used = BytesUnsent();
    return static_cast<std::uint16_t>(used >= OutSize ? 0 : OutSize - used);
}

// The frame is handed to the driver and the call returns once the driver has taken it: a
// request is a few bytes, and the converter path asks BytesUnsent what is still on its way.
void WinComPort::QueueBytes(QByteArrayView bytes) {
    if (!Open())
        Fail(QStringLiteral("COM%1 is not open").arg(comNumber_));
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD written = 0;
    bool done = WriteFile(handle_, bytes.constData(), static_cast<DWORD>(bytes.size()), &written,
                          &overlapped);
    if (!done && GetLastError() == ERROR_IO_PENDING)
        done = GetOverlappedResult(handle_, &overlapped, &written, TRUE);
    const DWORD error = done ? 0 : GetLastError();
    CloseHandle(overlapped.hEvent);
    if (!done)
        Fail(QStringLiteral("%1: %2").arg(deviceName_, SystemText(error)));
    if (written != static_cast<DWORD>(bytes.size()))
        Fail(QStringLiteral("%1: the write timed out after %2 of %3 bytes")
                 .arg(deviceName_)
                 .arg(written)
                 .arg(bytes.size()));
    AnnounceTransmitted();
}

std::uint8_t WinComPort::TakeByte() {
    std::uint8_t taken = 0;
    TakeBytes({&taken, 1});
    return taken;
}

void WinComPort::TakeBytes(std::span<std::uint8_t> into) {
    const std::lock_guard lock(mutex_);
    if (static_cast<std::size_t>(inbox_.size()) < into.size())
        Fail(QStringLiteral("COM%1: fewer received bytes than announced").arg(comNumber_));
    std::copy_n(inbox_.constData(), into.size(), reinterpret_cast<char *>(into.data()));
    inbox_.remove(0, static_cast<qsizetype>(into.size()));
}

void WinComPort::DiscardInput() {
    if (Open() && !PurgeComm(handle_, PURGE_RXCLEAR))
        Fail(QStringLiteral("%1: %2").arg(deviceName_, SystemText(GetLastError())));
    const std::lock_guard lock(mutex_);
    inbox_.clear();
}

void WinComPort::DiscardOutput() {
    if (Open() && !PurgeComm(handle_, PURGE_TXCLEAR))
        Fail(QStringLiteral("%1: %2").arg(deviceName_, SystemText(GetLastError())));
}

// Bytes already read are the loop's to announce; only what comes during the wait is held for
// the caller.
std::uint32_t WinComPort::HoldInput(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    if (!Open() || !inbox_.isEmpty())
        return 0;
    arrived_.wait_for(lock, bound, [this] { return !inbox_.isEmpty() || !Open(); });
    return static_cast<std::uint32_t>(inbox_.size());
}

void WinComPort::AnnounceWaitingInput() {
    if (Open())
        OnArrived();
}

PortDescription WinComPort::Description() const {
    PortDescription description = deviceOverride_.isEmpty()
                                      ? DescribeComPortNow(comNumber_)
                                      : DescribeDeviceNow(comNumber_, deviceOverride_);
    if (converterPath_)
        description.direction = DirectionControl::SoftwareRts;
    return description;
}
