#pragma once
// How long the command line waits before each try to reopen a port that went offline (a TCP
// server that hung up, an adapter pulled out, a pseudo-terminal whose other side closed): the
// first try after 100 ms, each further one after twice the wait before, never more than 2 s
// apart. A server that accepts again at once is back within a tenth of a second; a dead one
// costs a try every two seconds, not a spinning loop.

#include <chrono>

inline constexpr std::chrono::milliseconds FirstReconnectWait{100};
inline constexpr std::chrono::milliseconds LongestReconnectWait{2000};

// The wait before the try that follows failedTries failed ones (0: the first try).
constexpr std::chrono::milliseconds ReconnectWait(int failedTries) {
    std::chrono::milliseconds wait = FirstReconnectWait;
    for (int k = 0; k < failedTries && wait < LongestReconnectWait; ++k)
        wait *= 2;
    return wait < LongestReconnectWait ? wait : LongestReconnectWait;
}
