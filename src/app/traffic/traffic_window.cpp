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
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QWindow>
#include <algorithm>

TrafficWindow::TrafficWindow(TrafficStore *store, QWidget *parent)
    : QWidget(parent, Qt::Window), store_(store), model_(new TrafficModel(store, this)) {
    setupUi(this);
    SetUpTable();
    FitToColumnsReadFirst();
    ConnectControls();
    statisticsTimer_.setSingleShot(true);
    statisticsTimer_.setInterval(StatisticsInterval);
    connect(&statisticsTimer_, &QTimer::timeout, this, &TrafficWindow::UpdateStatistics);
    UpdateStatistics();
    UpdateRepeatControls();
    ShowDetails();
}

TrafficWindow::~TrafficWindow() {
    StopRepeat();
}

// Fixed row heights and column widths: the view never measures 100,000 rows. The columns read
// first are as wide as their usual content; the request and the reply share what is left.
void TrafficWindow::SetUpTable() {
    table->setModel(model_);
    QHeaderView *rows = table->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView *columns = table->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(false);
    for (int column = 0; column < TrafficModel::Request; ++column)
        columns->resizeSection(column, ColumnWidth(column));
    for (int column : {TrafficModel::Request, TrafficModel::Reply})
        columns->setSectionResizeMode(column, QHeaderView::Stretch);
}

// As wide as the header or a usual value, whichever is wider; the cause as wide as a no-reply
// with its detail (longer ones are whole in the tooltip), the hex columns as one request of a
// test command.
int TrafficWindow::ColumnWidth(int column) const {
    static const char *const usual[TrafficModel::ColumnCount] = {
        "00:00:00.000",
        "no-reply: no byte within 1000 ms (Response Delay 100)",
        "1250.0",
        "247",
        "COM8",
        "write10",
        "5",
        "01 03 00 00 00 01 84 0A",
        "01 03 00 00 00 01 84 0A"};
    constexpr int Padding = 16;
    const QString header = model_->headerData(column, Qt::Horizontal).toString();
    return std::max(fontMetrics().horizontalAdvance(QLatin1String(usual[column])),
                    table->horizontalHeader()->fontMetrics().horizontalAdvance(header)) +
           Padding;
}

// The window opens wide enough for every column up to the request and a request and a reply
// beside them, within the screen: the cause is never off-screen at the size the window opens.
void TrafficWindow::FitToColumnsReadFirst() {
    int wanted = 0;
    for (int column = 0; column < TrafficModel::ColumnCount; ++column)
        wanted += ColumnWidth(column);
    const QMargins margins = layout()->contentsMargins();
    wanted += margins.left() + margins.right() + 2 * table->frameWidth() +
              style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        wanted = std::min(wanted, screen->availableGeometry().width());
    if (width() < wanted)
        resize(wanted, height());
}

// Where the window system would put it, a window of this size may hang below the screen (over a
// tester window low on a small laptop screen): it opens within the screen's free area, over
// the window that opened it where there is room.
void TrafficWindow::KeepOnScreen() {
    const QWidget *opener = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen *display = opener ? opener->screen() : screen();
    if (!display)
        return;
    // The frame the window system draws around it, where it is known yet; a title bar at least.
    QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    frame.setTop(std::max(frame.top(), style()->pixelMetric(QStyle::PM_TitleBarHeight)));
    const QRect free = display->availableGeometry();
    // Title bar and bottom edge on the screen; the thin side borders may leave it where the
    // columns read first need the screen's whole width.
    const QSize most(free.width(), free.height() - frame.top() - frame.bottom());
    resize(size().boundedTo(most).expandedTo(minimumSizeHint().boundedTo(most)));
    const QRect sides = width() + frame.left() + frame.right() <= free.width()
                            ? free.marginsRemoved(QMargins(frame.left(), 0, frame.right(), 0))
                            : free;
    const QPoint centre = opener ? opener->frameGeometry().center() : free.center();
    const int left =
        std::clamp(centre.x() - width() / 2, sides.left(), sides.right() + 1 - width());
    const int tall = height() + frame.top() + frame.bottom();
    const int top = std::clamp(centre.y() - tall / 2, free.top(), free.bottom() + 1 - tall);
    // A window's position is its frame's. Given to the window system as the frame's too: one
    // that takes a position as the inside's keeps the inside off the screen's edges, which
    // would push borders meant to leave the screen onto it and the far side off it.
    const QPoint framePosition(left - frame.left(), top);
    if (QWindow *handle = windowHandle()) {
        // Placed by its frame, the window is on the screen it is placed on only if told so.
        if (handle->screen() != display && handle->screen()->virtualSiblings().contains(display))
            handle->setScreen(display);
        handle->setFramePosition(framePosition);
    }
    move(framePosition);
}

void TrafficWindow::showEvent(QShowEvent *event) {
    if (!placed_) {
        placed_ = true;
        KeepOnScreen();
    }
    QWidget::showEvent(event);
}

// The whole of the current row's record, as its narrow cells cannot show it.
void TrafficWindow::ShowDetails() {
    const QModelIndex current = table->currentIndex();
    if (!current.isValid() || model_->RecordGone(current.row())) {
        details->setText(tr("Select a row to read its whole record here."));
        return;
    }
    const int row = current.row();
    const auto cell = [&](int column) { return model_->index(row, column).data().toString(); };
    QStringList lines;
    lines << tr("%1  %2, attempt %3, slave %4, %5")
                 .arg(cell(TrafficModel::Time), cell(TrafficModel::Command),
                      cell(TrafficModel::Attempt), cell(TrafficModel::Slave),
                      cell(TrafficModel::Port));
    lines << tr("Cause: %1").arg(cell(TrafficModel::Cause));
    if (!cell(TrafficModel::ReplyTime).isEmpty())
        lines << tr("Reply time: %1 ms (%2)")
                     .arg(cell(TrafficModel::ReplyTime), model_->index(row, TrafficModel::ReplyTime)
                                                             .data(Qt::ToolTipRole)
                                                             .toString());
    lines << tr("Request: %1").arg(cell(TrafficModel::Request));
    lines << tr("Reply: %1").arg(cell(TrafficModel::Reply));
    const QString notes = model_->index(row, TrafficModel::Port).data(Qt::ToolTipRole).toString();
    if (!notes.isEmpty())
        lines << tr("Port: %1").arg(notes);
    details->setText(lines.join(u'\n'));
}

void TrafficWindow::ConnectControls() {
    connect(table->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TrafficWindow::ShowDetails);
    connect(model_, &TrafficModel::RowsChanged, this, &TrafficWindow::ShowDetails);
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

// Of every record, whichever rows are shown; filtered, the line says so.
void TrafficWindow::UpdateStatistics() {
    statisticsTimer_.stop();
    const TrafficSummary summary = model_->Summary();
    statisticsLabel->setText(model_->FailuresOnly()
                                 ? FilteredSummaryText(summary, model_->FailureCount())
                                 : SummaryText(summary));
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

// A regular file is replaced whole or not at all; a device or a pipe (a printer, a script
// reading /dev/stdin) is written into, as nothing can be renamed over it.
bool TrafficWindow::ExportCsv(const QString &path) {
    model_->Refresh();
    const QFileInfo target(path);
    QString error;
    const bool written = target.exists() && !target.isFile() && !target.isDir()
                             ? WriteCsvInto(path, error)
                             : ReplaceWithCsv(path, error);
    if (!written)
        QMessageBox::warning(this, tr("Export CSV"),
                             tr("The records could not be written to\n%1\n\n%2")
                                 .arg(QDir::toNativeSeparators(path), error));
    return written;
}

namespace {

// The file system's reason for a failed write. A disk that fills up takes part of a write and
// Qt then knows no reason ("Unknown error"); writing the rest once more makes the system give
// its own ("No space left on device").
QString WriteFailure(QFileDevice &file) {
    file.flush();
    return file.errorString();
}

} // namespace

// The header and the rows shown; false at the first write the file system refused.
bool TrafficWindow::WriteCsvRows(QFileDevice &file) const {
    if (file.write(CsvHeaderLine().toUtf8()) < 0)
        return false;
    for (int row = 0; row < model_->rowCount(); ++row)
        if (file.write(CsvLine(model_->RecordAt(row)).toUtf8()) < 0)
            return false;
    return file.flush();
}

// Through a temporary file renamed over the old one at the end. The error is the file
// system's own, taken before the temporary file is dropped (which would name the drop); the
// last buffered bytes are written out first, so their failure is caught before the rename.
bool TrafficWindow::ReplaceWithCsv(const QString &path, QString &error) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    if (WriteCsvRows(file) && file.commit())
        return true;
    error = file.isOpen() ? WriteFailure(file) : file.errorString();
    file.cancelWriting();
    return false;
}

bool TrafficWindow::WriteCsvInto(const QString &path, QString &error) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    if (WriteCsvRows(file))
        return true;
    error = WriteFailure(file);
    return false;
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
    if (!runner_ || runner_->Running() || lineTaken_ || !runner_->CanStart())
        return;
    repeatProgress->clear();
    runner_->Start(repeatCount->value(), std::chrono::milliseconds(repeatPause->value()),
                   LateWindow());
    UpdateRepeatControls();
}

// "auto" (below 0) leaves the window to the runner: it depends on the wait of the command.
std::optional<std::chrono::milliseconds> TrafficWindow::LateWindow() const {
    if (lateWindow->value() < 0)
        return std::nullopt;
    return std::chrono::milliseconds(lateWindow->value());
}

void TrafficWindow::StopRepeat() {
    if (runner_ && runner_->Running())
        runner_->Stop();
    UpdateRepeatControls();
}

void TrafficWindow::SetLineTaken(bool taken) {
    lineTaken_ = taken;
    const QString note = tr("The Monitor window is listening on the port");
    if (taken)
        repeatProgress->setText(note);
    else if (repeatProgress->text() == note)
        repeatProgress->clear();
    findLineButton->setEnabled(!taken);
    UpdateRepeatControls();
}

void TrafficWindow::UpdateRepeatControls() {
    const bool running = runner_ && runner_->Running();
    startButton->setEnabled(runner_ && !running && !lineTaken_ && runner_->CanStart());
    stopButton->setEnabled(running);
    repeatCount->setEnabled(!running);
    repeatPause->setEnabled(!running);
    lateWindow->setEnabled(!running);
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
