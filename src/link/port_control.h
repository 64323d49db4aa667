#pragma once
// Opening and closing the selected COM port, sending one frame with the transmission delay and
// the RTS handling of the chosen path, and gathering received bytes into ReceiveBuffer.

#include <chrono>
#include <cstdint>
#include <span>

class ComPort;

extern bool PortOnline;

inline constexpr const char *PortOpenFailedText = "Unable to open the selected Communication port!";
inline constexpr const char *OfflineText =
    "Communication status: OFFLINE, please select communication setup!";

void OpenPort();
void ClosePort();
// Sends the bytes of one frame as they stand; false when the port is offline.
bool SendFrame(std::span<const std::uint8_t> frame);
void COMM1TriggerAvail(ComPort &CP, std::uint32_t Count);
// Waits at most bound on the open port alone, without serving the event loop; what comes goes
// to the reception buffer at once, as COMM1TriggerAvail takes what the loop announces. False
// when nothing came, or where only the loop can serve the port.
bool WaitOnPortAlone(std::chrono::milliseconds bound);
void USBClick();
// The component has closed the port itself because its device went away: the port is offline.
void COMM1Vanished();

// Puts the module back to its program-start state: the port counted offline.
void ResetPortControl();
