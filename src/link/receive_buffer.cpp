/*
 * Keeps one global reception buffer and empties it.
 */
#include "receive_buffer.h"

#include <algorithm>

TReceiveBuffer ReceiveBuffer;

void ClearReceiveBuffer() {
    ReceiveBuffer.dataArrived = false;
    ReceiveBuffer.count = 0;
    // Must precede the reset of highestWritten, or no byte is zeroed.
    std::fill_n(ReceiveBuffer.bytes.begin() + 1, ReceiveBuffer.highestWritten, std::uint8_t{0});
    ReceiveBuffer.highestWritten = 0;
}
