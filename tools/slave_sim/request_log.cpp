/*
 * Formats bytes as hexadecimal text and appends time-stamped lines to a log file or to standard
 * error. The constructor settles the destination, and owned_ records whether the destructor has to
 * close it.
 */
#include "request_log.h"

#include <ctime>
#include <stdexcept>

namespace sim {

std::string Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : bytes) {
        if (!text.empty())
            text += ' ';
        text += Digits[byte >> 4];
        text += Digits[byte & 0x0F];
    }
    return text;
}

RequestLog::RequestLog(const std::string &path) {
    if (path.empty()) {
        file_ = stderr;
        return;
    }
    file_ = std::fopen(path.c_str(), "a");
    if (!file_)
        throw std::runtime_error("cannot open the log " + path);
    // Set only for a file opened here; the destructor must leave stderr open for the rest of the
    // program.
    owned_ = true;
}

RequestLog::~RequestLog() {
    if (owned_)
        std::fclose(file_);
}

void RequestLog::Write(const std::string &event) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Nanoseconds are cut to microseconds, and the six padded digits keep 5 microseconds as
    // .000005.
    std::fprintf(file_, "%lld.%06ld %s\n", static_cast<long long>(now.tv_sec), now.tv_nsec / 1000,
                 event.c_str());
    // Each line is out at once, even if the process is killed later.
    std::fflush(file_);
}

} // namespace sim
