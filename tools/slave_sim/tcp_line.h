#pragma once
// The slave as a serial device server: listens on 127.0.0.1 only, serves one master connection
// at a time, and takes the next once it ends.

#include "line.h"

#include <cstdint>

namespace sim {

class TcpLine : public Line {
public:
    // Listens on the port (0: one the system picks). Raises std::runtime_error.
    explicit TcpLine(std::uint16_t port);
    ~TcpLine() override;
    TcpLine(const TcpLine &) = delete;
    TcpLine &operator=(const TcpLine &) = delete;

    const std::string &Path() const override { return path_; }
    int Fd() const override { return client_; }
    // A master that has gone loses what was meant for it; that is no failure of the slave.
    void Write(std::span<const std::uint8_t> bytes) override;
    bool AwaitPeer() override;
    void HangUp() override;

private:
    int listener_ = -1;
    int client_ = -1;
    std::string path_;
};

} // namespace sim
