#pragma once
// One line per request: monotonic time stamp in seconds, the bytes received and what was done.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace sim {

std::string Hex(std::span<const std::uint8_t> bytes);

class RequestLog {
public:
    // Standard error when the path is empty. Raises std::runtime_error when it cannot be opened.
    explicit RequestLog(const std::string &path);
    ~RequestLog();
    RequestLog(const RequestLog &) = delete;
    RequestLog &operator=(const RequestLog &) = delete;

    void Write(const std::string &event);

private:
    std::FILE *file_ = nullptr;
    bool owned_ = false;
};

} // namespace sim
