#include "receive_buffer.h"

TReceiveBuffer ReceiveBuffer;

void ClearReceiveBuffer() {
    ReceiveBuffer.dataArrived = false;
    ReceiveBuffer.count = 0;
    ReceiveBuffer.bytes.fill(0);
}
