// The settings store on its INI file: where the file lives, the read rules for integers and
// booleans on hand-written texts, the text it writes, counted opens, and failures of a store that
// cannot be created, read or written.

#include "platform/ports/port_names.h"
#include "platform/ports/port_open_error.h"
#include "platform/ports/port_survey.h"
#include "platform/store/registry_store.h"
#include "platform/store/store_error.h"
#include "settings/comm_settings.h"
#include "settings_file.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <limits>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// Section and key used by the cases that need one arbitrary value. The hand-written texts spell
// them out again as "[SETUP]\nVALUE=", so a change here must be made there too, or the reads would
// find only defaults.
const QString Setup = QStringLiteral("SETUP");
const QString Item = QStringLiteral("VALUE");
} // namespace

// Qt Test runs the private slots in declaration order, with init() before and cleanup() after
// every data row, so no row sees a file left by another. A slot ending in _data supplies the rows
// for the slot of the same name without that ending. Most cases drive a RegistryStore directly and
// then compare the bytes on disk; unwritableStore() runs a separate program instead.
class TestRegistryStore : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void iniPathFollowsKeyName_data();
    void iniPathFollowsKeyName();
    void firstOpenCreatesEmptyFile();
    void readInteger_data();
    void readInteger();
    void readBoolean_data();
    void readBoolean();
    void missingSectionGivesDefaults();
    void writesDecimalAndBooleanText();
    void nestedOpensWriteAtLastClose();
    void loneWriteReachesDisk();
    void closeWithoutOpenDoesNothing();
    void otherSectionsSurviveAndReadText();
    void keyNameSelectsFile();
    void unwritableStore_data();
    void unwritableStore();
    void loadAndSaveKeepAHandEditedFile();
    void saveReplacesTheFileWhole();
    void unreadableFile_data();
    void unreadableFile();
    void portLookupCreatesNothing();

private:
    // Held by pointer so that each row can get a new home; the cases take their expected paths
    // from it.
    std::unique_ptr<TemporaryConfigHome> home_;
};

// A failed check here makes Qt Test skip the row, so no test body runs without a valid home.
void TestRegistryStore::init() {
    home_ = std::make_unique<TemporaryConfigHome>();
    QVERIFY(home_->IsValid());
}

// The old home is destroyed here because the assignment in init() would otherwise construct the
// new one before destroying the old.
void TestRegistryStore::cleanup() {
    home_.reset();
}

// Backslashes become folder separators and the last part gets ".ini". A leading SOFTWARE is
// dropped whatever its case, so "software\A\B" gives "A/B.ini", while "VENDOR\APP" keeps both its
// parts.
void TestRegistryStore::iniPathFollowsKeyName_data() {
    QTest::addColumn<QString>("keyName");
    QTest::addColumn<QString>("relativePath");
    QTest::newRow("the tester's key")
        << QString::fromLatin1(RegistryStore::DefaultKeyName) << "QUILLONEX/TARNOVY/SETTINGS.ini";
    QTest::newRow("prefix in any case") << "software\\A\\B"
                                        << "A/B.ini";
    QTest::newRow("no SOFTWARE prefix") << "VENDOR\\APP"
                                        << "VENDOR/APP.ini";
}

void TestRegistryStore::iniPathFollowsKeyName() {
    QFETCH(QString, keyName);
    QFETCH(QString, relativePath);
    QCOMPARE(RegistryStore::IniPathFor(keyName), home_->Path() + u'/' + relativePath);
}

void TestRegistryStore::firstOpenCreatesEmptyFile() {
    // Shows that the file is absent beforehand, so Open() must be what creates it.
    QVERIFY(!QFileInfo::exists(SettingsFilePath()));
    RegistryStore store;
    store.Open();
    QVERIFY(QFileInfo::exists(SettingsFilePath()));
    QCOMPARE(store.ReadInteger(Setup, Item, 7), 7);
    store.Close();
    // The size is still 0 after a read that returned the default 7: defaults are handed to the
    // caller, not stored.
    QCOMPARE(QFileInfo(SettingsFilePath()).size(), 0);
}

// The whole text must be a number that fits in 32 bits, or the default applies. No row stores 77,
// so an expected 77 can only mean the fallback.
void TestRegistryStore::readInteger_data() {
    QTest::addColumn<QByteArray>("stored"); // the value as it stands in the file
    QTest::addColumn<int>("expected");      // with default 77
    QTest::newRow("10") << QByteArray("10") << 10;
    QTest::newRow("-1") << QByteArray("-1") << -1;
    QTest::newRow("2147483647") << QByteArray("2147483647") << std::numeric_limits<int>::max();
    QTest::newRow("-2147483648") << QByteArray("-2147483648") << std::numeric_limits<int>::min();
    // A leading $ marks hexadecimal: $10 is 1 * 16 + 0 = 16.
    QTest::newRow("hex $10") << QByteArray("$10") << 16;
    // A blank before the digits is accepted, while the one after them in "12 " further down makes
    // the text invalid. The quotes keep the blank as part of the value.
    QTest::newRow("quoted leading blank") << QByteArray("\" 12\"") << 12;
    QTest::newRow("empty") << QByteArray("") << 77;
    QTest::newRow("letters") << QByteArray("abc") << 77;
    QTest::newRow("digits then letters") << QByteArray("12a") << 77;
    QTest::newRow("quoted trailing blank") << QByteArray("\"12 \"") << 77;
    // One more than the largest int: it must give the default and not wrap round to -2147483648.
    QTest::newRow("beyond 32 bits") << QByteArray("2147483648") << 77;
    QTest::newRow("far beyond 32 bits") << QByteArray("99999999999") << 77;
    // In the INI syntax of QSettings an unquoted comma separates list items, whereas the quoted
    // form in the next row is one string. Neither counts as a number.
    QTest::newRow("a list 1,2") << QByteArray("1,2") << 77;
    QTest::newRow("quoted 1,2") << QByteArray("\"1,2\"") << 77;
    QTest::newRow("invalid marker") << QByteArray("@Invalid()") << 77;
    QTest::newRow("byte array read as its text") << QByteArray("@ByteArray(42)") << 42;
}

void TestRegistryStore::readInteger() {
    QFETCH(QByteArray, stored);
    QFETCH(int, expected);
    // The row's bytes go into the file unescaped; for $10 the text is "[SETUP]\nVALUE=$10\n".
    QVERIFY(WriteSettingsFile("[SETUP]\nVALUE=" + stored + "\n"));
    RegistryStore store;
    QCOMPARE(store.ReadInteger(Setup, Item, 77), expected);
    // A missing key in a section that exists must give the default as well.
    QCOMPARE(store.ReadInteger(Setup, QStringLiteral("ABSENT"), 77), 77);
}

// Only the first character counts: 1 means true, anything else false. So "1abc" is true, and
// "true" is false. An expected false cannot come from the default, which is true.
void TestRegistryStore::readBoolean_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("expected"); // with default true: it applies only when missing
    QTest::newRow("1") << QByteArray("1") << true;
    QTest::newRow("10") << QByteArray("10") << true;
    QTest::newRow("1abc") << QByteArray("1abc") << true;
    QTest::newRow("0") << QByteArray("0") << false;
    QTest::newRow("yes") << QByteArray("yes") << false;
    QTest::newRow("true") << QByteArray("true") << false;
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("-1") << QByteArray("-1") << false;
    // Here the leading blank is itself the first character, so the value is false, although
    // ReadInteger() accepts such a blank.
    QTest::newRow("quoted leading blank") << QByteArray("\" 1\"") << false;
    QTest::newRow("a list 1,0 by its first character") << QByteArray("1,0") << true;
    QTest::newRow("a list 0,1 by its first character") << QByteArray("0,1") << false;
    // A key that is present but holds no usable value reads as false, not as the default;
    // ReadInteger() falls back to its default for the same text.
    QTest::newRow("invalid marker") << QByteArray("@Invalid()") << false;
}

void TestRegistryStore::readBoolean() {
    QFETCH(QByteArray, stored);
    QFETCH(bool, expected);
    QVERIFY(WriteSettingsFile("[SETUP]\nVALUE=" + stored + "\n"));
    RegistryStore store;
    QCOMPARE(store.ReadBoolean(Setup, Item, true), expected);
    // Both defaults are tried, so a fixed answer for missing keys would fail one of the two
    // checks.
    QCOMPARE(store.ReadBoolean(Setup, QStringLiteral("ABSENT"), true), true);
    QCOMPARE(store.ReadBoolean(Setup, QStringLiteral("ABSENT"), false), false);
}

void TestRegistryStore::missingSectionGivesDefaults() {
    // The same key stands in another section with 5, so a lookup that ignored the section would
    // return 5 instead of 3.
    QVERIFY(WriteSettingsFile("[OTHER]\nVALUE=5\n"));
    RegistryStore store;
    QCOMPARE(store.ReadInteger(Setup, Item, 3), 3);
    QCOMPARE(store.ReadBoolean(Setup, Item, true), true);
}

void TestRegistryStore::writesDecimalAndBooleanText() {
    RegistryStore store;
    store.Open();
    store.WriteInteger(Setup, QStringLiteral("POSITIVE"), 2000);
    store.WriteInteger(Setup, QStringLiteral("NEGATIVE"), -5);
    // 65535 does not fit a signed 16-bit number; it must be written in full and not as -1.
    store.WriteInteger(Setup, QStringLiteral("WORD"), 65535);
    store.WriteBoolean(Setup, QStringLiteral("ON"), true);
    store.WriteBoolean(Setup, QStringLiteral("OFF"), false);
    store.Close();

    const QByteArray text = SettingsFileText();
    QVERIFY2(text.startsWith("[SETUP]\n"), text.constData());
    // Each line is looked for separately, so the order of the keys is left open. The line end in
    // each pattern makes sure that the value stops there.
    for (const char *line :
         {"POSITIVE=2000\n", "NEGATIVE=-5\n", "WORD=65535\n", "ON=1\n", "OFF=0\n"})
        QVERIFY2(text.contains(line), line);

    // A second store has to take the values from the file. Each default differs from the expected
    // value, so a failed read cannot pass for a good one.
    RegistryStore reader;
    QCOMPARE(reader.ReadInteger(Setup, QStringLiteral("NEGATIVE"), 0), -5);
    QCOMPARE(reader.ReadBoolean(Setup, QStringLiteral("ON"), false), true);
    QCOMPARE(reader.ReadBoolean(Setup, QStringLiteral("OFF"), true), false);
}

// Opens are counted: two opens make 2, the first Close() leaves 1 and the file empty, and the
// second reaches 0 and writes.
void TestRegistryStore::nestedOpensWriteAtLastClose() {
    RegistryStore store;
    store.Open();
    store.Open();
    store.WriteInteger(Setup, Item, 42);
    QCOMPARE(store.ReadInteger(Setup, Item, 0), 42); // cached while open
    store.Close();
    QCOMPARE(SettingsFileText(), QByteArray()); // still open once
    store.Close();
    QVERIFY(SettingsFileText().contains("VALUE=42\n"));
}

void TestRegistryStore::loneWriteReachesDisk() {
    RegistryStore store;
    store.WriteInteger(Setup, Item, 9);
    // The store is still alive here, so the write itself must have saved the value, not the
    // destructor.
    QVERIFY(SettingsFileText().contains("VALUE=9\n"));
}

void TestRegistryStore::closeWithoutOpenDoesNothing() {
    RegistryStore store;
    store.Close();
    store.Open(); // the count did not go below zero: one close ends this open
    store.WriteInteger(Setup, Item, 1);
    store.Close();
    QVERIFY(SettingsFileText().contains("VALUE=1\n"));
}

void TestRegistryStore::otherSectionsSurviveAndReadText() {
    QVERIFY(WriteSettingsFile("[PORTS]\nCOM1=/dev/ttyUSB0\n\n[SETUP]\nADDRESS=5\n"));
    RegistryStore store;
    // Changing one key must leave the other section alone; the last check looks for its COM1 line
    // unchanged in the file.
    store.WriteInteger(Setup, QStringLiteral("ADDRESS"), 6);
    QCOMPARE(store.ReadText(QStringLiteral("PORTS"), QStringLiteral("COM1")),
             QStringLiteral("/dev/ttyUSB0"));
    // ReadText() takes no default: a missing key gives an empty string.
    QCOMPARE(store.ReadText(QStringLiteral("PORTS"), QStringLiteral("COM2")), QString());
    QCOMPARE(store.ReadText(Setup, QStringLiteral("ADDRESS")), QStringLiteral("6"));
    QVERIFY(SettingsFileText().contains("COM1=/dev/ttyUSB0\n"));
}

void TestRegistryStore::keyNameSelectsFile() {
    RegistryStore store;
    QCOMPARE(store.KeyName(), QString::fromLatin1(RegistryStore::DefaultKeyName));
    // The name is changed before the first access, so the write goes to OTHER/KEY.ini alone. The
    // last check also shows that constructing the store and asking for its name create no default
    // file.
    store.SetKeyName(QStringLiteral("SOFTWARE\\OTHER\\KEY"));
    store.WriteBoolean(Setup, Item, true);
    QFile other(home_->Path() + QStringLiteral("/OTHER/KEY.ini"));
    QVERIFY(other.open(QIODevice::ReadOnly));
    QVERIFY(other.readAll().contains("VALUE=1\n"));
    QVERIFY(!QFileInfo::exists(SettingsFilePath()));
}

// Files and folders belong to root while the probe runs as another user, so the last octal digit
// of each mode decides what it may do. A file mode of 0 beside a null text has no effect, because
// no file is made.
void TestRegistryStore::unwritableStore_data() {
    QTest::addColumn<int>("folderMode");      // of the TARNOVY folder
    QTest::addColumn<QByteArray>("fileText"); // null: no file
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("failure"); // empty: succeeds

    const QByteArray valid("[SETUP]\nRESPONSE_DELAY=20\n");
    // Loading this text makes the store write, which is why the load row that uses it fails on a
    // read-only file.
    const QByteArray delayToReset("[SETUP]\nRESPONSE_DELAY=3\n");
    QTest::newRow("save into a writable folder")
        << 0777 << QByteArray() << 0 << "save" << QString();
    // In a 0555 folder the probe can neither create a temporary file nor rename one, so this save
    // can succeed only by writing into the existing file.
    QTest::newRow("save to a writable file in a read-only folder")
        << 0555 << valid << 0666 << "save" << QString();
    QTest::newRow("load of a read-only file that needs no write")
        << 0755 << valid << 0444 << "load" << QString();
    // The folder would allow replacing the file by a rename, yet the save must fail: the file's
    // own read-only mode is respected.
    QTest::newRow("save to a read-only file") << 0777 << valid << 0444 << "save"
                                              << "Unable to write the settings to";
    QTest::newRow("load writing a delay back to a read-only file")
        << 0755 << delayToReset << 0444 << "load"
        << "Unable to write the settings to";
    QTest::newRow("first run in a read-only folder") << 0555 << QByteArray() << 0 << "load"
                                                     << "Unable to create the settings file";
    QTest::newRow("load of an unreadable file") << 0755 << valid << 0 << "load"
                                                << "Unable to read the settings from";
}

void TestRegistryStore::unwritableStore() {
#ifdef Q_OS_UNIX
    // Root passes the permission checks that these rows depend on, and only a privileged process
    // can switch to another user.
    if (geteuid() != 0)
        QSKIP("Only root can run the store as another user; this needs root and setpriv");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        QSKIP("setpriv (util-linux) is not installed");
    QFETCH(int, folderMode);
    QFETCH(QByteArray, fileText);
    QFETCH(int, fileMode);
    QFETCH(QString, operation);
    QFETCH(QString, failure);

    const QString folder = QFileInfo(SettingsFilePath()).absolutePath();
    const QString probe = home_->Path() + QStringLiteral("/store_write_probe");
    QVERIFY(QDir().mkpath(folder));
    // The probe is run from a copy inside the temporary home, whose modes are set below, so it
    // does not depend on the modes of the build folder.
    QVERIFY(QFile::copy(QStringLiteral(STORE_PROBE), probe));
    if (!fileText.isNull()) {
        QVERIFY(WriteSettingsFile(fileText));
        // chmod sets the exact mode; a mode given at creation would be narrowed by the umask.
        QCOMPARE(chmod(QFile::encodeName(SettingsFilePath()), static_cast<mode_t>(fileMode)), 0);
    }
    // The other user needs the execute bit on each folder above the file to reach it, and on the
    // probe to start it.
    for (const QString &path : {home_->Path(), home_->Path() + QStringLiteral("/QUILLONEX"), probe})
        QCOMPARE(chmod(QFile::encodeName(path), 0755), 0);
    QCOMPARE(chmod(QFile::encodeName(folder), static_cast<mode_t>(folderMode)), 0);

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child must find the same settings file as this process, so both variables lead to the
    // temporary home.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_->Path());
    environment.insert(QStringLiteral("HOME"), home_->Path());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(home_->Path());
    // setpriv changes the ids and then becomes the probe, so the exit code read below is the
    // probe's. Clearing the groups keeps root's supplementary groups from granting access that the
    // modes deny.
    process.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups"), probe, operation});
    // Waits at most 30 seconds; the result is also false if the program could not be started.
    QVERIFY(process.waitForFinished(30000));
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);

    if (failure.isEmpty()) {
        QVERIFY2(process.exitCode() == 0, qPrintable(errors));
        // A save must leave twelve entries even in the row whose file began with RESPONSE_DELAY
        // alone.
        if (operation == QStringLiteral("save"))
            QCOMPARE(StoredSetup().size(), 12);
        return;
    }
    // The probe must report a store failure with exit code 2, so a different failing code does not
    // pass.
    QVERIFY2(process.exitCode() == 2, qPrintable(errors));
    QVERIFY2(errors.contains(failure), qPrintable(errors));
    QVERIFY2(errors.contains(SettingsFilePath()), qPrintable(errors)); // names the file
    // This process is root and can read the file back even where its mode is 0. The first-run row
    // has no earlier text to compare with.
    if (!fileText.isNull())
        QCOMPARE(SettingsFileText(), fileText); // nothing half-written
#else
    QSKIP("The unprivileged-user check runs on Unix only");
#endif
}

// Every value as the window would save it, among a technician's comments, a section of his own,
// a stray quote and Windows line ends on one line: a load and a save change no byte.
void TestRegistryStore::loadAndSaveKeepAHandEditedFile() {
    const QByteArray text = "; adapter in cabinet 3, do not move\n"
                            "[PORTS]\n"
                            "COM1=/dev/serial/by-id/usb-FTDI-if00 ; the blue one\n"
                            "\n"
                            "[SETUP]\n"
                            "MEDIUM=0\nTYPE=0\nPORT=0\nPARITY=0 ; none\nBAUDRATE=3\n"
                            "ADDRESS = 5\nSTOPBITS=2\nDATABITS=8\nECHOBACK=0\nUSB=0\r\n"
                            "NOTE=cabinet \"3\n"
                            "RESPONSE_DELAY=20\nTRANSMISSION_DELAY=10\n"
                            "\n"
                            "[NOTES]\n"
                            "checked=2026-12-01\n";
    QVERIFY(WriteSettingsFile(text));
    RegistryStore store;
    TCommSettings settings;
    // A load may write a delay back, so this text holds a RESPONSE_DELAY that needs no such write;
    // otherwise the comparison below would fail.
    Load_baud(store, settings);
    QCOMPARE(settings.SlaveAddress, 5);
    Save_baud(store, settings);
    QCOMPARE(SettingsFileText(), text);

    // Only the two changed values may differ in the file. The blanks around the equals sign in
    // "ADDRESS = 5" must survive, giving "ADDRESS = 17".
    settings.SlaveAddress = 17;
    settings.BaudIndex = 5;
    Save_baud(store, settings);
    QCOMPARE(SettingsFileText(), QByteArray(text)
                                     .replace("ADDRESS = 5\n", "ADDRESS = 17\n")
                                     .replace("BAUDRATE=3\n", "BAUDRATE=5\n"));
    // The comment after the value stays in the file but is not part of what ReadText() returns.
    QCOMPARE(store.ReadText(QStringLiteral("PORTS"), QStringLiteral("COM1")),
             QStringLiteral("/dev/serial/by-id/usb-FTDI-if00"));
}

// A save replaces the file by a renamed temporary one, so a crash never leaves half a file; the
// file keeps its mode, and a link stays a link to the file it led to.
void TestRegistryStore::saveReplacesTheFileWhole() {
#ifdef Q_OS_UNIX
    const QString real = home_->Path() + QStringLiteral("/kept/real.ini");
    QVERIFY(QDir().mkpath(QFileInfo(real).absolutePath()));
    QVERIFY(QDir().mkpath(QFileInfo(SettingsFilePath()).absolutePath()));
    {
        // The block closes the file at its end, so the text is on disk before the store reads it.
        QFile file(real);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("; mine\n[SETUP]\nADDRESS=5\n");
    }
    QCOMPARE(chmod(QFile::encodeName(real), 0640), 0);
    QVERIFY(QFile::link(real, SettingsFilePath()));
    // The word struct is needed because the function stat hides the type of the same name.
    struct stat before {};
    QCOMPARE(stat(QFile::encodeName(real), &before), 0);

    RegistryStore store;
    store.WriteInteger(Setup, QStringLiteral("ADDRESS"), 6);

    // A rename onto the link's own path would have replaced the link by a plain file.
    QVERIFY(QFileInfo(SettingsFilePath()).isSymLink());
    QFile file(real);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("; mine\n[SETUP]\nADDRESS=6\n"));
    struct stat after {};
    QCOMPARE(stat(QFile::encodeName(real), &after), 0);
    // Until the rename the old and the new file exist side by side, so their inode numbers differ.
    // Writing in place would have kept the number.
    QVERIFY(after.st_ino != before.st_ino); // a new file took the old one's name
    // The mask drops the file type bits and keeps the permissions together with the set-id and
    // sticky bits.
    QCOMPARE(after.st_mode & 07777, 0640u);
    // Hidden entries are counted too, so a leftover temporary file with a leading dot would be
    // noticed; the one entry allowed is real.ini.
    QVERIFY(QDir(QFileInfo(real).absolutePath()).entryList(QDir::Files | QDir::Hidden).size() ==
            1); // no temporary file left
#else
    QSKIP("Links and modes are checked on Unix");
#endif
}

void TestRegistryStore::unreadableFile_data() {
    QTest::addColumn<QString>("kind");
    // An empty text is contained in any message, so the two link rows check only the general
    // wording and the path.
    QTest::addColumn<QString>("why"); // what the message says besides the path
    QTest::newRow("a folder") << "folder"
                              << "it is a folder";
    QTest::newRow("a link to itself") << "loop"
                                      << "";
    QTest::newRow("a link that leads nowhere") << "dangling"
                                               << "";
    // Opened, a pipe would wait for a writer for ever; read, /dev/zero and a file of 100 MB
    // take the program's memory.
    QTest::newRow("a named pipe") << "fifo"
                                  << "no regular file";
    QTest::newRow("a link to /dev/zero") << "zero"
                                         << "no regular file";
    QTest::newRow("a file of 100 MB, one line") << "huge"
                                                << "more than a settings file";
}

// A file that is there but cannot be read is never taken for an empty one: not by the window's
// store, not by a port lookup, which would otherwise fall back to the automatic order.
void TestRegistryStore::unreadableFile() {
    QFETCH(QString, kind);
    QFETCH(QString, why);
    const QString path = SettingsFilePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    if (kind == u"folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == u"fifo") {
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == u"zero") {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == u"huge") {
        QFile huge(path);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // The file is lengthened without writing its data, so it takes little disk space but reads
        // as 100,000,000 bytes, with no line end after "COM1=".
        QVERIFY(huge.write("[PORTS]\nCOM1=") > 0 && huge.resize(100'000'000)); // sparse
    } else {
        // The loop points at its own path; the dangling link points at a name ending in ".gone"
        // that is never made.
        QVERIFY(QFile::link(kind == u"loop" ? path : path + QStringLiteral(".gone"), path));
    }

    // Takes the base class so that one check serves StoreError, PortOpenError and, wrapped in a
    // runtime_error, the plain text of a port description.
    const auto says = [&path, &why](const std::exception &error) {
        const QString what = QString::fromLocal8Bit(error.what());
        return what.contains(u"Unable to read the settings from") && what.contains(path) &&
               what.contains(why);
    };
    // The message has to be examined, so the exception is caught by hand. QFAIL records the
    // failure and returns from the test; it throws nothing that the handler could catch.
    try {
        RegistryStore store;
        TCommSettings settings;
        Load_baud(store, settings);
        QFAIL("the window's store read nothing from an unreadable file");
    } catch (const StoreError &error) {
        QVERIFY2(says(error), error.what());
    }
    // The same bad file reaches callers in three forms: ConfiguredPortValue() throws StoreError,
    // PortValueForOpening() throws PortOpenError with a cause naming the port, and
    // DescribeComPortsNow() puts the problem into each description.
    QVERIFY_THROWS_EXCEPTION(StoreError, ConfiguredPortValue(1));
    try {
        PortValueForOpening(1);
        QFAIL("a port was looked up in an unreadable file");
    } catch (const PortOpenError &error) {
        QVERIFY2(says(error) && error.Cause().contains(u"COM1 stays closed"),
                 qPrintable(error.Cause()));
    }
    for (const PortDescription &port : DescribeComPortsNow(2)) // the port list's tooltips
        QVERIFY2(port.transport == PortTransport::Unmapped &&
                     says(std::runtime_error(port.problem.toStdString())),
                 qPrintable(port.problem));
    // Opening a dangling link for writing would create its target, so the target must still be
    // missing after all these attempts.
    QVERIFY(kind != u"dangling" || !QFileInfo::exists(path + QStringLiteral(".gone")));
}

// Looking a port up only reads: no file and no folder appear, an existing file is not touched.
void TestRegistryStore::portLookupCreatesNothing() {
    // A missing file is no error, unlike an unreadable one: the port simply has no configured
    // value.
    QCOMPARE(ConfiguredPortValue(3), QString());
    QVERIFY(QDir(home_->Path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    const QByteArray text = "[PORTS]\nCOM3 = /dev/ttyUSB4 ; spare\n";
    QVERIFY(WriteSettingsFile(text));
    // Port 3 is looked up under the key COM3; the blanks around the equals sign and the trailing
    // comment are not part of the value.
    QCOMPARE(ConfiguredPortValue(3), QStringLiteral("/dev/ttyUSB4"));
    QCOMPARE(SettingsFileText(), text);
    RegistryStore reader(RegistryStore::Access::ReadOnly);
    // A store opened for reading only refuses a write with an exception instead of dropping it
    // silently, and the file stays as it was.
    QVERIFY_THROWS_EXCEPTION(StoreError, reader.WriteInteger(Setup, Item, 1));
    QCOMPARE(SettingsFileText(), text);
}

// Supplies a main() with a QCoreApplication, so the tests need no display. The moc file is
// included after it because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestRegistryStore)
#include "test_registry_store.moc"
