#pragma once
// The slave's end of the line: a new pseudo-terminal, or a given device, in raw mode.

#include "line.h"
#include "sim_options.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>

namespace sim {

class SerialLine : public Line {
public:
    // Opens a new pseudo-terminal, or the device when one is given. Raises std::runtime_error.
    explicit SerialLine(const LineSettings &settings, const std::string &device = {});
    ~SerialLine() override;
    SerialLine(const SerialLine &) = delete;
    SerialLine &operator=(const SerialLine &) = delete;

    // The path the master opens: the pseudo-terminal's slave side, or the device.
    const std::string &Path() const override { return path_; }
    int Fd() const override { return fd_; }

    // Writes the bytes; on a pseudo-terminal with a baud rate, paced at its wire time.
    void Write(std::span<const std::uint8_t> bytes) override;
    // A master's bytes cross a pseudo-terminal all at once, where a UART at the baud rate would
    // take one character time for each. Notes bytes just read, so that a reply can wait until
    // the last of them would have passed the wire. Nothing on an unpaced line or a device.
    void NoteReceived(std::size_t count) override;
    // Sleeps until the bytes noted so far have passed the wire.
    void WaitUntilReceived() const override;
    // With --match-line on a pseudo-terminal: what the master set on its side of the pair,
    // where it differs from the slave's settings. A Linux pty keeps the baud rate, PARODD and
    // CSTOPB but clears PARENB and forces CS8, so parity enable and data bits are not compared.
    std::string MasterMismatch() const override;
    timespec RequestEnd() const override { return receivedDone_; }
    timespec FirstByteWritten() const override { return firstWritten_; }
    // Wire time of one character: start bit, data bits, parity bit, stop bits.
    std::chrono::nanoseconds CharacterTime() const;

private:
    void OpenPseudoTerminal();
    void OpenDevice(const std::string &device);
    void WriteAll(std::span<const std::uint8_t> bytes);

    LineSettings settings_;
    std::string path_;
    int fd_ = -1;
    int heldSlaveFd_ = -1; // keeps the pty alive while the master has its side closed
    bool paced_ = false;
    timespec receivedDone_{}; // when the last byte noted has passed the wire
    timespec firstWritten_{}; // when the first byte of the last Write went out
};

} // namespace sim
