#include "app/monitor/monitor_window.h"

#include "app/monitor/monitor_model.h"
#include "app/monitor/monitor_plots_window.h"
#include "modbus/monitor/monitor_plot_samples.h"
#include "platform/ports/com_port.h"
#include "platform/ports/listen_port.h"
#include "platform/time/monotonic_clock.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QSaveFile>

namespace {

constexpr std::chrono::milliseconds IdleCheck{10};
// Redrawing the census at every read would slow the reads down, and a late read blurs the
// frames' times.
constexpr std::chrono::milliseconds CensusInterval{250};
// A USB adapter's usual latency timer, taken where the driver does not show it.
constexpr std::chrono::milliseconds DefaultReadLatency{16};

QString Csv(QString text) {
    if (text.contains(u',') || text.contains(u'"'))
        text = u'"' + text.replace(u'"', QStringLiteral("\"\"")) + u'"';
    return text;
}

QString Millis(const std::optional<TimeFigures> &figures, MonitorMicros TimeFigures::*field) {
    if (!figures)
        return QString();
    return QString::number(static_cast<double>(((*figures).*field).count()) / 1000.0, 'f', 1);
}

} // namespace

MonitorWindow::MonitorWindow(LineSource source, QWidget *parent)
    : QWidget(parent), source_(std::move(source)), model_(new MonitorModel(this)),
      port_(new ListenPort(this)) {
    setupUi(this);
    MonitorFrames->setModel(model_);
    MonitorFrames->horizontalHeader()->setStretchLastSection(true);
    MonitorFrames->verticalHeader()->hide();
    MonitorCensus->setColumnCount(8);
    MonitorCensus->setHorizontalHeaderLabels({tr("Slave"), tr("Requests"), tr("Replies"),
                                              tr("No replies"), tr("Exceptions"), tr("CRC errors"),
                                              tr("Median (ms)"), tr("95 % (ms)")});
    MonitorCensus->verticalHeader()->hide();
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

bool MonitorWindow::Listening() const {
    return port_->IsOpen();
}

MonitorMicros MonitorWindow::Now() const {
    return MonotonicNow() - start_;
}

bool MonitorWindow::Start() {
    if (Listening())
        return true;
    const MonitorLine line = source_();
    try {
        if (line.device.isEmpty())
            throw PortError(tr("No such port").toStdString());
        port_->Open(line.device, line.line);
    } catch (const PortError &error) {
        MonitorStatus->setText(QString::fromStdString(error.what()));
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
    SetListening(true);
    return true;
}

void MonitorWindow::Stop() {
    idle_.stop();
    port_->Close();
    if (monitor_)
        Take(monitor_->Finish());
    censusDue_.stop();
    ShowCensus();
    MonitorStatus->setText(tr("Stopped"));
    SetListening(false);
}

void MonitorWindow::Clear() {
    censusDue_.stop();
    model_->Clear();
    if (monitor_) {
        MonitorSettings settings;
        // A fresh census; a listening goes on with the same line.
        settings.line = source_().line;
        settings.readLatency = port_->LatencyTimer().value_or(DefaultReadLatency);
        monitor_ = std::make_unique<BusMonitor>(settings);
        start_ = MonotonicNow();
    }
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
    model_->Append(records);
    MonitorFrames->scrollToBottom();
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
                                Millis(times, &TimeFigures::median),
                                Millis(times, &TimeFigures::p95)};
        for (int column = 0; column < cells.size(); ++column)
            MonitorCensus->setItem(row, column, new QTableWidgetItem(cells[column]));
        ++row;
    }
}

bool MonitorWindow::ExportCsv(const QString &path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        QMessageBox::warning(this, tr("Export"), tr("%1: %2").arg(path, file.errorString()));
        return false;
    }
    QStringList header;
    for (int column = 0; column < MonitorModel::ColumnCount; ++column)
        header << Csv(model_->headerData(column, Qt::Horizontal).toString());
    file.write((header.join(u',') + u'\n').toUtf8());
    for (const MonitorRecord &record : model_->Records()) {
        QStringList cells;
        for (int column = 0; column < MonitorModel::ColumnCount; ++column)
            cells << Csv(model_->Text(record, column));
        file.write((cells.join(u',') + u'\n').toUtf8());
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
            [this](std::optional<std::uint8_t> slave) {
                return MonitorPlotSamples(model_->Records(), slave);
            },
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
