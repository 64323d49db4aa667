// The Traffic window's plots over a real record store: they follow the records shown at most
// once a second, and "Save evidence" writes a folder whose CSV and summary, read back, agree
// with what the window shows.

#include "app/plots/plot_painting.h"
#include "app/traffic/traffic_model.h"
#include "app/traffic/traffic_plots_window.h"
#include "app/traffic/traffic_window.h"
#include "modal_box_watcher.h"
#include "modbus/traffic/traffic_csv.h"
#include "modbus/traffic/traffic_store.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// The notes of each record built here carry this text; the evidence test looks for the same text
// in the written summary.
const QString PortNote =
    QStringLiteral("COM1 = /dev/ttyUSB0, FTDI FT232R serial A10K, latency 16 ms");

// Builds one exchange from its number alone: the clocks move on by 100 ms per number, so record
// 101 lies 10.1 s after record 0. Without `replyMs` both the received bytes and the reply time
// stay unset, which is how an unanswered request looks. The cause is taken as given and not
// checked against the reply time.
TrafficRecord Record(int n, TrafficCause cause, std::optional<int> replyMs) {
    TrafficRecord r;
    r.wallClockMs = 1'714'567'000'000 + n * 100;
    // The long long factor makes the product 64 bits wide; in a 32-bit int it would overflow from
    // n = 21475 on.
    r.monotonicUs = n * 100'000LL;
    r.command = QStringLiteral("Repeat test");
    r.attempt = 1;
    r.slave = 1;
    r.function = 3;
    r.request = QByteArray::fromHex("010300000001840A");
    if (replyMs) {
        r.received = QByteArray::fromHex("0103021234B533");
        // Reply times are held in microseconds: 20 ms becomes 20000.
        r.replyTime = TrafficMicros(*replyMs * 1000);
    }
    r.cause = cause;
    r.notes = PortNote;
    return r;
}

// 70 replies at 20 ms, 25 at 250 ms, 5 late at 400 ms, 2 unanswered.
void AppendKnown(TrafficStore &store, int count = 102) {
    for (int n = 0; n < count; ++n) {
        // The pattern starts over after 102 records. As n starts at 0 in each call, a second call
        // also repeats the time stamps of the first. A count of 10 adds accepted replies only, and
        // a count of 100 stops just before the unanswered ones.
        const int k = n % 102;
        if (k < 70)
            store.Append(Record(n, TrafficCause::Ok, 20));
        else if (k < 95)
            store.Append(Record(n, TrafficCause::Ok, 250));
        else if (k < 100)
            store.Append(Record(n, TrafficCause::LateReply, 400));
        else
            store.Append(Record(n, TrafficCause::NoReply, std::nullopt));
    }
}

// The marks are worked out from the same 30 as the line's ResponseDelay, so the two must be
// changed together; the tests expect a wait of 300.0 ms from them. The count of dropped records is
// left at its default, and summarySaysWhatRan sets it itself.
EvidenceContext Context() {
    TCommSettings line = DefaultCommSettings();
    line.BaudIndex = 4; // 19200
    line.ParityIndex = 2;
    line.ResponseDelay = 30;
    return {line, MarksOf(30ms), QStringLiteral("COM1")};
}

// A file that cannot be opened reads as empty, so the comparison that follows fails. It is opened
// without text mode, so line ends are compared as they were written.
QString ReadText(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Gives the pattern's first group, or an empty string where nothing matches; the evidence test
// uses that to see that a line is absent.
QString Capture(const QString &text, const QString &pattern) {
    return QRegularExpression(pattern).match(text).captured(1);
}

} // namespace

class TestTrafficEvidence : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void evidenceAgreesWithWindow_data();
    void evidenceAgreesWithWindow();
    void plotsFollowRecords();
    void plotSamplesAreTheRowsShown_data();
    void plotSamplesAreTheRowsShown();
    void unwritableFolder();
    void summarySaysWhatRan_data();
    void summarySaysWhatRan();

private:
    // The window works on a plain pointer to the store, so the store is declared first: members
    // are destroyed in reverse order, the window before its store.
    std::unique_ptr<TrafficStore> store_;
    std::unique_ptr<TrafficWindow> window_;
};

void TestTrafficEvidence::init() {
    // Qt Test runs this before each test function and each of its data rows, so no records carry
    // over. The bound is far above the 122 records that the longest test appends, so nothing is
    // dropped here.
    store_ = std::make_unique<TrafficStore>(10'000);
    window_ = std::make_unique<TrafficWindow>(store_.get());
    window_->SetEvidenceContextSource(Context);
}

void TestTrafficEvidence::cleanup() {
    // The window goes first, as it still points to the store.
    window_.reset();
    store_.reset();
}

void TestTrafficEvidence::evidenceAgreesWithWindow_data() {
    QTest::addColumn<bool>("failuresOnly");
    QTest::addColumn<int>("rows");
    QTest::newRow("all records") << false << 102;
    // The 5 late replies and the 2 unanswered requests make the 7 failures.
    QTest::newRow("failures only") << true << 7;
}

void TestTrafficEvidence::evidenceAgreesWithWindow() {
    QFETCH(bool, failuresOnly);
    QFETCH(int, rows);
    AppendKnown(*store_);
    window_->show();
    window_->showFailures->setChecked(failuresOnly);
    TrafficPlotsWindow *plots = window_->ShowPlots();
    QTemporaryDir dir;
    // The folder does not exist yet and has a space in its name, so the save has to create it.
    const QString folder = dir.filePath(QStringLiteral("ticket 4711"));
    QVERIFY(plots->SaveEvidence(folder));

    // The CSV holds the rows the table shows, line for line.
    const TrafficModel &model = *window_->Model();
    QCOMPARE(model.rowCount(), rows);
    // The expected text is built with the same CSV functions as the export uses, so this checks
    // which rows are written and in what order, not the format of a line.
    QString expected = CsvHeaderLine();
    for (int row = 0; row < model.rowCount(); ++row)
        expected += CsvLine(model.RecordAt(row));
    QCOMPARE(ReadText(QDir(folder).filePath(QStringLiteral("traffic.csv"))), expected);

    // The summary tells what the statistics line tells of the rows shown: of every record, or
    // with "Failures only" how many failures it shows.
    const QString summary = ReadText(QDir(folder).filePath(QStringLiteral("summary.txt")));
    // The statistics line may be refreshed later than the rows, so the test waits for it before
    // reading it.
    QTRY_VERIFY(window_->statisticsLabel->text().contains(QStringLiteral("Attempts")));
    const QString statistics = window_->statisticsLabel->text();
    if (failuresOnly) {
        // The filtered summary covers the 7 rows shown, while the line's own "Attempts" still
        // counts all 102 records, so the attempts are compared with the failures shown.
        QCOMPARE(Capture(summary, QStringLiteral("attempts (\\d+)")),
                 Capture(statistics, QStringLiteral("failures shown: (\\d+)")));
    } else {
        QCOMPARE(Capture(summary, QStringLiteral("attempts (\\d+)")),
                 Capture(statistics, QStringLiteral("Attempts (\\d+)")));
        QCOMPARE(Capture(summary, QStringLiteral("Suggested Response Delay: (\\d+) ms")),
                 Capture(statistics, QStringLiteral("suggested Response Delay (\\d+)")));
    }
    // A Response Delay of 44 is a wait of 440 ms, above the longest reply of 400 ms. That reply is
    // late and so counts as a failure, which is why both data rows expect the same number.
    QCOMPARE(Capture(summary, QStringLiteral("Suggested Response Delay: (\\d+) ms")),
             QStringLiteral("44"));
    QCOMPARE(Capture(summary, QStringLiteral("\\n  no-reply (\\d+)\\n")), QStringLiteral("2"));
    QCOMPARE(Capture(summary, QStringLiteral("\\n  late-reply (\\d+)\\n")), QStringLiteral("5"));
    // Filtered, no accepted record is left, so the summary has no "ok" line and the capture is
    // empty.
    QCOMPARE(Capture(summary, QStringLiteral("\\n  ok (\\d+)\\n")),
             failuresOnly ? QString() : QStringLiteral("95"));
    QVERIFY2(summary.contains(PortNote), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("19200 baud, parity even")), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("Response Delay: 30 ms (a wait of 300.0 ms)")),
             qPrintable(summary));

    // Each plot as PNG, of the records shown: the late replies' bar is there in both.
    for (const PlotKind kind : {PlotKind::ReplyTimes, PlotKind::Caught, PlotKind::Failures}) {
        // A missing or unreadable picture loads as a null image of size 0 x 0, so the size check
        // covers that too.
        const QImage image(QDir(folder).filePath(PlotFileStem(kind) + QStringLiteral(".png")));
        QCOMPARE(image.size(), QSize(EvidencePlotWidth, EvidencePlotHeight));
    }
    const QImage histogram(QDir(folder).filePath(QStringLiteral("reply-times.png")));
    // The colours come from the window's own palette, so the count holds under a light or a dark
    // theme.
    const QColor late = PlotColoursOf(plots->palette()).late;
    const QColor bar = PlotColoursOf(plots->palette()).bar;
    int latePixels = 0;
    int barPixels = 0;
    for (int y = 0; y < histogram.height(); ++y)
        for (int x = 0; x < histogram.width(); ++x) {
            // Each comparison adds 0 or 1. Only exact matches count, so blended pixels at the
            // edges are left out.
            latePixels += histogram.pixel(x, y) == late.rgb();
            barPixels += histogram.pixel(x, y) == bar.rgb();
        }
    QVERIFY(latePixels > 100);
    // Accepted replies have the ordinary bar colour. With failures only there are none, so not one
    // pixel may have it.
    QCOMPARE(barPixels > 0, !failuresOnly);
    // The count also shows that the save left no extra file behind.
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name).size(), EvidenceFileNames().size());
}

// Records arriving during a repeat test reach the plots within a second or so, not at once.
void TestTrafficEvidence::plotsFollowRecords() {
    AppendKnown(*store_);
    window_->show();
    TrafficPlotsWindow *plots = window_->ShowPlots();
    QCOMPARE(plots->Figures()->summary.attempts, std::size_t(102));
    QElapsedTimer clock;
    clock.start();
    AppendKnown(*store_, 10);
    QCoreApplication::processEvents();
    // The records are in the store and the events are handled, yet the figures must still be the
    // earlier ones.
    QCOMPARE(plots->Figures()->summary.attempts, std::size_t(102));
    QTRY_COMPARE_WITH_TIMEOUT(plots->Figures()->summary.attempts, std::size_t(112), 5000);
    // The clock starts a little after the plots were first drawn, so slightly less than a whole
    // second may be measured.
    QVERIFY(clock.elapsed() >= 900);
    // A hidden window draws nothing.
    plots->hide();
    AppendKnown(*store_, 10);
    // Longer than the one second between updates, so an update of the hidden window would have
    // shown by now: 122 instead of 112.
    QTest::qWait(1500);
    QCOMPARE(plots->Figures()->summary.attempts, std::size_t(112));
}

void TestTrafficEvidence::plotSamplesAreTheRowsShown_data() {
    QTest::addColumn<bool>("failuresOnly");
    QTest::newRow("all records") << false;
    QTest::newRow("failures only") << true;
}

// The plots read the model's own rows, not the records: after the oldest records were dropped
// and an unanswered request got its late reply, they still read what the table shows.
void TestTrafficEvidence::plotSamplesAreTheRowsShown() {
    QFETCH(bool, failuresOnly);
    // Of the 202 records appended, the last 60 stay, numbers 42 to 101 of the second batch: 28
    // replies at 20 ms, 25 at 250 ms, 5 late and 2 unanswered.
    TrafficStore store(60);
    TrafficWindow window(&store);
    window.SetEvidenceContextSource(Context);
    AppendKnown(store, 100);
    window.show();
    window.showFailures->setChecked(failuresOnly);
    TrafficPlotsWindow *plots = window.ShowPlots();
    AppendKnown(store, 102); // drops the oldest; the last two are unanswered
    // The model takes in the new rows first, so that the replacement below changes a row it
    // already holds.
    window.Model()->Refresh();
    // EndSequence is one past the newest record. The new record keeps number 101 and its time
    // stamp, and stays a failure, so it is the last row with and without the filter.
    store.Replace(store.EndSequence() - 1, Record(101, TrafficCause::LateReply, 700));
    // Called directly, so the test need not wait for the next update.
    plots->UpdatePlots();

    const std::vector<PlotSample> read = window.Model()->PlotSamples();
    const std::vector<PlotSample> shown = PlotSamplesOf(plots->RecordsShown());
    // The sizes are compared first, as a failed comparison ends the test and the loop below
    // indexes both lists by the length of one.
    QCOMPARE(read.size(), shown.size());
    QCOMPARE(int(read.size()), window.Model()->rowCount());
    for (std::size_t i = 0; i < read.size(); ++i) {
        QCOMPARE(read[i].monotonicUs, shown[i].monotonicUs);
        QCOMPARE(read[i].replyTime, shown[i].replyTime);
        QCOMPARE(read[i].cause, shown[i].cause);
    }
    QCOMPARE(read.back().cause, TrafficCause::LateReply);
    const PlotFigures expected = FiguresOf(shown, Context().marks);
    QCOMPARE(plots->Figures()->summary.attempts, expected.summary.attempts);
    QCOMPARE(plots->Figures()->histogram.bins.size(), expected.histogram.bins.size());
    QCOMPARE(plots->Figures()->failures.startUs, expected.failures.startUs);
}

void TestTrafficEvidence::unwritableFolder() {
    AppendKnown(*store_);
    QTemporaryDir dir;
    // A plain file stands where the parent folder should be, so the folder cannot be created, not
    // even by root.
    const QString file = dir.filePath(QStringLiteral("a file"));
    QFile(file).open(QIODevice::WriteOnly);
    ModalBoxWatcher boxes;
    QVERIFY(!window_->ShowPlots()->SaveEvidence(QDir(file).filePath(QStringLiteral("inside"))));
    QTRY_COMPARE(boxes.Count(), 1);
    QVERIFY(boxes.Boxes().front().text.contains(QStringLiteral("inside")));
}

// The summary says what the run was: the records dropped for the store's bound, the wait that
// ran when it was given on its own and what it caught, a port's name on its one line.
void TestTrafficEvidence::summarySaysWhatRan_data() {
    QTest::addColumn<quint64>("dropped");
    QTest::addColumn<int>("waitMs"); // 0: ten ticks of the Response Delay of 30 ms
    QTest::addColumn<QString>("port");
    QTest::addColumn<QStringList>("says");
    QTest::addColumn<QStringList>("saysNot");
    // The number is only handed to the summary; the store itself drops nothing. The percentage is
    // of the 100 replies, not of the 102 attempts: 70 + 25 arrive within 300 ms.
    QTest::newRow("records dropped")
        << quint64{20'000} << 0 << "COM1"
        << QStringList{"Records: 102, the newest (20000 older ones were dropped",
                       "Response Delay: 30 ms (a wait of 300.0 ms)",
                       "Replies caught within a wait of 300.0 ms: 95.0 %"}
        << QStringList{};
    QTest::newRow("nothing dropped")
        << quint64{0} << 0 << "COM1" << QStringList{"Records: 102, attempts"}
        << QStringList{"dropped"};
    // The replies at exactly 250 ms still count as caught, hence 95 % again; at 100 ms only the 70
    // fast ones are left.
    QTest::newRow("a wait of 250 ms given on its own")
        << quint64{0} << 250 << "COM1"
        << QStringList{"Wait for a reply: 250.0 ms, given on its own",
                       "Replies caught within a wait of 250.0 ms: 95.0 %"}
        << QStringList{"Response Delay: 30 ms"};
    QTest::newRow("a wait of 100 ms given on its own")
        << quint64{0} << 100 << "COM1"
        << QStringList{"Replies caught within a wait of 100.0 ms: 70.0 %"} << QStringList{};
    // Written as it stands, the name would start a second "Port:" line; the break has to appear as
    // \x0a within the one line.
    QTest::newRow("a line break in the port's name")
        << quint64{0} << 0 << "/dev/a\nPort: forged"
        << QStringList{"\nPort: /dev/a\\x0aPort: forged\n"} << QStringList{"\nPort: forged"};
}

void TestTrafficEvidence::summarySaysWhatRan() {
    QFETCH(quint64, dropped);
    QFETCH(int, waitMs);
    QFETCH(QString, port);
    QFETCH(QStringList, says);
    QFETCH(QStringList, saysNot);
    AppendKnown(*store_);
    std::vector<TrafficRecord> records;
    for (std::uint64_t s = store_->FirstSequence(); s < store_->EndSequence(); ++s)
        records.push_back(store_->At(s));
    EvidenceContext context = Context();
    context.port = port;
    context.droppedRecords = dropped;
    if (waitMs > 0)
        context.marks = GivenWaitMarksOf(std::chrono::milliseconds(waitMs));
    // The figures use the marks that the context carries, so the wait the summary names and the
    // percentage beside it belong together.
    const PlotFigures figures = FiguresOf(PlotSamplesOf(records), context.marks);
    const QString summary = EvidenceSummary(records, figures, context);
    for (const QString &text : says)
        QVERIFY2(summary.contains(text), qPrintable(text + QStringLiteral(" in:\n") + summary));
    for (const QString &text : saysNot)
        QVERIFY2(!summary.contains(text), qPrintable(text + QStringLiteral(" in:\n") + summary));
}

QTEST_MAIN(TestTrafficEvidence)
#include "test_traffic_evidence.moc"
