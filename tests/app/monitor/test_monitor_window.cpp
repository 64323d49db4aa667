// The Monitor window on a pseudo-terminal of its own: a Clear while listening empties the table
// and the census, and the frame that was half heard when it came is still found whole, at its
// time since the Start.

#include "app/monitor/monitor_model.h"
#include "app/monitor/monitor_window.h"
#include "modbus/frame/modbus_frame.h"

#include <QTest>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

QByteArray Rtu(const char *hex) {
    QByteArray bytes = QByteArray::fromHex(hex);
    const std::uint16_t crc = ModbusCrc16(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                      static_cast<std::size_t>(bytes.size())));
    bytes.append(static_cast<char>(crc >> 8));
    bytes.append(static_cast<char>(crc & 0xFF));
    return bytes;
}

// The far end of the line: what is written here, the window hears.
class Line {
public:
    Line() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            path_ = QString::fromLatin1(ptsname(master_));
    }
    ~Line() {
        if (master_ >= 0)
            ::close(master_);
    }
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;

    const QString &Path() const { return path_; }
    bool Write(const QByteArray &bytes) const {
        return ::write(master_, bytes.constData(), static_cast<std::size_t>(bytes.size())) ==
               bytes.size();
    }

private:
    int master_ = -1;
    QString path_;
};

} // namespace

class TestMonitorWindow : public QObject {
    Q_OBJECT
private slots:
    void clearKeepsAFrameHalfHeard();
};

void TestMonitorWindow::clearKeepsAFrameHalfHeard() {
    Line line;
    QVERIFY(!line.Path().isEmpty());
    MonitorWindow window([&line] { return MonitorLine{line.Path(), LineSettings{}}; });
    QVERIFY2(window.Start(), qPrintable(window.MonitorStatus->text()));
    const QByteArray request = Rtu("010300000002");
    const QByteArray reply = Rtu("0103040001000A");
    QVERIFY(line.Write(Rtu("020300000001")));
    QTest::qWait(150); // no reply from slave 2 yet: it waits
    QVERIFY(line.Write(request.left(4)));
    QTest::qWait(20);
    window.Clear();
    QCOMPARE(window.Model()->rowCount(), 0);
    QCOMPARE(window.MonitorCensus->rowCount(), 0);
    QVERIFY(line.Write(request.mid(4)));
    QTest::qWait(30);
    QVERIFY(line.Write(reply));
    QTest::qWait(100);
    window.Stop();

    const MonitorModel &model = *window.Model();
    QStringList heard;
    for (int row = 0; row < model.rowCount(); ++row)
        heard << model.data(model.index(row, MonitorModel::Direction)).toString() + u' ' +
                     model.data(model.index(row, MonitorModel::Hex)).toString();
    const QString hex = QString::fromLatin1(request.toHex(' ').toUpper());
    QVERIFY2(heard.contains(QStringLiteral("request ") + hex), qPrintable(heard.join(u'\n')));
    QVERIFY2(!heard.join(u'\n').contains(u"noise"), qPrintable(heard.join(u'\n')));
    // The clock runs on from the Start: slave 1's request began some 145 ms after it. (Slave
    // 2's request, still awaiting its reply at the Clear, comes after it too, with no reply.)
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.RecordAt(row).address == 1)
            QVERIFY(model.RecordAt(row).frame.start >= 140ms);
    const BusCensus *census = window.Census();
    QVERIFY(census);
    QCOMPARE(census->Slaves().at(1).replies, std::size_t{1});
    QCOMPARE(window.MonitorCensus->rowCount(), static_cast<int>(census->Slaves().size()));
}

QTEST_MAIN(TestMonitorWindow)
#include "test_monitor_window.moc"
