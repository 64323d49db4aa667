// The settings as Windows keeps them, read back with the registry's own API rather than through
// the store: the key under HKEY_CURRENT_USER, the subkey SETUP, twelve REG_SZ values with the
// names of the table, integers as decimal text, booleans as "1" and "0". The record goes to a
// key of the test's own beside the real one, which it removes again: the user's settings are
// never read or written.

#include "platform/store/registry_store.h"
#include "settings/comm_settings.h"

#include <QCoreApplication>
#include <QMap>
#include <QTest>
#include <windows.h>

namespace {

// The defaults stand for a value that is not there: looking up a missing name in a const QMap
// yields this REG_NONE record, which then fails a check for REG_SZ.
struct StoredValue {
    DWORD type = REG_NONE;
    QString text;
};

// Every value of HKEY_CURRENT_USER\<key>\SETUP, by name.
QMap<QString, StoredValue> ValuesOf(const QString &key) {
    // A key that does not open gives an empty map, so a test sees missing values rather than a
    // separate error.
    QMap<QString, StoredValue> values;
    HKEY setup = nullptr;
    const QString path = key + QStringLiteral("\\SETUP");
    if (RegOpenKeyExW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t *>(path.utf16()), 0,
                      KEY_READ, &setup) != ERROR_SUCCESS)
        return values;
    // The index runs up from 0 until RegEnumValueW returns anything but success, normally because
    // no entry is left.
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        // Both sizes go in as capacities and come back as lengths, so they must be set afresh on
        // each round. The name is counted in characters, the data in bytes.
        DWORD nameLength = 256;
        BYTE data[1024];
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        if (RegEnumValueW(setup, index, name, &nameLength, nullptr, &type, data, &dataSize) !=
            ERROR_SUCCESS)
            break;
        StoredValue value;
        value.type = type;
        // dataSize normally includes the terminator: "17" comes as 6 bytes, so 3 characters, and
        // section cuts at the first NUL to leave "17". A value of another type keeps an empty
        // text.
        if (type == REG_SZ)
            value.text = QString::fromWCharArray(reinterpret_cast<const wchar_t *>(data),
                                                 static_cast<qsizetype>(dataSize / 2))
                             .section(QChar(0), 0, 0);
        values.insert(QString::fromWCharArray(name, static_cast<qsizetype>(nameLength)), value);
    }
    RegCloseKey(setup);
    return values;
}

void DeleteKey(const QString &key) {
    // The tree goes first because RegDeleteKeyW refuses a key that still has subkeys. Both results
    // are ignored, since a key that is already gone is the state wanted.
    RegDeleteTreeW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t *>(key.utf16()));
    RegDeleteKeyW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t *>(key.utf16()));
}

// Some HKEY_CURRENT_USER\... value as text, or empty.
void WriteRaw(const QString &key, const QString &name, const QString &text) {
    const QString path = key + QStringLiteral("\\SETUP");
    // RegSetKeyValueW creates the subkey when it is missing, as it is after init. The size is in
    // bytes and counts the terminator: "300" gives (3 + 1) * 2 = 8.
    RegSetKeyValueW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t *>(path.utf16()),
                    reinterpret_cast<const wchar_t *>(name.utf16()), REG_SZ, text.utf16(),
                    static_cast<DWORD>((text.size() + 1) * 2));
}

} // namespace

class TestRegistryLayout : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init and cleanup around each test function and each data row, so no row sees
    // another's values. The process id keeps simultaneous runs apart, and deleting first clears
    // what an aborted run with the same id left.
    void init() {
        key_ = QStringLiteral("SOFTWARE\\QUILLONEX\\TARNOVY\\TEST-%1")
                   .arg(QCoreApplication::applicationPid());
        DeleteKey(key_);
    }
    void cleanup() { DeleteKey(key_); }

    // Pins both constants to literals, because the other tests set a key name of their own and
    // would not notice a changed default.
    void theKeyIsTheTables() {
        QCOMPARE(QString::fromLatin1(RegistryStore::DefaultKeyName),
                 QStringLiteral("SOFTWARE\\QUILLONEX\\TARNOVY\\SETTINGS"));
        QCOMPARE(QString::fromLatin1(SettingsSection), QStringLiteral("SETUP"));
    }

    void savedRecordIsTwelveTextValues() {
        TCommSettings settings = DefaultCommSettings();
        settings.SlaveAddress = 17;
        settings.ParityIndex = 2;
        settings.BaudIndex = 5;
        settings.PortIndex = 6;
        settings.StopBits = 1;
        settings.DataBits = 7;
        // The two booleans differ so that both stored texts, "1" and "0", are checked.
        settings.EchoBack = true;
        settings.UsbConverter = false;
        settings.LinkType = 2;
        settings.LinkMedium = 3;
        settings.ResponseDelay = 250;
        settings.TransmissionDelay = 40;
        RegistryStore store;
        store.SetKeyName(key_);
        Save_baud(store, settings);

        // The store is still alive here, so the values must be in the registry once Save_baud
        // returns, not only after the store is destroyed.
        const QMap<QString, StoredValue> values = ValuesOf(key_);
        const QMap<QString, QString> expected{
            {QStringLiteral("RESPONSE_DELAY"), QStringLiteral("250")},
            {QStringLiteral("TRANSMISSION_DELAY"), QStringLiteral("40")},
            {QStringLiteral("MEDIUM"), QStringLiteral("3")},
            {QStringLiteral("TYPE"), QStringLiteral("2")},
            {QStringLiteral("PORT"), QStringLiteral("6")},
            {QStringLiteral("PARITY"), QStringLiteral("2")},
            {QStringLiteral("STOPBITS"), QStringLiteral("1")},
            {QStringLiteral("DATABITS"), QStringLiteral("7")},
            {QStringLiteral("BAUDRATE"), QStringLiteral("5")},
            {QStringLiteral("ADDRESS"), QStringLiteral("17")},
            {QStringLiteral("ECHOBACK"), QStringLiteral("1")},
            {QStringLiteral("USB"), QStringLiteral("0")},
        };
        // QMap keeps its keys sorted, so a missing, extra or misspelt name fails here whatever
        // order the registry lists them in.
        QCOMPARE(values.keys(), expected.keys());
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            QVERIFY2(values[it.key()].type == REG_SZ, qPrintable(it.key()));
            QCOMPARE(values[it.key()].text, it.value());
        }
    }

    // Values written by hand in the registry are read by the table's rules: out of range keeps
    // the default or is written back, text that is no integer gives the default.
    void handWrittenValuesLoad_data() {
        // Each row writes one value and leaves the others absent, so the column it does not
        // concern shows a default: 10 for the delay, 1 for the address.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("responseDelay");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("storedAfter");
        QTest::newRow("delay in range") << "RESPONSE_DELAY"
                                        << "300" << 300 << 1 << "300";
        QTest::newRow("delay out of range") << "RESPONSE_DELAY"
                                            << "4" << 10 << 1 << "10";
        QTest::newRow("delay not a number") << "RESPONSE_DELAY"
                                            << "abc" << 10 << 1 << "abc";
        QTest::newRow("address") << "ADDRESS"
                                 << "254" << 10 << 254 << "254";
        // A leading zero does not mean octal: "012" loads as 12, not 10, and the accepted text is
        // not rewritten as "12".
        QTest::newRow("address leading zero") << "ADDRESS"
                                              << "012" << 10 << 12 << "012";
    }
    void handWrittenValuesLoad() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(int, responseDelay);
        QFETCH(int, address);
        QFETCH(QString, storedAfter);
        WriteRaw(key_, name, text);
        RegistryStore store;
        store.SetKeyName(key_);
        TCommSettings settings;
        Load_baud(store, settings);
        QCOMPARE(settings.ResponseDelay, responseDelay);
        QCOMPARE(int(settings.SlaveAddress), address);
        // Read after Load_baud, so that a corrected value written back by the load is seen.
        QCOMPARE(ValuesOf(key_).value(name).text, storedAfter);
    }

private:
    QString key_;
};

QTEST_GUILESS_MAIN(TestRegistryLayout)
#include "test_registry_layout.moc"
