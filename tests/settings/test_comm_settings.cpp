// Loading and saving the communication settings: against a recording store for the order of
// reads and writes, and against the real store on a hand-written settings file for what a
// technician's file loads as.

#include "platform/store/registry_store.h"
#include "platform/store/settings_store.h"
#include "platform/store/store_error.h"
#include "settings/comm_settings.h"
#include "settings/conversions.h"
#include "settings_file.h"

#include <QMap>
#include <QStringList>
#include <QTest>
#include <memory>

namespace {
// Holds texts and logs every operation as "open", "close", "read ITEM" or "write ITEM=text".
// Reads follow the store's rules. Listing several texts for one item answers successive reads
// with them in turn (the last one stays).
class RecordingStore : public SettingsStore {
public:
    // Keyed by item name alone, which is enough because RequireSetupSection admits a single
    // section. Reading can shorten a list, so a test that reads twice may find fewer texts than it
    // put in.
    QMap<QString, QStringList> texts;
    QStringList log;
    int failAtWrite = 0; // raise StoreError at this write (1 = first), 0: never
    // Goes up on Open and down on Close, so 0 after a call means that the two were paired.
    int openCount = 0;

    void Open() override {
        ++openCount;
        log << QStringLiteral("open");
    }
    void Close() override {
        --openCount;
        log << QStringLiteral("close");
    }
    std::int32_t ReadInteger(const QString &section, const QString &item,
                             std::int32_t defaultValue) override {
        // An absent item and a text that is no integer both end in the default: "3" gives 3, "abc"
        // gives defaultValue. The caller cannot tell the two cases apart.
        const std::optional<QString> text = Read(section, item);
        return text ? StrictToInt(*text).value_or(defaultValue) : defaultValue;
    }
    void WriteInteger(const QString &section, const QString &item, std::int32_t value) override {
        Write(section, item, QString::number(value));
    }
    bool ReadBoolean(const QString &section, const QString &item, bool defaultValue) override {
        const std::optional<QString> text = Read(section, item);
        // Only the first character counts, so "10" is true and "yes" is false; the default is used
        // just for an absent item.
        return text ? text->startsWith(u'1') : defaultValue;
    }
    void WriteBoolean(const QString &section, const QString &item, bool value) override {
        Write(section, item, value ? QStringLiteral("1") : QStringLiteral("0"));
    }

    // Filters by substring, and the trailing blank belongs to the pattern. The result keeps the
    // order of the log, so tests can address a write by its position.
    QStringList Writes() const { return log.filter(QStringLiteral("write ")); }

private:
    std::optional<QString> Read(const QString &section, const QString &item) {
        RequireSetupSection(section, item);
        log << QStringLiteral("read ") + item;
        // A mutable iterator is needed because takeFirst below changes the stored list. The read
        // is already logged at this point, so reads of absent items show up in the log too.
        auto found = texts.find(item);
        if (found == texts.end() || found->isEmpty())
            return std::nullopt;
        // With {"1", "9"} the first read removes and returns "1"; the list is then down to one
        // text, and each later read returns "9" without removing it.
        return found->size() > 1 ? found->takeFirst() : found->first();
    }
    void Write(const QString &section, const QString &item, const QString &text) {
        RequireSetupSection(section, item);
        // Logged before the failure check, so a failing write is counted and visible in the log
        // although its text is never stored. The check below relies on this: Writes() already
        // includes the current write.
        log << QStringLiteral("write %1=%2").arg(item, text);
        if (failAtWrite > 0 && Writes().size() == failAtWrite)
            throw StoreError("disk full");
        // Replaces the whole list, so successive readings still queued for this item are dropped
        // and the next read returns the text just written.
        texts[item] = QStringList{text};
    }
    // Throws logic_error rather than StoreError, so a wrong section cannot pass for the store
    // failure that failedSaveStillClosesAndRaises expects.
    static void RequireSetupSection(const QString &section, const QString &item) {
        if (section != QLatin1String("SETUP"))
            throw std::logic_error(
                qPrintable(QStringLiteral("section %1 for %2").arg(section, item)));
    }
};

// What loading gives when nothing is stored. The five fields set here are those with a nonzero
// default; the other numbers are 0 and both flags false, as the texts in
// saveWritesTwelveValuesInOrder show.
TCommSettings FirstRunRecord() {
    TCommSettings record;
    record.SlaveAddress = 1;
    record.BaudIndex = 3;
    record.StopBits = 2;
    record.DataBits = 8;
    record.ResponseDelay = 10;
    return record;
}

// Compares field by field, so a field added to the record has to be added here as well, or the
// tests that compare whole records would not notice a difference in it.
bool operator==(const TCommSettings &a, const TCommSettings &b) {
    return a.SlaveAddress == b.SlaveAddress && a.ParityIndex == b.ParityIndex &&
           a.BaudIndex == b.BaudIndex && a.PortIndex == b.PortIndex && a.StopBits == b.StopBits &&
           a.DataBits == b.DataBits && a.EchoBack == b.EchoBack &&
           a.UsbConverter == b.UsbConverter && a.LinkType == b.LinkType &&
           a.LinkMedium == b.LinkMedium && a.ResponseDelay == b.ResponseDelay &&
           a.TransmissionDelay == b.TransmissionDelay;
}

// The eight word settings appear twice because one reading is tested for range and a second one is
// stored. The delays and the two flags are read once. Since the log is compared whole, any write
// during a first load would break the match.
const QStringList FirstRunReads = {
    "open",          "read RESPONSE_DELAY", "read TRANSMISSION_DELAY",
    "read MEDIUM",   "read MEDIUM",         "read TYPE",
    "read TYPE",     "read PORT",           "read PORT",
    "read PARITY",   "read PARITY",         "read STOPBITS",
    "read STOPBITS", "read DATABITS",       "read DATABITS",
    "read BAUDRATE", "read BAUDRATE",       "read ADDRESS",
    "read ADDRESS",  "read ECHOBACK",       "read USB",
    "close"};
} // namespace

// Each test starts with a zeroed settings_ and a new configuration home. The recording store shows
// the order and number of operations, which a file cannot; the real store shows what ends up in
// the file and what is taken from it.
class TestCommSettings : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // Against the recording store.
    void firstRunLoadReadsInOrderAndWritesNothing();
    void outOfRangeWordIsReadOnce();
    void secondReadingIsTaken();
    void delayWriteBackHappensWhileOpen();
    void saveWritesTwelveValuesInOrder();
    void saveResetsDelays_data();
    void saveResetsDelays();
    void failedSaveStillClosesAndRaises();

    // Against the settings file.
    void firstRunCreatesEmptyKey();
    void loadDelays_data();
    void loadDelays();
    void loadWords_data();
    void loadWords();
    void loadBooleans_data();
    void loadBooleans();
    void firstRunRecordSaves();
    void saveThenLoadGivesSameRecord();

private:
    // The record the loads fill and the saves write.
    TCommSettings settings_;
    std::unique_ptr<TemporaryConfigHome> home_;
};

// Qt Test calls this before each test function and again before each data row, so no row sees the
// record or the settings file of the row before.
void TestCommSettings::init() {
    settings_ = TCommSettings{}; // zero, as a fresh session's record starts
    home_ = std::make_unique<TemporaryConfigHome>();
    QVERIFY(home_->IsValid());
}

// Dropping the home here means the old one is gone before init() makes the next; assigning over it
// in init() would construct the new one while the old one still existed.
void TestCommSettings::cleanup() {
    home_.reset();
}

void TestCommSettings::firstRunLoadReadsInOrderAndWritesNothing() {
    RecordingStore store;
    Load_baud(store, settings_);
    QCOMPARE(store.log, FirstRunReads);
    QVERIFY(settings_ == FirstRunRecord());
}

void TestCommSettings::outOfRangeWordIsReadOnce() {
    RecordingStore store;
    // 3 fails the range test on the first reading, so the second reading never happens and
    // StopBits stays at the 0 set by init(), not at its default 2.
    store.texts[QStringLiteral("STOPBITS")] = {QStringLiteral("3")};
    Load_baud(store, settings_);
    QCOMPARE(store.log.count(QStringLiteral("read STOPBITS")), 1);
    // Nothing is stored for DATABITS, so its first reading yields the default 8, which is in range
    // and leads to the usual second reading.
    QCOMPARE(store.log.count(QStringLiteral("read DATABITS")), 2);
    QCOMPARE(settings_.StopBits, std::uint16_t{0});
}

void TestCommSettings::secondReadingIsTaken() {
    // The first reading passes the range test; the second one is stored without a test.
    RecordingStore store;
    store.texts[QStringLiteral("TYPE")] = {QStringLiteral("1"), QStringLiteral("9")};
    Load_baud(store, settings_);
    QCOMPARE(settings_.LinkType, std::uint16_t{9});
}

void TestCommSettings::delayWriteBackHappensWhileOpen() {
    RecordingStore store;
    // Both texts are integers just outside what loading accepts: 3 is under the lower limit of 5,
    // and 101 is over the upper limit of 100.
    store.texts[QStringLiteral("RESPONSE_DELAY")] = {QStringLiteral("3")};
    store.texts[QStringLiteral("TRANSMISSION_DELAY")] = {QStringLiteral("101")};
    Load_baud(store, settings_);
    // Each correction is written directly after its own read and before the next item is read, so
    // the write falls between open and close.
    const QStringList expectedStart = {"open", "read RESPONSE_DELAY", "write RESPONSE_DELAY=10",
                                       "read TRANSMISSION_DELAY", "write TRANSMISSION_DELAY=0"};
    QCOMPARE(store.log.mid(0, expectedStart.size()), expectedStart);
    // The two delays account for both writes; the word settings and flags cause none while
    // loading.
    QCOMPARE(store.Writes().size(), 2);
    QCOMPARE(store.log.last(), QStringLiteral("close"));
    QCOMPARE(settings_.ResponseDelay, 10);
    QCOMPARE(settings_.TransmissionDelay, 0);
}

void TestCommSettings::saveWritesTwelveValuesInOrder() {
    settings_ = FirstRunRecord();
    RecordingStore store;
    Save_baud(store, settings_);
    // This order differs from the loading order: the delays come last instead of first, and
    // BAUDRATE and ADDRESS precede STOPBITS and DATABITS. Comparing the whole log also shows that
    // saving reads nothing and opens the store once.
    const QStringList expected = {"open",
                                  "write MEDIUM=0",
                                  "write TYPE=0",
                                  "write PORT=0",
                                  "write PARITY=0",
                                  "write BAUDRATE=3",
                                  "write ADDRESS=1",
                                  "write STOPBITS=2",
                                  "write DATABITS=8",
                                  "write ECHOBACK=0",
                                  "write USB=0",
                                  "write RESPONSE_DELAY=10",
                                  "write TRANSMISSION_DELAY=0",
                                  "close"};
    QCOMPARE(store.log, expected);
}

void TestCommSettings::saveResetsDelays_data() {
    QTest::addColumn<int>("responseDelay");
    QTest::addColumn<int>("transmissionDelay");
    QTest::addColumn<int>("savedResponse");
    QTest::addColumn<int>("savedTransmission");
    // The rows sit on both sides of the limits: a response delay is kept from 5 to 2000 and
    // otherwise becomes 10, a transmission delay is kept from 0 to 100 and otherwise becomes 0. So
    // 4 and 150 are saved as 10 and 0.
    QTest::newRow("4 and 150 reset") << 4 << 150 << 10 << 0;
    QTest::newRow("2001 and 101 reset") << 2001 << 101 << 10 << 0;
    QTest::newRow("-1 and -1 reset") << -1 << -1 << 10 << 0;
    QTest::newRow("5 and 0 kept") << 5 << 0 << 5 << 0;
    QTest::newRow("2000 and 100 kept") << 2000 << 100 << 2000 << 100;
}

void TestCommSettings::saveResetsDelays() {
    QFETCH(int, responseDelay);
    QFETCH(int, transmissionDelay);
    QFETCH(int, savedResponse);
    QFETCH(int, savedTransmission);
    settings_ = FirstRunRecord();
    settings_.ResponseDelay = responseDelay;
    settings_.TransmissionDelay = transmissionDelay;
    // Words are saved without a range test, as unsigned 16-bit text.
    settings_.PortIndex = 65535;
    settings_.EchoBack = true;

    RecordingStore store;
    // Saving corrects the delays in the record it is given as well as in the store, which is why
    // the test passes settings_ and looks at it again afterwards.
    Save_baud(store, settings_);
    const QStringList writes = store.Writes();
    QCOMPARE(writes.size(), 12);
    // Read as a signed 16-bit number the same bits would be saved as -1, which loading would then
    // ignore as out of range.
    QVERIFY(writes.contains(QStringLiteral("write PORT=65535")));
    QVERIFY(writes.contains(QStringLiteral("write ECHOBACK=1")));
    // Positions count from 0, so 10 and 11 are the last two of the twelve writes. A change in the
    // saving order would have to be followed here.
    QCOMPARE(writes.at(10), QStringLiteral("write RESPONSE_DELAY=%1").arg(savedResponse));
    QCOMPARE(writes.at(11), QStringLiteral("write TRANSMISSION_DELAY=%1").arg(savedTransmission));
    QCOMPARE(settings_.ResponseDelay, savedResponse); // the record keeps what was saved
    QCOMPARE(settings_.TransmissionDelay, savedTransmission);
}

void TestCommSettings::failedSaveStillClosesAndRaises() {
    settings_ = FirstRunRecord();
    RecordingStore store;
    // The third write is PORT, after MEDIUM and TYPE, so the failure comes in the middle of the
    // save with nine values still to go.
    store.failAtWrite = 3;
    QVERIFY_THROWS_EXCEPTION(StoreError, Save_baud(store, settings_));
    QCOMPARE(store.Writes().size(), 3); // nothing after the failure
    QCOMPARE(store.log.last(), QStringLiteral("close"));
    // Together with the last log entry this shows one close for the one open, although the
    // exception left Save_baud early.
    QCOMPARE(store.openCount, 0);
}

void TestCommSettings::firstRunCreatesEmptyKey() {
    RegistryStore store;
    Load_baud(store, settings_);
    QVERIFY(settings_ == FirstRunRecord());
    // Loading alone has created the file, even though it found no settings and wrote none.
    QVERIFY(QFileInfo::exists(SettingsFilePath()));
    QCOMPARE(QFileInfo(SettingsFilePath()).size(), 0); // nothing written until the first save
}

void TestCommSettings::loadDelays_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("responseDelay");
    QTest::addColumn<int>("transmissionDelay");
    QTest::addColumn<QString>("storedResponse"); // after loading; null: still absent
    QTest::addColumn<QString>("storedTransmission");

    QTest::newRow("response 3 reset to 10, written back")
        << QByteArray("RESPONSE_DELAY=3") << 10 << 0 << "10" << QString();
    QTest::newRow("response 2000 taken")
        << QByteArray("RESPONSE_DELAY=2000") << 2000 << 0 << "2000" << QString();
    QTest::newRow("response 2001 reset to 10, written back")
        << QByteArray("RESPONSE_DELAY=2001") << 10 << 0 << "10" << QString();
    QTest::newRow("response 5 taken")
        << QByteArray("RESPONSE_DELAY=5") << 5 << 0 << "5" << QString();
    // The read already turns "abc" into the default 10, which is in range, so there is nothing to
    // correct and the text stays in the file. A stored 3 is a valid integer out of range and is
    // overwritten with 10.
    QTest::newRow("response letters: default, nothing written")
        << QByteArray("RESPONSE_DELAY=abc") << 10 << 0 << "abc" << QString();
    QTest::newRow("transmission 101 reset to 0, written back")
        << QByteArray("TRANSMISSION_DELAY=101") << 10 << 0 << QString() << "0";
    QTest::newRow("transmission 100 taken")
        << QByteArray("TRANSMISSION_DELAY=100") << 10 << 100 << QString() << "100";
    QTest::newRow("transmission -1 reset to 0, written back")
        << QByteArray("TRANSMISSION_DELAY=-1") << 10 << 0 << QString() << "0";
}

void TestCommSettings::loadDelays() {
    QFETCH(QByteArray, file);
    QFETCH(int, responseDelay);
    QFETCH(int, transmissionDelay);
    QFETCH(QString, storedResponse);
    QFETCH(QString, storedTransmission);
    // Each row supplies one line for the section, so the file reads "[SETUP]", then for example
    // "RESPONSE_DELAY=3".
    QVERIFY(WriteSettingsFile("[SETUP]\n" + file + "\n"));

    RegistryStore store;
    Load_baud(store, settings_);
    QCOMPARE(settings_.ResponseDelay, responseDelay);
    QCOMPARE(settings_.TransmissionDelay, transmissionDelay);
    const QMap<QString, QString> stored = StoredSetup();
    // value() gives a null string for an absent key, which matches the null in the row. QString
    // treats null and empty as equal, so it is the size check below that shows the other delay was
    // not added.
    QCOMPARE(stored.value(QStringLiteral("RESPONSE_DELAY")), storedResponse);
    QCOMPARE(stored.value(QStringLiteral("TRANSMISSION_DELAY")), storedTransmission);
    QCOMPARE(stored.size(), 1); // only the value that was there
}

void TestCommSettings::loadWords_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("slaveAddress");
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("portIndex");
    QTest::addColumn<int>("parityIndex");

    // Out of range: the field keeps the 0 it had before loading, not its default.
    QTest::newRow("STOPBITS 3") << QByteArray("STOPBITS=3") << 0 << 1 << 3 << 8 << 0 << 0;
    QTest::newRow("ADDRESS 255") << QByteArray("ADDRESS=255") << 2 << 0 << 3 << 8 << 0 << 0;
    QTest::newRow("ADDRESS 0") << QByteArray("ADDRESS=0") << 2 << 0 << 3 << 8 << 0 << 0;
    QTest::newRow("BAUDRATE 8") << QByteArray("BAUDRATE=8") << 2 << 1 << 0 << 8 << 0 << 0;
    QTest::newRow("DATABITS 5") << QByteArray("DATABITS=5") << 2 << 1 << 3 << 0 << 0 << 0;
    // The field is unsigned 16-bit, where an unchecked -1 would become 65535; the expected 0 shows
    // that the test is made on the signed number.
    QTest::newRow("PORT -1") << QByteArray("PORT=-1") << 2 << 1 << 3 << 8 << 0 << 0;
    // Not an integer: the default, which is in range.
    QTest::newRow("PARITY letters") << QByteArray("PARITY=odd") << 2 << 1 << 3 << 8 << 0 << 0;
    // Compare with ADDRESS 0 and 255 above: those are integers out of range and leave 0, while a
    // text that is no integer gives the default 1.
    QTest::newRow("ADDRESS letters") << QByteArray("ADDRESS=x") << 2 << 1 << 3 << 8 << 0 << 0;
    // In range: taken.
    QTest::newRow("all at their upper ends")
        << QByteArray("STOPBITS=2\nADDRESS=254\nBAUDRATE=7\nDATABITS=7\nPORT=7\nPARITY=2") << 2
        << 254 << 7 << 7 << 7 << 2;
    QTest::newRow("all at their lower ends")
        << QByteArray("STOPBITS=1\nADDRESS=1\nBAUDRATE=0\nDATABITS=7\nPORT=0\nPARITY=0") << 1 << 1
        << 0 << 7 << 0 << 0;
}

void TestCommSettings::loadWords() {
    QFETCH(QByteArray, file);
    QFETCH(int, stopBits);
    QFETCH(int, slaveAddress);
    QFETCH(int, baudIndex);
    QFETCH(int, dataBits);
    QFETCH(int, portIndex);
    QFETCH(int, parityIndex);
    QVERIFY(WriteSettingsFile("[SETUP]\n" + file + "\n"));
    // Taken before loading so that the whole text can be compared afterwards. Words out of range
    // are skipped in silence, unlike the delays, which are corrected in the file.
    const QByteArray before = SettingsFileText();

    RegistryStore store;
    Load_baud(store, settings_);
    // QCOMPARE wants the same type on both sides, so the 16-bit fields are widened to the int of
    // the data columns.
    QCOMPARE(int(settings_.StopBits), stopBits);
    QCOMPARE(int(settings_.SlaveAddress), slaveAddress);
    QCOMPARE(int(settings_.BaudIndex), baudIndex);
    QCOMPARE(int(settings_.DataBits), dataBits);
    QCOMPARE(int(settings_.PortIndex), portIndex);
    QCOMPARE(int(settings_.ParityIndex), parityIndex);
    QCOMPARE(SettingsFileText(), before); // ignored values are not written back
}

void TestCommSettings::loadBooleans_data() {
    QTest::addColumn<QByteArray>("echoBack");
    QTest::addColumn<bool>("expected");
    QTest::newRow("1") << QByteArray("1") << true;
    // Shows that the first character decides, not the number or the whole text.
    QTest::newRow("10") << QByteArray("10") << true;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("yes") << QByteArray("yes") << false;
    QTest::newRow("empty") << QByteArray("") << false;
}

void TestCommSettings::loadBooleans() {
    QFETCH(QByteArray, echoBack);
    QFETCH(bool, expected);
    // Both flags get the same text, so each row checks that ECHOBACK and USB follow one rule.
    QVERIFY(WriteSettingsFile("[SETUP]\nECHOBACK=" + echoBack + "\nUSB=" + echoBack + "\n"));
    RegistryStore store;
    Load_baud(store, settings_);
    QCOMPARE(settings_.EchoBack, expected);
    QCOMPARE(settings_.UsbConverter, expected);
}

void TestCommSettings::firstRunRecordSaves() {
    RegistryStore store;
    Load_baud(store, settings_);
    // Here the defaults reach the file: a load by itself leaves it empty, and the save then writes
    // all twelve values, including those nobody changed.
    Save_baud(store, settings_);
    const QMap<QString, QString> expected = {{"MEDIUM", "0"},
                                             {"TYPE", "0"},
                                             {"PORT", "0"},
                                             {"PARITY", "0"},
                                             {"ECHOBACK", "0"},
                                             {"USB", "0"},
                                             {"BAUDRATE", "3"},
                                             {"ADDRESS", "1"},
                                             {"STOPBITS", "2"},
                                             {"DATABITS", "8"},
                                             {"RESPONSE_DELAY", "10"},
                                             {"TRANSMISSION_DELAY", "0"}};
    // A map has no record of the writing order, which saveWritesTwelveValuesInOrder checks; this
    // comparison covers names and texts, and that no further item is present.
    QCOMPARE(StoredSetup(), expected);
}

void TestCommSettings::saveThenLoadGivesSameRecord() {
    TCommSettings saved;
    // Every value chosen here differs from both zero and the first-run default, so a field that
    // was not saved or not loaded cannot match by chance. They also have to be in range, since
    // saving does not test words but loading does: an address of 255 would come back as 0.
    saved.SlaveAddress = 254;
    saved.ParityIndex = 2;
    saved.BaudIndex = 7;
    saved.PortIndex = 5;
    saved.StopBits = 1;
    saved.DataBits = 7;
    saved.EchoBack = true;
    saved.UsbConverter = true;
    saved.LinkType = 2;
    saved.LinkMedium = 3;
    saved.ResponseDelay = 2000;
    saved.TransmissionDelay = 100;
    settings_ = saved;
    RegistryStore store;
    Save_baud(store, settings_);

    // Without this reset a field that loading skipped would still hold its saved value and the
    // comparison would pass. The same store object is then opened a second time.
    settings_ = TCommSettings{};
    Load_baud(store, settings_);
    QVERIFY(settings_ == saved);
}

QTEST_GUILESS_MAIN(TestCommSettings)
#include "test_comm_settings.moc"
