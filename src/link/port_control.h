#pragma once
// Opening and closing the selected COM port, sending one frame with the transmission delay and
// the RTS handling of the chosen path, and gathering received bytes into ReceiveBuffer.

#include <cstdint>

class ComPort;
class ModbusFrame;

extern bool PortOnline;

inline constexpr const char *PortOpenFailedText = "Unable to open the selected Communication port!";
inline constexpr const char *OfflineText =
    "Communication status: OFFLINE, please select communication setup!";

void OpenPort();
void ClosePort();
bool SendFrame(const ModbusFrame &frame);
void COMM1TriggerAvail(ComPort &CP, std::uint32_t Count);
void USBClick();
// The component has closed the port itself because its device went away: the port is offline.
void COMM1Vanished();
