// Fuzzes the loading of the settings file: arbitrary bytes as SETTINGS.ini, read through the
// store as the window and the command line read it. Whatever the file holds, reading its values
// never changes the file and gives the same twice, a [PORTS] value reads as an entry, and the
// loaded communication settings are within their ranges. (Loading writes a delay out of range
// back as its default, so the load itself is not held to leaving the file alone.) The file lives
// in a temporary folder made for the run, never in the user's configuration.

#include "fuzz_input.h"
#include "platform/ports/port_entry.h"
#include "platform/store/registry_store.h"
#include "platform/store/store_error.h"
#include "settings/comm_settings.h"
#include "settings/field_ranges.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

namespace {

const QString KeyName = QStringLiteral("SOFTWARE\\FUZZ\\SETTINGS");

QByteArray Contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

const char *const Names[] = {
    "MEDIUM",   "TYPE",    "PORT",           "PARITY",   "STOPBITS",           "DATABITS",
    "BAUDRATE", "ADDRESS", "RESPONSE_DELAY", "ECHOBACK", "TRANSMISSION_DELAY", "USB"};

// Every value the programs read, as integer, boolean and text; empty when the store refused.
QStringList ReadAll() {
    QStringList values;
    RegistryStore store;
    store.SetKeyName(KeyName);
    try {
        store.Open();
        for (const char *name : Names) {
            const QString item = QLatin1String(name);
            values << QString::number(store.ReadInteger(QStringLiteral("SETUP"), item, -7))
                   << QString::number(store.ReadBoolean(QStringLiteral("SETUP"), item, true))
                   << store.ReadText(QStringLiteral("SETUP"), item);
        }
        for (int n = 1; n <= 8; ++n)
            values << store.ReadText(QStringLiteral("PORTS"), QStringLiteral("COM%1").arg(n));
        store.Close();
    } catch (const StoreError &error) {
        FuzzCheck(error.what()[0] != '\0', "a refusal names its cause");
        values.clear();
    }
    return values;
}

std::optional<TCommSettings> Load() {
    RegistryStore store;
    store.SetKeyName(KeyName);
    try {
        TCommSettings settings = DefaultCommSettings();
        Load_baud(store, settings);
        return settings;
    } catch (const StoreError &error) {
        FuzzCheck(error.what()[0] != '\0', "a refusal names its cause");
    }
    return std::nullopt;
}

bool Same(const TCommSettings &a, const TCommSettings &b) {
    return a.SlaveAddress == b.SlaveAddress && a.ParityIndex == b.ParityIndex &&
           a.BaudIndex == b.BaudIndex && a.PortIndex == b.PortIndex && a.StopBits == b.StopBits &&
           a.DataBits == b.DataBits && a.EchoBack == b.EchoBack &&
           a.UsbConverter == b.UsbConverter && a.LinkType == b.LinkType &&
           a.LinkMedium == b.LinkMedium && a.ResponseDelay == b.ResponseDelay &&
           a.TransmissionDelay == b.TransmissionDelay;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    static QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzInput input(data, size);
    const QByteArray bytes = input.Rest();
    const QString path = RegistryStore::IniPathFor(KeyName);
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile file(path);
        FuzzCheck(file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                      file.write(bytes) == bytes.size(),
                  "the settings file is written for the run");
    }
    const QStringList first = ReadAll();
    FuzzCheck(Contents(path) == bytes, "reading leaves the file as it was");
    FuzzCheck(ReadAll() == first, "reading twice gives the same");
    for (const QString &value : first.mid(first.size() - 8)) {
        const PortEntry entry = ParsePortEntry(value);
        FuzzCheck(entry.kind != PortEntry::Kind::Malformed || !entry.problem.isEmpty(),
                  "a [PORTS] value reads as an entry");
    }
    if (const std::optional<TCommSettings> loaded = Load()) {
        const TCommSettings &s = *loaded;
        FuzzCheck(SlaveAddressRange.Contains(s.SlaveAddress), "slave address");
        FuzzCheck(ResponseDelayRange.Contains(s.ResponseDelay), "response delay");
        FuzzCheck(TransmissionDelayRange.Contains(s.TransmissionDelay), "transmission delay");
        FuzzCheck(s.ParityIndex <= 2 && s.BaudIndex <= 7 && s.PortIndex <= 7, "indexes");
        FuzzCheck(s.StopBits >= 1 && s.StopBits <= 2, "stop bits");
        FuzzCheck(s.DataBits >= 7 && s.DataBits <= 8, "data bits");
        FuzzCheck(s.LinkType <= 2 && s.LinkMedium <= 3, "link type and medium");
        // What the load wrote back loads again as it is.
        const std::optional<TCommSettings> again = Load();
        FuzzCheck(again && Same(s, *again), "loading again gives the same");
    }
    return 0;
}
