// The Monitor window on a pseudo-terminal of its own: a Clear while listening empties the table
// and the census, and the frame that was half heard when it came is still found whole, at its
// time since the Start. At the size it opens, the bytes take the frame table's spare width and
// the census shows every column whole; it names the line settings it listens with, and its CSV
// export is written as the Traffic window's is.

#include "app/monitor/monitor_model.h"
#include "app/monitor/monitor_window.h"
#include "modbus/frame/modbus_frame.h"

#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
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
    void columnsAtTheDefaultSize_data();
    void columnsAtTheDefaultSize();
    void showsTheLineSettings();
    void exportIsCsvAsTheTrafficExport();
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

namespace {

// The right edge of the header's last column, in the viewport's coordinates.
int ColumnsEnd(const QHeaderView &header) {
    const int last = header.logicalIndex(header.count() - 1);
    return header.sectionViewportPosition(last) + header.sectionSize(last);
}

} // namespace

void TestMonitorWindow::columnsAtTheDefaultSize_data() {
    QTest::addColumn<int>("widen");
    QTest::newRow("as it opens") << 0;
    QTest::newRow("400 pixels wider") << 400;
}

// The bytes column is the one that grows; the reply time stays as wide as its header and usual
// content. The census fills the width with every column in sight and each header whole.
void TestMonitorWindow::columnsAtTheDefaultSize() {
    QFETCH(int, widen);
    MonitorWindow window([] { return MonitorLine{}; });
    window.resize(window.size() + QSize(widen, 0));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QHeaderView &frames = *window.MonitorFrames->horizontalHeader();
    const int framesWidth = window.MonitorFrames->viewport()->width();
    QVERIFY2(
        std::abs(ColumnsEnd(frames) - framesWidth) <= 1,
        qPrintable(
            QStringLiteral("columns end at %1 of %2").arg(ColumnsEnd(frames)).arg(framesWidth)));
    const int replyWidth = frames.sectionSize(MonitorModel::ReplyTime);
    QVERIFY2(replyWidth <= 2 * frames.sectionSizeHint(MonitorModel::ReplyTime),
             qPrintable(QString::number(replyWidth)));
    for (int column = 0; column < MonitorModel::ColumnCount; ++column)
        if (column != MonitorModel::Hex)
            QVERIFY2(frames.sectionSize(MonitorModel::Hex) > frames.sectionSize(column),
                     qPrintable(QString::number(column)));
    // A 2Bh reply of 17 bytes whole in the bytes column.
    const QString longReply = QStringLiteral("07 2B 0E 01 01 00 00 02 00 03 41 43 4D 01 02 53 37");
    QVERIFY(frames.sectionSize(MonitorModel::Hex) >=
            window.MonitorFrames->fontMetrics().horizontalAdvance(longReply));

    const QHeaderView &census = *window.MonitorCensus->horizontalHeader();
    const int censusWidth = window.MonitorCensus->viewport()->width();
    QVERIFY2(std::abs(ColumnsEnd(census) - censusWidth) <= 1,
             qPrintable(QStringLiteral("census columns end at %1 of %2")
                            .arg(ColumnsEnd(census))
                            .arg(censusWidth)));
    for (int column = 0; column < census.count(); ++column) {
        const QString title = window.MonitorCensus->horizontalHeaderItem(column)->text();
        QVERIFY2(census.sectionSize(column) >= census.fontMetrics().horizontalAdvance(title) + 4,
                 qPrintable(title));
    }
}

void TestMonitorWindow::showsTheLineSettings() {
    Line line;
    QVERIFY(!line.Path().isEmpty());
    MonitorWindow window([&line] {
        return MonitorLine{line.Path(), LineSettings{19200, ParityCode::Even, 8, 1}};
    });
    QVERIFY2(window.Start(), qPrintable(window.MonitorStatus->text()));
    const QString expected = line.Path() + QStringLiteral(" at 19200 8E1");
    QCOMPARE(window.MonitorLineSettings->text(), expected);
    QVERIFY(window.MonitorLineSettings->toolTip().contains(QStringLiteral("parity even")));
    window.Stop();
    // The frames heard stay with the settings they were heard with.
    QCOMPARE(window.MonitorLineSettings->text(), expected);
}

// Lines end in CR LF, a cell with a comma is quoted, and every cell is the one CSV writer's.
void TestMonitorWindow::exportIsCsvAsTheTrafficExport() {
    Line line;
    QVERIFY(!line.Path().isEmpty());
    MonitorWindow window([&line] { return MonitorLine{line.Path(), LineSettings{}}; });
    QVERIFY2(window.Start(), qPrintable(window.MonitorStatus->text()));
    QVERIFY(line.Write(Rtu("010300000002")));
    QTest::qWait(30);
    QVERIFY(line.Write(Rtu("0103040001000A")));
    QTest::qWait(100);
    window.Stop();
    QVERIFY(window.Model()->rowCount() >= 2);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("frames.csv"));
    QVERIFY(window.ExportCsv(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const QList<QByteArray> lines = text.split('\n');
    QCOMPARE(lines.size(), window.Model()->rowCount() + 2); // the header, the rows, nothing after
    QVERIFY(lines.last().isEmpty());
    for (qsizetype index = 0; index + 1 < lines.size(); ++index)
        QVERIFY2(lines[index].endsWith('\r'), lines[index].constData());
    QCOMPARE(lines[0],
             QByteArray("Time (ms),Direction,Slave,Function,Fields,Hex,Cause,Reply (ms)\r"));
    QVERIFY2(text.contains(",\"from 0, count 2\",01 03 00 00 00 02 C4 0B,"), text.constData());
}

QTEST_MAIN(TestMonitorWindow)
#include "test_monitor_window.moc"
