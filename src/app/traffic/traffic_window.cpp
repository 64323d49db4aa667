#include "app/traffic/traffic_window.h"

#include "app/commands/repeat_test_runner.h"
#include "app/traffic/traffic_model.h"
#include "app/traffic/traffic_plots_window.h"
#include "app/traffic/traffic_summary_text.h"
#include "modbus/traffic/traffic_csv.h"
#include "modbus/traffic/traffic_store.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QSaveFile>
#include <QScrollBar>
#include <QShortcut>
#include <algorithm>

TrafficWindow::TrafficWindow(TrafficStore *store, QWidget *parent)
    : QWidget(parent, Qt::Window), store_(store), model_(new TrafficModel(store, this)) {
    setupUi(this);
    SetUpTable();
    ConnectControls();
    statisticsTimer_.setSingleShot(true);
    statisticsTimer_.setInterval(StatisticsInterval);
    connect(&statisticsTimer_, &QTimer::timeout, this, &TrafficWindow::UpdateStatistics);
    UpdateStatistics();
    UpdateRepeatControls();
}

TrafficWindow::~TrafficWindow() {
    StopRepeat();
}

// Fixed row heights and column widths: the view never measures 100,000 rows.
void TrafficWindow::SetUpTable() {
    table->setModel(model_);
    QHeaderView *rows = table->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView *columns = table->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(true);
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const int widths[] = {13, 18, 7, 26, 30, 12};
    for (int column = 0; column < TrafficModel::Cause; ++column)
        columns->resizeSection(column, widths[column] * digit + 12);
}

void TrafficWindow::ConnectControls() {
    connect(showAll, &QRadioButton::toggled, this, &TrafficWindow::FilterChanged);
    connect(copyButton, &QPushButton::clicked, this, &TrafficWindow::CopySelectedRows);
    connect(exportButton, &QPushButton::clicked, this, &TrafficWindow::ExportClicked);
    connect(clearButton, &QPushButton::clicked, this, &TrafficWindow::ClearRecords);
    connect(findLineButton, &QPushButton::clicked, this, &TrafficWindow::FindLineSettingsRequested);
    connect(startButton, &QPushButton::clicked, this, &TrafficWindow::StartRepeat);
    connect(plotsButton, &QPushButton::clicked, this, &TrafficWindow::ShowPlots);
    connect(stopButton, &QPushButton::clicked, this, &TrafficWindow::StopRepeat);
    auto *copy = new QShortcut(QKeySequence::Copy, table);
    copy->setContext(Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this, &TrafficWindow::CopySelectedRows);
    connect(model_, &TrafficModel::rowsInserted, this, &TrafficWindow::RowsArrived);
    connect(model_, &TrafficModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) {
                if (first == 0)
                    RowsLeftAtTop(last + 1);
            });
    connect(model_, &TrafficModel::modelReset, this, &TrafficWindow::RowsArrived);
    connect(model_, &TrafficModel::RowsChanged, this, &TrafficWindow::StatisticsDue);
    // The view sets the scroll range after the rows are in, in a delayed layout: following
    // means keeping the bar at its end whenever the range grows.
    QScrollBar *bar = table->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { following_ = value >= bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (following_)
            bar->setValue(maximum);
    });
}

void TrafficWindow::SetRepeatRunner(RepeatTestRunner *runner) {
    if (runner_)
        disconnect(runner_, nullptr, this, nullptr);
    runner_ = runner;
    if (runner_) {
        connect(runner_, &RepeatTestRunner::Progress, this, &TrafficWindow::ShowProgress);
        connect(runner_, &RepeatTestRunner::Finished, this, &TrafficWindow::UpdateRepeatControls);
        connect(runner_, &RepeatTestRunner::AvailabilityChanged, this,
                &TrafficWindow::UpdateRepeatControls);
        connect(runner_, &QObject::destroyed, this, [this] {
            runner_ = nullptr;
            UpdateRepeatControls();
        });
    }
    UpdateRepeatControls();
}

void TrafficWindow::SetEvidenceContextSource(std::function<EvidenceContext()> source) {
    contextSource_ = std::move(source);
    if (plots_)
        plots_->SetContextSource(contextSource_);
}

TrafficPlotsWindow *TrafficWindow::ShowPlots() {
    if (!plots_) {
        plots_ = new TrafficPlotsWindow(model_, this);
        plots_->SetContextSource(contextSource_);
    }
    plots_->show();
    plots_->raise();
    return plots_;
}

void TrafficWindow::RowsArrived() {
    if (following_)
        table->scrollToBottom();
}

// Dropped rows leave from the top; a reader who scrolled away keeps the rows he is reading.
void TrafficWindow::RowsLeftAtTop(int count) {
    if (following_)
        return;
    QScrollBar *bar = table->verticalScrollBar();
    const bool blocked = bar->blockSignals(true);
    bar->setValue(std::max(0, bar->value() - count));
    bar->blockSignals(blocked);
}

void TrafficWindow::FilterChanged() {
    model_->SetFailuresOnly(showFailures->isChecked());
    following_ = true;
    table->scrollToBottom();
    UpdateStatistics();
}

// The statistics sort every reply time shown: at most twice a second, and once more when
// records stop arriving.
void TrafficWindow::StatisticsDue() {
    if (!statisticsTimer_.isActive())
        statisticsTimer_.start();
}

void TrafficWindow::UpdateStatistics() {
    statisticsTimer_.stop();
    statisticsLabel->setText(SummaryText(model_->Summary()));
}

void TrafficWindow::ExportClicked() {
    const QString folder = lastExportFolder_.isEmpty() ? QDir::homePath() : lastExportFolder_;
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Export traffic"), QDir(folder).filePath(QStringLiteral("traffic.csv")),
        tr("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty())
        return;
    lastExportFolder_ = QFileInfo(path).absolutePath();
    ExportCsv(path);
}

bool TrafficWindow::ExportCsv(const QString &path) {
    model_->Refresh();
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    if (written)
        written = file.write(CsvHeaderLine().toUtf8()) >= 0;
    for (int row = 0; written && row < model_->rowCount(); ++row)
        written = file.write(CsvLine(model_->RecordAt(row)).toUtf8()) >= 0;
    if (written)
        written = file.commit();
    else
        file.cancelWriting();
    if (!written)
        QMessageBox::warning(this, tr("Export CSV"),
                             tr("The records could not be written to\n%1\n\n%2")
                                 .arg(QDir::toNativeSeparators(path), file.errorString()));
    return written;
}

void TrafficWindow::CopySelectedRows() {
    const QString text = SelectedRowsText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

QString TrafficWindow::SelectedRowsText() const {
    QModelIndexList selected = table->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return {};
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList lines;
    QStringList cells;
    for (int column = 0; column < TrafficModel::ColumnCount; ++column)
        cells << model_->headerData(column, Qt::Horizontal).toString();
    lines << cells.join(u'\t');
    for (const QModelIndex &index : selected) {
        cells.clear();
        for (int column = 0; column < TrafficModel::ColumnCount; ++column)
            cells << model_->index(index.row(), column).data().toString();
        lines << cells.join(u'\t');
    }
    return lines.join(u'\n') + u'\n';
}

void TrafficWindow::ClearRecords() {
    store_->Clear();
    UpdateStatistics();
}

void TrafficWindow::StartRepeat() {
    if (!runner_ || runner_->Running() || !runner_->CanStart())
        return;
    repeatProgress->clear();
    runner_->Start(repeatCount->value(), std::chrono::milliseconds(repeatPause->value()));
    UpdateRepeatControls();
}

void TrafficWindow::StopRepeat() {
    if (runner_ && runner_->Running())
        runner_->Stop();
    UpdateRepeatControls();
}

void TrafficWindow::UpdateRepeatControls() {
    const bool running = runner_ && runner_->Running();
    startButton->setEnabled(runner_ && !running && runner_->CanStart());
    stopButton->setEnabled(running);
    repeatCount->setEnabled(!running);
    repeatPause->setEnabled(!running);
}

void TrafficWindow::ShowProgress(int done, int count) {
    repeatProgress->setText(count > 0 ? tr("%1 of %2").arg(done).arg(count)
                                      : tr("%1 done").arg(done));
}

// Closing the window ends a repeat test cleanly; the records stay with the recorder.
void TrafficWindow::closeEvent(QCloseEvent *event) {
    StopRepeat();
    QWidget::closeEvent(event);
}
