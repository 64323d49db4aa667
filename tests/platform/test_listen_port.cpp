// The listen-only port on a pseudo-terminal: every byte the peer writes is heard with the
// moment of its read, the device is open read-only, and the peer hears nothing back.

#include "platform/ports/com_port.h"
#include "platform/ports/listen_port.h"
#include "pty_pair.h"

#include <QTest>
#include <poll.h>
#include <unistd.h>

class TestListenPort : public QObject {
    Q_OBJECT
private slots:
    void hearsEveryReadAndSendsNothing();
    void missingDeviceRaises();
};

void TestListenPort::hearsEveryReadAndSendsNothing() {
    PtyPair pty;
    QVERIFY(pty.IsOpen());
    ListenPort port;
    QByteArray heard;
    std::vector<std::chrono::microseconds> times;
    // One piece may arrive in several reads, so the sink appends the bytes and notes a time for
    // each call.
    port.SetSink([&](std::span<const std::uint8_t> bytes, std::chrono::microseconds at) {
        heard.append(reinterpret_cast<const char *>(bytes.data()),
                     static_cast<qsizetype>(bytes.size()));
        times.push_back(at);
    });
    port.Open(pty.SlavePath(), LineSettings{19200, ParityCode::Even, 8, 1});
    QVERIFY(port.ReadOnly());
    const QByteArray pieces[] = {QByteArray::fromHex("0103000000"), QByteArray::fromHex("02C40B"),
                                 QByteArray(200, '\x55')};
    QByteArray played;
    for (const QByteArray &piece : pieces) {
        QCOMPARE(::write(pty.Master(), piece.constData(), static_cast<std::size_t>(piece.size())),
                 static_cast<ssize_t>(piece.size()));
        played += piece;
        // Runs the event loop until the whole piece is heard. Writing the next one earlier could
        // merge two pieces into one read and leave fewer than three times.
        QTRY_COMPARE(heard, played);
        QTest::qWait(20);
    }
    QVERIFY(times.size() >= 3);
    QVERIFY(std::is_sorted(times.begin(), times.end()));
    // Two pauses of 20 ms lie between the first and the last piece, 40 ms in all; 35 leaves room
    // for coarse timers.
    QVERIFY(times.back() - times.front() >= std::chrono::milliseconds(35));
    // A result of 0 means 100 ms passed with nothing to read. This comes before Close, since
    // closing the slave end can itself wake the poll with a hang-up.
    pollfd peer{pty.Master(), POLLIN, 0};
    QCOMPARE(::poll(&peer, 1, 100), 0);
    port.Close();
    QVERIFY(!port.IsOpen());
}

void TestListenPort::missingDeviceRaises() {
    ListenPort port;
    QVERIFY_THROWS_EXCEPTION(PortError, port.Open(QStringLiteral("/dev/ttyNoSuchDevice9"), {}));
    // A failed open must leave the port closed, not half open.
    QVERIFY(!port.IsOpen());
}

QTEST_GUILESS_MAIN(TestListenPort)
#include "test_listen_port.moc"
