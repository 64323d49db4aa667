#pragma once
// The communication settings record, loaded once at the first showing of the tester window
// and saved by the Close command. Each engine session keeps its own.

#include <cstdint>

class SettingsStore;

struct TCommSettings {
    std::uint16_t SlaveAddress = 0;     // 1..254
    std::uint16_t ParityIndex = 0;      // 0 none, 1 odd, 2 even
    std::uint16_t BaudIndex = 0;        // 0..7 into 1200 .. 115200
    std::uint16_t PortIndex = 0;        // 0..7, COM1 .. COM8
    std::uint16_t StopBits = 0;         // 1..2
    std::uint16_t DataBits = 0;         // 7..8
    bool EchoBack = false;              // echo-back suppression chosen
    bool UsbConverter = false;          // an additional converter in use
    std::uint16_t LinkType = 0;         // 0 RS232, 1 RS422, 2 RS485
    std::uint16_t LinkMedium = 0;       // 0 direct, 1 modem, 2 radio, 3 TCP/IP
    std::int32_t ResponseDelay = 0;     // ms, 5..2000
    std::int32_t TransmissionDelay = 0; // ms, 0..100
};

inline constexpr const char *SettingsSection = "SETUP";

// What a store without any value loads: the defaults of the one table of stored values. The
// command line and the tests start from it too.
TCommSettings DefaultCommSettings();

void Load_baud(SettingsStore &store, TCommSettings &settings);
void Save_baud(SettingsStore &store, TCommSettings &settings);
