#include "settings/comm_settings.h"

#include "platform/store/settings_store.h"
#include "settings/field_ranges.h"

#include <QLatin1String>

namespace {
const QString Section = QLatin1String(SettingsSection);

struct WordValue {
    const char *name;
    std::uint16_t TCommSettings::*field;
};

struct RangedWord {
    WordValue value;
    std::int32_t defaultValue, low, high;
};

struct DelayValue {
    const char *name;
    std::int32_t TCommSettings::*field;
    std::int32_t defaultValue, low, high;
};

// In the order Load_baud reads them.
constexpr RangedWord LoadedWords[] = {
    {{"MEDIUM", &TCommSettings::LinkMedium}, 0, 0, 3},
    {{"TYPE", &TCommSettings::LinkType}, 0, 0, 2},
    {{"PORT", &TCommSettings::PortIndex}, 0, 0, 7},
    {{"PARITY", &TCommSettings::ParityIndex}, 0, 0, 2},
    {{"STOPBITS", &TCommSettings::StopBits}, 2, 1, 2},
    {{"DATABITS", &TCommSettings::DataBits}, 8, 7, 8},
    {{"BAUDRATE", &TCommSettings::BaudIndex}, 3, 0, 7},
    {{"ADDRESS", &TCommSettings::SlaveAddress},
     SlaveAddressRange.defaultValue,
     SlaveAddressRange.low,
     SlaveAddressRange.high},
};

// In the order Save_baud writes them.
constexpr WordValue SavedWords[] = {
    {"MEDIUM", &TCommSettings::LinkMedium},  {"TYPE", &TCommSettings::LinkType},
    {"PORT", &TCommSettings::PortIndex},     {"PARITY", &TCommSettings::ParityIndex},
    {"BAUDRATE", &TCommSettings::BaudIndex}, {"ADDRESS", &TCommSettings::SlaveAddress},
    {"STOPBITS", &TCommSettings::StopBits},  {"DATABITS", &TCommSettings::DataBits},
};

constexpr DelayValue ResponseDelayValue{"RESPONSE_DELAY", &TCommSettings::ResponseDelay,
                                        ResponseDelayRange.defaultValue, ResponseDelayRange.low,
                                        ResponseDelayRange.high};
constexpr DelayValue TransmissionDelayValue{
    "TRANSMISSION_DELAY", &TCommSettings::TransmissionDelay, TransmissionDelayRange.defaultValue,
    TransmissionDelayRange.low, TransmissionDelayRange.high};

constexpr const char *EchoBackName = "ECHOBACK";
constexpr const char *UsbName = "USB";

bool InRange(std::int32_t value, std::int32_t low, std::int32_t high) {
    return value >= low && value <= high;
}

// One load or save holds the store open. When a failure passes through, the store is still
// closed, so what was written before it reaches the store, as it would in the registry; the
// first failure goes on to the failure handler, a second one on closing is dropped.
class StoreSession {
public:
    explicit StoreSession(SettingsStore &store) : store_(store) { store_.Open(); }
    ~StoreSession() {
        if (closed_)
            return;
        try {
            store_.Close();
        } catch (...) {
        }
    }
    StoreSession(const StoreSession &) = delete;
    StoreSession &operator=(const StoreSession &) = delete;

    void Close() {
        closed_ = true;
        store_.Close();
    }

private:
    SettingsStore &store_;
    bool closed_ = false;
};

// A delay out of range is reset to its default, which is written back at once.
void LoadDelay(SettingsStore &store, TCommSettings &settings, const DelayValue &delay) {
    const QLatin1String name(delay.name);
    const std::int32_t stored = store.ReadInteger(Section, name, delay.defaultValue);
    if (InRange(stored, delay.low, delay.high)) {
        settings.*delay.field = stored;
        return;
    }
    settings.*delay.field = delay.defaultValue;
    store.WriteInteger(Section, name, delay.defaultValue);
}

// A value out of range leaves the field as it was. One in range is read a second time, and
// that second reading is taken without another test.
void LoadWord(SettingsStore &store, TCommSettings &settings, const RangedWord &word) {
    const QLatin1String name(word.value.name);
    if (!InRange(store.ReadInteger(Section, name, word.defaultValue), word.low, word.high))
        return;
    settings.*word.value.field =
        static_cast<std::uint16_t>(store.ReadInteger(Section, name, word.defaultValue));
}

void SaveDelay(SettingsStore &store, TCommSettings &settings, const DelayValue &delay) {
    std::int32_t &field = settings.*delay.field;
    if (!InRange(field, delay.low, delay.high))
        field = delay.defaultValue;
    store.WriteInteger(Section, QLatin1String(delay.name), field);
}
} // namespace

TCommSettings DefaultCommSettings() {
    TCommSettings settings;
    for (const RangedWord &word : LoadedWords)
        settings.*word.value.field = static_cast<std::uint16_t>(word.defaultValue);
    for (const DelayValue &delay : {ResponseDelayValue, TransmissionDelayValue})
        settings.*delay.field = delay.defaultValue;
    return settings;
}

void Load_baud(SettingsStore &store, TCommSettings &settings) {
    StoreSession session(store);
    LoadDelay(store, settings, ResponseDelayValue);
    LoadDelay(store, settings, TransmissionDelayValue);
    for (const RangedWord &word : LoadedWords)
        LoadWord(store, settings, word);
    settings.EchoBack = store.ReadBoolean(Section, QLatin1String(EchoBackName), false);
    settings.UsbConverter = store.ReadBoolean(Section, QLatin1String(UsbName), false);
    session.Close();
}

void Save_baud(SettingsStore &store, TCommSettings &settings) {
    StoreSession session(store);
    for (const WordValue &word : SavedWords)
        store.WriteInteger(Section, QLatin1String(word.name), settings.*word.field);
    store.WriteBoolean(Section, QLatin1String(EchoBackName), settings.EchoBack);
    store.WriteBoolean(Section, QLatin1String(UsbName), settings.UsbConverter);
    SaveDelay(store, settings, ResponseDelayValue);
    SaveDelay(store, settings, TransmissionDelayValue);
    session.Close();
}
