#include "app/monitor/monitor_window.h"

#include "app/monitor/monitor_model.h"
#include "app/monitor/monitor_plots_window.h"
#include "modbus/monitor/monitor_plot_samples.h"
#include "modbus/traffic/traffic_csv.h"
#include "platform/ports/com_port.h"
#include "platform/ports/listen_port.h"
#include "platform/ports/port_open_error.h"
#include "platform/time/monotonic_clock.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMessageBox>
#include <QSaveFile>
#include <algorithm>

namespace {

constexpr std::chrono::milliseconds IdleCheck{10};
// Redrawing the census at every read would slow the reads down, and a late read blurs the
// frames' times.
constexpr std::chrono::milliseconds CensusInterval{250};
// A USB adapter's usual latency timer, taken where the driver does not show it.
constexpr std::chrono::milliseconds DefaultReadLatency{16};

// "19200 8N1": baud rate, data bits, parity and stop bits, as a technician writes a line.
QString ShortLineText(const LineSettings &line) {
    static const char parity[] = {'N', 'O', 'E'};
    return QStringLiteral("%1 %2%3%4")
        .arg(line.baud)
        .arg(line.dataBits)
        .arg(QLatin1Char(parity[static_cast<int>(line.parity) % 3]))
        .arg(line.stopBits);
}

// A usual value of each column of the frame table, so that the columns read first open as wide
// as their usual content and the bytes take what is left.
int UsualWidth(const QFontMetrics &metrics, const QString &header, const char *usual) {
    constexpr int Padding = 16;
    return std::max(metrics.horizontalAdvance(header),
                    metrics.horizontalAdvance(QLatin1String(usual))) +
           Padding;
}

enum CensusColumn { MedianColumn = 6, P95Column, NotTimedColumn, CensusColumns };

QString Millis(MonitorMicros time) {
    return QString::number(static_cast<double>(time.count()) / 1000.0, 'f', 1);
}

// A figure of the measured times; where none was measured, the bound of those that were not, as
// that is all that is known.
QString TimeCell(const std::optional<TimeFigures> &figures, const BoundedTimes &unmeasured,
                 MonitorMicros TimeFigures::*field) {
    if (figures)
        return Millis((*figures).*field);
    if (unmeasured.Count() == 0)
        return QString();
    const std::optional<MonitorMicros> atMost = unmeasured.AtMost();
    return atMost ? QStringLiteral("\u2264 %1").arg(Millis(*atMost)) : QStringLiteral("\u2264 ?");
}

QString TimesToolTip(const std::optional<TimeFigures> &figures, const BoundedTimes &unmeasured) {
    QString tip = MonitorWindow::tr("%n reply time(s) measured", nullptr,
                                    figures ? static_cast<int>(figures->count) : 0);
    if (unmeasured.Count() == 0)
        return tip;
    const std::optional<MonitorMicros> atMost = unmeasured.AtMost();
    tip += u'\n' + MonitorWindow::tr("%n reply(ies) in the same read as the request: not timed",
                                     nullptr, static_cast<int>(unmeasured.Count()));
    if (atMost)
        tip += u'\n' + MonitorWindow::tr("each took at most %1 ms").arg(Millis(*atMost));
    return tip;
}

} // namespace

MonitorWindow::MonitorWindow(LineSource source, QWidget *parent)
    : QWidget(parent), source_(std::move(source)), model_(new MonitorModel(&store_, this)),
      port_(new ListenPort(this)) {
    setupUi(this);
    SetUpFrameTable();
    MonitorCensus->setColumnCount(CensusColumns);
    MonitorCensus->setHorizontalHeaderLabels({tr("Slave"), tr("Requests"), tr("Replies"),
                                              tr("No replies"), tr("Exceptions"), tr("CRC errors"),
                                              tr("Median (ms)"), tr("95 % (ms)"), tr("Not timed")});
    MonitorCensus->horizontalHeaderItem(NotTimedColumn)
        ->setToolTip(tr("Replies that came in the same read as their request: their time "
                        "cannot be measured, only bounded, and they are not in the median "
                        "and 95 %"));
    connect(model_, &QAbstractItemModel::rowsInserted, MonitorFrames,
            &QAbstractItemView::scrollToBottom);
    MonitorCensus->verticalHeader()->hide();
    // Every column in sight at any width the window takes, each with an equal share.
    MonitorCensus->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    connect(MonitorStart, &QPushButton::clicked, this, &MonitorWindow::Start);
    connect(MonitorStop, &QPushButton::clicked, this, &MonitorWindow::Stop);
    connect(MonitorClear, &QPushButton::clicked, this, &MonitorWindow::Clear);
    connect(MonitorExport, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, tr("Export frames"), QString(),
                                                          tr("CSV files (*.csv)"));
        if (!path.isEmpty())
            ExportCsv(path);
    });
    connect(MonitorPlots, &QPushButton::clicked, this, &MonitorWindow::ShowPlots);
    connect(&idle_, &QTimer::timeout, this, [this] {
        if (monitor_)
            Take(monitor_->Idle(Now()));
    });
    censusDue_.setSingleShot(true);
    censusDue_.setInterval(CensusInterval);
    connect(&censusDue_, &QTimer::timeout, this, &MonitorWindow::ShowCensus);
    connect(port_, &ListenPort::Vanished, this, [this] {
        Stop();
        MonitorStatus->setText(tr("The port went away while listening"));
    });
}

MonitorWindow::~MonitorWindow() = default;

// Fixed widths measured once: the view never measures the rows of a long listening. The bytes
// take the width the other columns leave; the reply time keeps its own.
void MonitorWindow::SetUpFrameTable() {
    MonitorFrames->setModel(model_);
    MonitorFrames->verticalHeader()->hide();
    static const char *const usual[MonitorModel::ColumnCount] = {
        "00000.000", "request",  "247",           "2Bh", "exception 2 Illegal Data Address",
        "",          "no-reply", "00.0 \xB1 00.0"};
    QHeaderView *columns = MonitorFrames->horizontalHeader();
    columns->setStretchLastSection(false);
    for (int column = 0; column < MonitorModel::ColumnCount; ++column)
        columns->resizeSection(column,
                               UsualWidth(columns->fontMetrics(),
                                          model_->headerData(column, Qt::Horizontal).toString(),
                                          usual[column]));
    columns->setSectionResizeMode(MonitorModel::Hex, QHeaderView::Stretch);
}

bool MonitorWindow::Listening() const {
    return port_->IsOpen();
}

MonitorMicros MonitorWindow::Now() const {
    return MonotonicNow() - start_;
}

// Refused while the tester sends rather than stopping what it sends: a repeat test may be an
// hour's soak, and a click in another window is not meant to end it. The status line says
// what to wait for.
bool MonitorWindow::Start() {
    if (Listening())
        return true;
    if (lender_.lend && !lender_.lend()) {
        MonitorStatus->setText(tr("The tester is sending on this port: Start again when its "
                                  "command, scan or repeat test has ended"));
        return false;
    }
    MonitorLine line;
    if (!OpenPort(line)) {
        GiveBack();
        return false;
    }
    MonitorSettings settings;
    settings.line = line.line;
    settings.readLatency = port_->LatencyTimer().value_or(DefaultReadLatency);
    monitor_ = std::make_unique<BusMonitor>(settings);
    start_ = MonotonicNow();
    port_->SetSink([this](std::span<const std::uint8_t> bytes, std::chrono::microseconds at) {
        Take(monitor_->Feed(at - start_, bytes));
    });
    idle_.start(IdleCheck);
    MonitorStatus->setText(tr("Listening on %1").arg(line.device));
    ShowLine(line);
    SetListening(true);
    return true;
}

// The cause in the words of the tester's own warning (a busy port names its holder); the
// system's words where there is no cause. Looking the port up is part of the opening: a
// settings file that cannot be read keeps the port closed, said on the status line, and the
// program goes on.
bool MonitorWindow::OpenPort(MonitorLine &line) {
    try {
        line = source_();
        if (line.device.isEmpty())
            throw PortError(tr("No such port").toStdString());
        port_->Open(line.device, line.line);
    } catch (const PortOpenError &error) {
        MonitorStatus->setText(error.Cause().isEmpty() ? QString::fromStdString(error.what())
                                                       : error.Cause());
        return false;
    } catch (const PortError &error) {
        MonitorStatus->setText(QString::fromStdString(error.what()));
        return false;
    }
    return true;
}

// The settings the frames were heard with stay in sight after a Stop: the records are theirs.
void MonitorWindow::ShowLine(const MonitorLine &line) {
    MonitorLineSettings->setText(tr("%1 at %2").arg(line.device, ShortLineText(line.line)));
    MonitorLineSettings->setToolTip(
        tr("Listening with %1 baud, %2 data bits, parity %3, %4 stop bit(s): the tester "
           "window's settings at the Start")
            .arg(line.line.baud)
            .arg(line.line.dataBits)
            .arg(line.line.parity == ParityCode::None  ? tr("none")
                 : line.line.parity == ParityCode::Odd ? tr("odd")
                                                       : tr("even"))
            .arg(line.line.stopBits));
}

void MonitorWindow::GiveBack() {
    if (lender_.takeBack)
        lender_.takeBack();
}

void MonitorWindow::Stop() {
    idle_.stop();
    port_->Close();
    GiveBack();
    if (monitor_)
        Take(monitor_->Stop(Now()));
    model_->Refresh();
    censusDue_.stop();
    ShowCensus();
    MonitorStatus->setText(tr("Stopped"));
    SetListening(false);
}

// The monitor listens on with what it holds: a frame half heard is found whole after the Clear.
void MonitorWindow::Clear() {
    censusDue_.stop();
    store_.Clear();
    if (monitor_)
        monitor_->ResetCensus();
    ShowCensus();
}

void MonitorWindow::SetListening(bool listening) {
    MonitorStart->setEnabled(!listening);
    MonitorStop->setEnabled(listening);
    emit ListeningChanged(listening);
}

void MonitorWindow::Take(const std::vector<MonitorRecord> &records) {
    if (records.empty())
        return;
    for (const MonitorRecord &record : records)
        store_.Append(record);
    if (!censusDue_.isActive())
        censusDue_.start();
}

void MonitorWindow::ShowCensus() {
    const BusCensus *census = Census();
    MonitorCensus->setRowCount(census ? static_cast<int>(census->Slaves().size()) : 0);
    if (!census)
        return;
    int row = 0;
    for (const auto &[address, slave] : census->Slaves()) {
        std::size_t exceptions = 0;
        for (const auto &[code, count] : slave.exceptions)
            exceptions += count;
        const std::optional<TimeFigures> times = slave.replyTimes.Figures();
        const QStringList cells{QString::number(address),
                                QString::number(slave.requests),
                                QString::number(slave.replies),
                                QString::number(slave.noReplies),
                                QString::number(exceptions),
                                QString::number(slave.crcErrors),
                                TimeCell(times, slave.unmeasuredTimes, &TimeFigures::median),
                                TimeCell(times, slave.unmeasuredTimes, &TimeFigures::p95),
                                QString::number(slave.unmeasuredTimes.Count())};
        for (int column = 0; column < cells.size(); ++column)
            MonitorCensus->setItem(row, column, new QTableWidgetItem(cells[column]));
        const QString tip = TimesToolTip(times, slave.unmeasuredTimes);
        for (int column : {MedianColumn, P95Column, NotTimedColumn})
            MonitorCensus->item(row, column)->setToolTip(tip);
        ++row;
    }
}

bool MonitorWindow::ExportCsv(const QString &path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        QMessageBox::warning(this, tr("Export"), tr("%1: %2").arg(path, file.errorString()));
        return false;
    }
    QStringList header;
    for (int column = 0; column < MonitorModel::ColumnCount; ++column)
        header << model_->headerData(column, Qt::Horizontal).toString();
    file.write(CsvTextLine(header).toUtf8());
    for (int row = 0; row < model_->rowCount(); ++row) {
        const MonitorRecord &record = model_->RecordAt(row);
        QStringList cells;
        for (int column = 0; column < MonitorModel::ColumnCount; ++column)
            cells << model_->Text(record, column);
        file.write(CsvTextLine(cells).toUtf8());
    }
    if (!file.commit()) {
        QMessageBox::warning(this, tr("Export"), tr("%1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

void MonitorWindow::ShowPlots() {
    if (!plots_)
        plots_ = new MonitorPlotsWindow(
            model_,
            [this](std::optional<std::uint8_t> slave) { return MonitorPlotSamples(store_, slave); },
            MonitorMarksOf(MonitorSettings().replyBound), this);
    const QList<QTableWidgetItem *> selected = MonitorCensus->selectedItems();
    std::optional<std::uint8_t> slave;
    if (!selected.isEmpty())
        if (const QTableWidgetItem *cell = MonitorCensus->item(selected.front()->row(), 0))
            slave = static_cast<std::uint8_t>(cell->text().toUInt());
    plots_->ShowSlave(slave);
    plots_->show();
    plots_->raise();
    plots_->activateWindow();
}

// Closing the window ends the listening: the port goes back to the tester.
void MonitorWindow::closeEvent(QCloseEvent *event) {
    if (Listening())
        Stop();
    QWidget::closeEvent(event);
}
