// The Traffic window over a real record store: rows and filter, statistics, following the
// newest row, the columns read first in sight as the window opens, export (and its failure),
// copy, clear, and the repeat test's controls against a fake runner. On the offscreen platform
// it runs beside two screens, a usual desktop one and a small 800 pixels wide one, to see the
// window open on both.

#include "app/traffic/traffic_model.h"
#include "app/traffic/traffic_window.h"
#include "fake_repeat_runner.h"
#include "modal_box_watcher.h"
#include "modbus/traffic/traffic_csv.h"
#include "modbus/traffic/traffic_store.h"

#include <QClipboard>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

using namespace std::chrono_literals;

namespace {

TrafficRecord Record(int n, TrafficCause cause, std::optional<int> replyUs = {},
                     QString detail = {}) {
    TrafficRecord r;
    r.wallClockMs = QDateTime(QDate(2024, 5, 1), QTime(12, 34, 56, 789)).toMSecsSinceEpoch() + n;
    r.command = QStringLiteral("Read Register (03)");
    r.attempt = static_cast<std::uint16_t>(n);
    r.slave = 1;
    r.comNumber = 1;
    r.function = 3;
    r.request = QByteArray::fromHex("010300000001840A");
    if (replyUs) {
        r.received = QByteArray::fromHex("0103021234B533");
        r.replyTime = TrafficMicros(*replyUs);
    }
    r.cause = cause;
    r.detail = std::move(detail);
    return r;
}

// 2 accepted, 2 without reply, 1 late: 40 % accepted.
void AppendMix(TrafficStore &store) {
    store.Append(Record(1, TrafficCause::Ok, 12'300));
    store.Append(Record(2, TrafficCause::NoReply, {}, QStringLiteral("no byte within 10 ms")));
    store.Append(Record(3, TrafficCause::Ok, 14'000));
    store.Append(Record(4, TrafficCause::NoReply));
    store.Append(Record(5, TrafficCause::LateReply, 250'000, QStringLiteral("after 250 ms")));
}

QString Cell(const TrafficModel &model, int row, int column) {
    return model.index(row, column).data().toString();
}

const char *const UsualScreen = "usual";
const char *const SmallScreen = "small";

// The offscreen platform's screens for this test: a usual desktop screen, the primary one, and
// left of it one as narrow as the platform's own (a small laptop's), which the window's width
// does not fit. The small one's left edge is the desktop's, where the platform keeps a window's
// inside off the edge unless told where its frame goes.
QByteArray ScreensConfiguration() {
    return QByteArrayLiteral(R"({"screens": [
        {"name": "usual", "x": 800, "y": 0, "width": 1920, "height": 1080,
         "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "small", "x": 0, "y": 0, "width": 800, "height": 600,
         "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
}

QScreen *ScreenNamed(const QString &name) {
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

// A window the Traffic window opens from, its centre `corner` of the way from the middle of
// the screen's free area to its edges (-1 left/top, 1 right/bottom), the screen's own still.
void PlaceOpener(QWidget &opener, const QScreen &screen, QPoint corner) {
    opener.resize(400, 300);
    const QRect free = screen.availableGeometry();
    QRect at(QPoint(0, 0), opener.size());
    at.moveCenter(free.center() + QPoint(corner.x() * (free.width() / 2 - 1),
                                         corner.y() * (free.height() / 2 - 1)));
    opener.move(at.topLeft());
}

// A file may grow to `bytes` only, as a full disk would let it: a write beyond fails with
// EFBIG instead of ending the process. Restored at the end of the scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

} // namespace

class TestTrafficWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rowsShowTheRecords();
    void columnsReadFirstInSightAsTheWindowOpens_data();
    void columnsReadFirstInSightAsTheWindowOpens();
    void filterAndStatistics();
    void completedRecordsFollowTheFilter();
    void followsTheNewestUnlessScrolledAway();
    void droppedRowsDoNotMoveTheReader();
    void exportWritesTheRowsShown();
    void exportFailureNamesTheFile_data();
    void exportFailureNamesTheFile();
    void copiesSelectedRows();
    void clearEmptiesTheRecords();
    void repeatTestControls();
    void closingStopsTheRepeatTest();
    void takenLineHoldsStartAndFindLine();
    void causeWholeInTooltipAndDetails();
    void opensWithinTheScreen_data();
    void opensWithinTheScreen();

private:
    std::unique_ptr<TrafficStore> store_;
    std::unique_ptr<TrafficWindow> window_;
};

void TestTrafficWindow::init() {
    store_ = std::make_unique<TrafficStore>(1000);
    window_ = std::make_unique<TrafficWindow>(store_.get());
    window_->resize(900, 400);
}

void TestTrafficWindow::cleanup() {
    window_.reset();
    store_.reset();
}

void TestTrafficWindow::rowsShowTheRecords() {
    AppendMix(*store_);
    const TrafficModel &model = *window_->Model();
    QTRY_COMPARE(model.rowCount(), 5);
    QCOMPARE(Cell(model, 0, TrafficModel::Time), "12:34:56.790");
    QCOMPARE(Cell(model, 0, TrafficModel::Command), "Read Register (03)");
    QCOMPARE(Cell(model, 0, TrafficModel::Attempt), "1");
    QCOMPARE(Cell(model, 0, TrafficModel::Request), "01 03 00 00 00 01 84 0A");
    QCOMPARE(Cell(model, 0, TrafficModel::Reply), "01 03 02 12 34 B5 33");
    QCOMPARE(Cell(model, 0, TrafficModel::ReplyTime), "12.3");
    QCOMPARE(Cell(model, 0, TrafficModel::Cause), "ok");
    QCOMPARE(Cell(model, 1, TrafficModel::Reply), "");
    QCOMPARE(Cell(model, 1, TrafficModel::ReplyTime), "");
    QCOMPARE(Cell(model, 1, TrafficModel::Cause), "no-reply: no byte within 10 ms");
    QCOMPARE(model.headerData(TrafficModel::ReplyTime, Qt::Horizontal).toString(),
             "Reply time (ms)");
    QCOMPARE(Cell(model, 0, TrafficModel::Slave), "1");
    QCOMPARE(Cell(model, 0, TrafficModel::Port), "COM1");

    // Records of several ports and slaves in one store tell which is which; bytes nobody asked
    // for came through a port but from no slave anyone addressed.
    TrafficRecord other = Record(6, TrafficCause::Ok, 9'000);
    other.slave = 247;
    other.comNumber = 3;
    TrafficRecord noise = Record(7, TrafficCause::Unsolicited);
    noise.comNumber = 3;
    noise.notes = QStringLiteral("COM3; /dev/ttyUSB1");
    store_->Append(other);
    store_->Append(noise);
    QTRY_COMPARE(model.rowCount(), 7);
    QCOMPARE(Cell(model, 5, TrafficModel::Slave), "247");
    QCOMPARE(Cell(model, 5, TrafficModel::Port), "COM3");
    QCOMPARE(Cell(model, 6, TrafficModel::Slave), "");
    QCOMPARE(Cell(model, 6, TrafficModel::Port), "COM3");
    QCOMPARE(model.index(6, TrafficModel::Port).data(Qt::ToolTipRole).toString(),
             "COM3; /dev/ttyUSB1");
    QCOMPARE(model.headerData(TrafficModel::Slave, Qt::Horizontal).toString(), "Slave");
    QCOMPARE(model.headerData(TrafficModel::Port, Qt::Horizontal).toString(), "Port");
}

void TestTrafficWindow::columnsReadFirstInSightAsTheWindowOpens_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<bool>("roomForAll"); // the screen is wide enough for every column
    QTest::newRow("usual screen") << UsualScreen << true;
    QTest::newRow("800 pixels wide screen") << SmallScreen << false;
}

// As rendered, at the size the window opens with: time, cause, reply time, slave and port come
// first and lie wholly inside the table's viewport, header and cells; the request and the reply
// take the width that is left, so on a usual screen nothing needs a horizontal scroll. A screen
// too narrow for every column may need one, for the request and the reply only.
void TestTrafficWindow::columnsReadFirstInSightAsTheWindowOpens() {
    QFETCH(QString, screen);
    QFETCH(bool, roomForAll);
    const QScreen *display = ScreenNamed(screen);
    if (!display)
        QSKIP("This platform has no such screen");
    QWidget opener;
    PlaceOpener(opener, *display, QPoint(0, 0));
    opener.show();
    QVERIFY(QTest::qWaitForWindowExposed(&opener));
    QCOMPARE(opener.screen(), display);
    TrafficWindow window(store_.get(), &opener);
    AppendMix(*store_);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.screen(), display);
    QTRY_COMPARE(window.Model()->rowCount(), 5);
    QHeaderView *header = window.table->horizontalHeader();
    const int viewportWidth = window.table->viewport()->width();
    QCOMPARE(header->width(), viewportWidth);
    const int firstHex = std::min(header->visualIndex(TrafficModel::Request),
                                  header->visualIndex(TrafficModel::Reply));
    for (int column : {TrafficModel::Time, TrafficModel::Cause, TrafficModel::ReplyTime,
                       TrafficModel::Slave, TrafficModel::Port}) {
        const QString name = window.Model()->headerData(column, Qt::Horizontal).toString();
        QVERIFY2(header->visualIndex(column) < firstHex, qPrintable(name));
        const int left = header->sectionViewportPosition(column);
        const int right = left + header->sectionSize(column);
        QVERIFY2(left >= 0 && right <= viewportWidth,
                 qPrintable(QStringLiteral("%1 at %2..%3 of %4")
                                .arg(name)
                                .arg(left)
                                .arg(right)
                                .arg(viewportWidth)));
        QVERIFY2(header->sectionSize(column) >= header->fontMetrics().horizontalAdvance(name),
                 qPrintable(name));
        for (int row = 0; row < window.Model()->rowCount(); ++row) {
            const QRect cell = window.table->visualRect(window.Model()->index(row, column));
            QVERIFY2(window.table->viewport()->rect().contains(cell), qPrintable(name));
        }
    }
    const QString cause = Cell(*window.Model(), 1, TrafficModel::Cause);
    QVERIFY2(header->sectionSize(TrafficModel::Cause) >
                 window.fontMetrics().horizontalAdvance(cause),
             qPrintable(cause));
    QCOMPARE(header->sectionResizeMode(TrafficModel::Request), QHeaderView::Stretch);
    QCOMPARE(header->sectionResizeMode(TrafficModel::Reply), QHeaderView::Stretch);
    QVERIFY(header->sectionSize(TrafficModel::Request) > 0);
    if (roomForAll) {
        QVERIFY(!window.table->horizontalScrollBar()->isVisible());
        QCOMPARE(header->length(), viewportWidth);
    } else {
        QVERIFY(window.frameGeometry().width() >= display->availableGeometry().width());
        QVERIFY(header->length() >= viewportWidth);
    }
}

// The statistics line describes the rows shown: all, then the failures only.
void TestTrafficWindow::filterAndStatistics() {
    AppendMix(*store_);
    QTRY_COMPARE(window_->Model()->rowCount(), 5);
    QTRY_VERIFY(window_->statisticsLabel->text().startsWith("Attempts 5"));
    const QString all = window_->statisticsLabel->text();
    QVERIFY2(all.contains("accepted 40.0 %"), qPrintable(all));
    QVERIFY2(all.contains("no-reply 2, late-reply 1"), qPrintable(all));
    QVERIFY2(all.contains("min 12.3 / median 14.0 / 95 % 250.0 / max 250.0 ms"), qPrintable(all));
    QVERIFY2(all.contains("suggested Response Delay 28 (a wait of 280 ms)"), qPrintable(all));

    // Filtered, the figures stay those of every record, and the line says which rows show.
    window_->showFailures->click();
    QCOMPARE(window_->Model()->rowCount(), 3);
    QCOMPARE(Cell(*window_->Model(), 2, TrafficModel::Cause), "late-reply: after 250 ms");
    const QString failures = window_->statisticsLabel->text();
    QCOMPARE(failures, "All records, failures shown: 3 \u00b7 " + all);
    QVERIFY2(!failures.contains("accepted 0.0 %"), qPrintable(failures));

    // Records that arrive while filtered: only the failure shows.
    store_->Append(Record(6, TrafficCause::Ok, 11'000));
    store_->Append(Record(7, TrafficCause::BadCrc, 11'000));
    QTRY_COMPARE(window_->Model()->rowCount(), 4);
    QCOMPARE(Cell(*window_->Model(), 3, TrafficModel::Attempt), "7");
    QTRY_VERIFY2(window_->statisticsLabel->text().startsWith(
                     "All records, failures shown: 4 \u00b7 Attempts 7 \u00b7 accepted 42.9 %"),
                 qPrintable(window_->statisticsLabel->text()));
    window_->showAll->click();
    QCOMPARE(window_->Model()->rowCount(), 7);
    QVERIFY2(window_->statisticsLabel->text().startsWith("Attempts 7 \u00b7 accepted 42.9 %"),
             qPrintable(window_->statisticsLabel->text()));
}

// The newest record learns more about itself after it is shown (a late reply, a burst that
// grows): with "Failures only" its row follows what it has become, and so do the figures.
void TestTrafficWindow::completedRecordsFollowTheFilter() {
    window_->showFailures->click();
    TrafficModel &model = *window_->Model();
    store_->Append(Record(1, TrafficCause::Ok, 10'000));
    store_->Append(Record(2, TrafficCause::NoReply));
    model.Refresh();
    QCOMPARE(model.rowCount(), 1);
    QSignalSpy changed(&model, &TrafficModel::dataChanged);
    store_->ReplaceNewest(Record(2, TrafficCause::LateReply, 150'000, QStringLiteral("late")));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(Cell(model, 0, TrafficModel::Cause), "late-reply: late");
    QCOMPARE(changed.size(), 1);

    store_->Append(Record(3, TrafficCause::Ok, 10'000));
    model.Refresh();
    QCOMPARE(model.rowCount(), 1);
    store_->ReplaceNewest(Record(3, TrafficCause::WrongField, 10'000));
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(Cell(model, 1, TrafficModel::Attempt), "3");
    store_->ReplaceNewest(Record(3, TrafficCause::Ok, 10'000));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.FailureCount(), std::size_t(1));
    window_->showAll->click();
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(Cell(model, 1, TrafficModel::Cause), "late-reply: late");
    QTRY_VERIFY2(window_->statisticsLabel->text().startsWith(
                     "Attempts 3 \u00b7 accepted 66.7 % \u00b7 failures: late-reply 1"),
                 qPrintable(window_->statisticsLabel->text()));
}

void TestTrafficWindow::followsTheNewestUnlessScrolledAway() {
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QScrollBar *bar = window_->table->verticalScrollBar();
    for (int i = 0; i < 200; ++i)
        store_->Append(Record(i, TrafficCause::Ok, 10'000));
    QTRY_COMPARE(window_->Model()->rowCount(), 200);
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());

    bar->setValue(10); // the reader scrolls up
    QVERIFY(!window_->FollowsNewest());
    for (int i = 200; i < 220; ++i)
        store_->Append(Record(i, TrafficCause::Ok, 10'000));
    QTRY_COMPARE(window_->Model()->rowCount(), 220);
    QTest::qWait(2 * int(TrafficModel::RefreshInterval.count()));
    QCOMPARE(bar->value(), 10);

    bar->setValue(bar->maximum()); // back at the bottom: follows again
    QVERIFY(window_->FollowsNewest());
    store_->Append(Record(220, TrafficCause::Ok, 10'000));
    QTRY_COMPARE(window_->Model()->rowCount(), 221);
    QTRY_COMPARE(bar->value(), bar->maximum());
}

// A full store drops its oldest records; the rows the reader is looking at stay in view.
void TestTrafficWindow::droppedRowsDoNotMoveTheReader() {
    store_ = std::make_unique<TrafficStore>(300);
    window_ = std::make_unique<TrafficWindow>(store_.get());
    window_->resize(900, 400);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    for (int i = 0; i < 300; ++i)
        store_->Append(Record(i, TrafficCause::Ok, 10'000));
    QTRY_COMPARE(window_->Model()->rowCount(), 300);
    QScrollBar *bar = window_->table->verticalScrollBar();
    bar->setValue(100);
    const QString topBefore = window_->table->indexAt(QPoint(5, 5)).data().toString();
    for (int i = 300; i < 340; ++i)
        store_->Append(Record(i, TrafficCause::Ok, 10'000));
    QTRY_COMPARE(window_->Model()->RecordAt(0).attempt, 40);
    QCOMPARE(window_->Model()->rowCount(), 300);
    QCOMPARE(bar->value(), 60);
    QCOMPARE(window_->table->indexAt(QPoint(5, 5)).data().toString(), topBefore);
}

void TestTrafficWindow::exportWritesTheRowsShown() {
    AppendMix(*store_);
    store_->Append(Record(6, TrafficCause::Exception, 9'000, QStringLiteral("=exception 02")));
    window_->showFailures->click();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("traffic.csv"));
    QVERIFY(window_->ExportCsv(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString expected = CsvHeaderLine();
    for (auto s = store_->FirstSequence(); s < store_->EndSequence(); ++s)
        if (store_->At(s).cause != TrafficCause::Ok)
            expected += CsvLine(store_->At(s));
    QCOMPARE(QString::fromUtf8(file.readAll()), expected);
    QVERIFY(expected.contains(",'=exception 02,"));
}

void TestTrafficWindow::exportFailureNamesTheFile_data() {
    QTest::addColumn<QString>("relativePath"); // in a temporary folder; absolute as it is
    QTest::addColumn<int>("fileSizeLimit");    // bytes a file may grow to; 0: no limit
    QTest::addColumn<QString>("reason");       // the file system's error, as the box gives it
    QTest::newRow("folder missing") << "no/such/folder/traffic.csv" << 0 << "";
    QTest::newRow("a folder of that name") << "taken" << 0 << "";
    // Tests run as root: a path below a plain file is refused all the same.
    QTest::newRow("below a file") << "plain/traffic.csv" << 0 << "Not a directory";
    QTest::newRow("device full") << "/dev/full" << 0 << "No space left on device";
    // More than the file buffers at once, so a write fails before the end.
    QTest::newRow("file grows too large") << "traffic.csv" << 4096 << "File too large";
}

// The box names the file and the file system's own error; the records and the file already
// there stay as they were.
void TestTrafficWindow::exportFailureNamesTheFile() {
    QFETCH(QString, relativePath);
    QFETCH(int, fileSizeLimit);
    QFETCH(QString, reason);
    AppendMix(*store_);
    for (int n = 10; n < 400; ++n)
        store_->Append(Record(n, TrafficCause::Ok, 10'000));
    const std::size_t records = store_->Size();
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken")));
    QFile plain(dir.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString path =
        QDir::isAbsolutePath(relativePath) ? relativePath : dir.filePath(relativePath);
    ModalBoxWatcher watcher;
    bool exported = true;
    {
        std::optional<FileSizeLimit> limit;
        if (fileSizeLimit > 0)
            limit.emplace(rlim_t(fileSizeLimit));
        exported = window_->ExportCsv(path);
    }
    QVERIFY(!exported);
    QCOMPARE(watcher.Count(), 1);
    QCOMPARE(watcher.Boxes()[0].icon, QMessageBox::Warning);
    const QString text = watcher.Boxes()[0].text;
    QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
    QVERIFY2(text.contains(reason), qPrintable(text));
    QVERIFY2(!text.contains("cancel", Qt::CaseInsensitive), qPrintable(text));
    QCOMPARE(store_->Size(), records);
    QCOMPARE(window_->Model()->rowCount(), int(records));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("taken"))).isDir());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"plain"});
    QCOMPARE(QFileInfo(QStringLiteral("/dev/full")).isFile(), false);
}

void TestTrafficWindow::copiesSelectedRows() {
    AppendMix(*store_);
    QTRY_COMPARE(window_->Model()->rowCount(), 5);
    window_->table->selectRow(3);
    window_->table->selectionModel()->select(
        window_->Model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window_->CopySelectedRows();
    const QStringList lines = QGuiApplication::clipboard()->text().split(u'\n');
    QCOMPARE(lines.size(), 4); // header, two rows, and the final line break
    QCOMPARE(lines[0],
             "Time\tCause\tReply time (ms)\tSlave\tPort\tCommand\tAttempt\tRequest\tReply");
    QCOMPARE(lines[1], "12:34:56.791\tno-reply: no byte within 10 ms\t\t1\tCOM1\t"
                       "Read Register (03)\t2\t01 03 00 00 00 01 84 0A\t");
    QCOMPARE(lines[2].section(u'\t', 6, 6), "4");
    QCOMPARE(lines[3], "");
}

void TestTrafficWindow::clearEmptiesTheRecords() {
    AppendMix(*store_);
    QTRY_COMPARE(window_->Model()->rowCount(), 5);
    window_->clearButton->click();
    QCOMPARE(store_->Size(), std::size_t(0));
    QCOMPARE(window_->Model()->rowCount(), 0);
    QCOMPARE(window_->statisticsLabel->text(), "No records");
    store_->Append(Record(9, TrafficCause::Ok, 10'000));
    QTRY_COMPARE(window_->Model()->rowCount(), 1);
    QCOMPARE(Cell(*window_->Model(), 0, TrafficModel::Attempt), "9");
}

void TestTrafficWindow::repeatTestControls() {
    QVERIFY(!window_->startButton->isEnabled()); // no runner yet
    QCOMPARE(window_->repeatCount->value(), 100);
    QCOMPARE(window_->repeatPause->value(), 0);
    QCOMPARE(window_->lateWindow->text(), "auto");
    FakeRepeatRunner runner;
    runner.canStart = false;
    window_->SetRepeatRunner(&runner);
    QVERIFY(!window_->startButton->isEnabled()); // no test command run yet
    runner.canStart = true;
    emit runner.AvailabilityChanged();
    QVERIFY(window_->startButton->isEnabled());
    QVERIFY(!window_->stopButton->isEnabled());

    window_->repeatCount->setValue(5);
    window_->repeatPause->setValue(20);
    window_->startButton->click();
    QCOMPARE(runner.starts, 1);
    QCOMPARE(runner.lastCount, 5);
    QCOMPARE(runner.lastPause, 20ms);
    QCOMPARE(runner.lastLateWindow, std::nullopt); // auto: the runner's default for its wait
    QVERIFY(!window_->startButton->isEnabled());
    QVERIFY(window_->stopButton->isEnabled());
    QVERIFY(!window_->repeatCount->isEnabled() && !window_->repeatPause->isEnabled());
    QVERIFY(!window_->lateWindow->isEnabled());
    emit runner.Progress(3, 5);
    QCOMPARE(window_->repeatProgress->text(), "3 of 5");
    runner.Finish();
    QVERIFY(window_->startButton->isEnabled());
    QVERIFY(!window_->stopButton->isEnabled());
    QVERIFY(window_->repeatCount->isEnabled());

    window_->repeatCount->setValue(0); // until Stop
    QCOMPARE(window_->repeatCount->text(), "until Stop");
    window_->lateWindow->setValue(2500);
    window_->startButton->click();
    QCOMPARE(runner.lastCount, 0);
    QCOMPARE(runner.lastLateWindow, std::optional(2500ms));
    emit runner.Progress(12, 0);
    QCOMPARE(window_->repeatProgress->text(), "12 done");
    window_->stopButton->click();
    QCOMPARE(runner.stops, 1);
    QVERIFY(window_->startButton->isEnabled());
    QVERIFY(window_->lateWindow->isEnabled());

    window_->lateWindow->setValue(0); // off
    window_->startButton->click();
    QCOMPARE(runner.lastLateWindow, std::optional(0ms));
}

void TestTrafficWindow::closingStopsTheRepeatTest() {
    FakeRepeatRunner runner;
    window_->SetRepeatRunner(&runner);
    window_->show();
    window_->startButton->click();
    QVERIFY(runner.running);
    window_->close();
    QCOMPARE(runner.stops, 1);
    QVERIFY(!runner.running);
    window_.reset(); // nothing more to stop
    QCOMPARE(runner.stops, 1);
}

// While another window has the port, the runner's own word that it could start does not
// count: neither the button, its key nor a direct call starts, and Find line settings waits.
void TestTrafficWindow::takenLineHoldsStartAndFindLine() {
    FakeRepeatRunner runner;
    window_->SetRepeatRunner(&runner);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QSignalSpy finds(window_.get(), &TrafficWindow::FindLineSettingsRequested);
    QVERIFY(window_->startButton->isEnabled() && window_->findLineButton->isEnabled());

    window_->SetLineTaken(true);
    emit runner.AvailabilityChanged();
    window_->startButton->click();
    QTest::keyClick(window_.get(), Qt::Key_S, Qt::AltModifier);
    window_->StartRepeat();
    window_->findLineButton->click();

    QCOMPARE(runner.starts, 0);
    QCOMPARE(finds.size(), 0);
    QVERIFY(!window_->startButton->isEnabled() && !window_->findLineButton->isEnabled());
    const QString note = window_->repeatProgress->text();
    QVERIFY(!note.isEmpty());

    window_->SetLineTaken(false);
    QVERIFY(window_->startButton->isEnabled() && window_->findLineButton->isEnabled());
    QCOMPARE(window_->repeatProgress->text(), QString());
    window_->findLineButton->click();
    window_->startButton->click();
    QCOMPARE(finds.size(), 1);
    QCOMPARE(runner.starts, 1);
}

// A cause longer than its column: the tooltip and the details below the table give it whole,
// the useful end (what to try) included.
void TestTrafficWindow::causeWholeInTooltipAndDetails() {
    const QString detail = QStringLiteral(
        "reply after 1250.3 ms, the wait was 100.0 ms (Response Delay 10): a Response Delay of "
        "at least 138 would catch it; the late window heard it");
    store_->Append(Record(1, TrafficCause::Ok, 12'300));
    store_->Append(Record(2, TrafficCause::LateReply, 1'250'300, detail));
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    const TrafficModel &model = *window_->Model();
    QTRY_COMPARE(model.rowCount(), 2);
    const QString whole = QStringLiteral("late-reply: ") + detail;
    QCOMPARE(Cell(model, 1, TrafficModel::Cause), whole);
    QVERIFY(window_->table->horizontalHeader()->sectionSize(TrafficModel::Cause) <
            window_->table->fontMetrics().horizontalAdvance(whole));
    QCOMPARE(model.index(1, TrafficModel::Cause).data(Qt::ToolTipRole).toString(), whole);

    window_->table->setCurrentIndex(model.index(1, TrafficModel::Time));
    const QString shown = window_->details->text();
    QVERIFY2(shown.contains(whole), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("01 03 00 00 00 01 84 0A")), qPrintable(shown));
    window_->table->setCurrentIndex(model.index(0, TrafficModel::Time));
    QVERIFY(!window_->details->text().contains(detail));
    QVERIFY(window_->details->text().contains(QStringLiteral("Cause: ok")));
}

void TestTrafficWindow::opensWithinTheScreen_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QPoint>("corner"); // where the opener's centre lies, as PlaceOpener takes it
    for (const char *screen : {UsualScreen, SmallScreen}) {
        const auto row = [screen](const char *where) -> QTestData & {
            return QTest::addRow("%s screen, opener %s", screen, where) << QString(screen);
        };
        row("low on the screen") << QPoint(0, 1);
        row("at the bottom right") << QPoint(1, 1);
        row("at the top left") << QPoint(-1, -1);
    }
}

// The window opens over the window that opened it, but never beyond the screen's free area,
// whatever its own size asks for.
void TestTrafficWindow::opensWithinTheScreen() {
    QFETCH(QString, screen);
    QFETCH(QPoint, corner);
    const QScreen *display = ScreenNamed(screen);
    if (!display)
        QSKIP("This platform has no such screen");
    QWidget opener;
    PlaceOpener(opener, *display, corner);
    opener.show();
    QVERIFY(QTest::qWaitForWindowExposed(&opener));
    QCOMPARE(opener.screen(), display);
    const QRect free = display->availableGeometry();
    TrafficWindow window(store_.get(), &opener);
    window.setWindowFlag(Qt::Window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.screen(), display);
    // The frame whole on the screen; only where the columns read first take the screen's whole
    // width (as on the small screen) may the thin side borders leave it.
    QRect placed = window.frameGeometry();
    if (placed.width() > free.width()) {
        placed.setLeft(window.geometry().left());
        placed.setRight(window.geometry().right());
    }
    QVERIFY2(free.contains(placed), qPrintable(QStringLiteral("%1,%2 %3x%4 outside %5,%6 %7x%8")
                                                   .arg(placed.x())
                                                   .arg(placed.y())
                                                   .arg(placed.width())
                                                   .arg(placed.height())
                                                   .arg(free.x())
                                                   .arg(free.y())
                                                   .arg(free.width())
                                                   .arg(free.height())));
}

int main(int argc, char *argv[]) {
    // Set before the application starts, as the platform reads its screens once.
    QTemporaryDir folder;
    if (folder.isValid() && qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        QFile screens(folder.filePath(QStringLiteral("screens.json")));
        if (screens.open(QIODevice::WriteOnly) && screens.write(ScreensConfiguration()) > 0) {
            screens.close();
            qputenv("QT_QPA_PLATFORM",
                    "offscreen:configfile=" + QFile::encodeName(screens.fileName()));
        }
    }
    QApplication application(argc, argv);
    TestTrafficWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_traffic_window.moc"
