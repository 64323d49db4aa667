#include "app/traffic/traffic_plots_window.h"

#include "app/traffic/traffic_model.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

TrafficPlotsWindow::TrafficPlotsWindow(TrafficModel *model, QWidget *parent)
    : QWidget(parent, Qt::Window), model_(model), figures_(std::make_shared<const PlotFigures>()) {
    setupUi(this);
    replyTimesPlot->SetKind(PlotKind::ReplyTimes);
    caughtPlot->SetKind(PlotKind::Caught);
    failuresPlot->SetKind(PlotKind::Failures);
    updateTimer_.setSingleShot(true);
    updateTimer_.setInterval(UpdateInterval);
    connect(&updateTimer_, &QTimer::timeout, this, &TrafficPlotsWindow::UpdateInBackground);
    connect(&background_, &QFutureWatcher<PlotFigures>::finished, this,
            &TrafficPlotsWindow::BackgroundDone);
    connect(model_, &TrafficModel::RowsChanged, this, &TrafficPlotsWindow::UpdateDue);
    connect(saveEvidenceButton, &QPushButton::clicked, this,
            &TrafficPlotsWindow::SaveEvidenceClicked);
}

void TrafficPlotsWindow::SetContextSource(std::function<EvidenceContext()> source) {
    contextSource_ = std::move(source);
    UpdateDue();
}

EvidenceContext TrafficPlotsWindow::Context() const {
    if (contextSource_)
        return contextSource_();
    EvidenceContext context;
    context.marks = MarksOf(std::chrono::milliseconds(context.line.ResponseDelay));
    return context;
}

std::vector<TrafficRecord> TrafficPlotsWindow::RecordsShown() const {
    model_->Refresh();
    std::vector<TrafficRecord> records;
    records.reserve(static_cast<std::size_t>(model_->rowCount()));
    for (int row = 0; row < model_->rowCount(); ++row)
        records.push_back(model_->RecordAt(row));
    return records;
}

void TrafficPlotsWindow::UpdateDue() {
    if (isVisible() && !updateTimer_.isActive())
        updateTimer_.start();
}

void TrafficPlotsWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    UpdatePlots();
}

void TrafficPlotsWindow::UpdatePlots() {
    updateTimer_.stop();
    ++updates_;
    model_->Refresh();
    Show(std::make_shared<const PlotFigures>(FiguresOf(model_->PlotSamples(), Context().marks)));
}

// With 100,000 rows the figures take longer than a repaint may stall the window: the GUI thread
// only copies the rows' samples, and one computation at a time runs in the pool.
void TrafficPlotsWindow::UpdateInBackground() {
    if (background_.isRunning()) {
        dueWhileBusy_ = true;
        return;
    }
    model_->Refresh();
    backgroundUpdate_ = ++updates_;
    background_.setFuture(
        QtConcurrent::run([samples = model_->PlotSamples(), marks = Context().marks] {
            return FiguresOf(samples, marks);
        }));
}

void TrafficPlotsWindow::BackgroundDone() {
    if (backgroundUpdate_ == updates_ && background_.future().resultCount() > 0)
        Show(std::make_shared<const PlotFigures>(background_.result()));
    if (std::exchange(dueWhileBusy_, false))
        UpdateDue();
}

void TrafficPlotsWindow::Show(std::shared_ptr<const PlotFigures> figures) {
    figures_ = std::move(figures);
    for (PlotCanvas *canvas : {replyTimesPlot, caughtPlot, failuresPlot})
        canvas->SetFigures(figures_);
}

void TrafficPlotsWindow::SaveEvidenceClicked() {
    const QString start = lastFolder_.isEmpty() ? QDir::homePath() : lastFolder_;
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Save evidence"), start);
    if (folder.isEmpty())
        return;
    lastFolder_ = folder;
    SaveEvidence(folder);
}

bool TrafficPlotsWindow::SaveEvidence(const QString &folder) {
    const std::vector<TrafficRecord> records = RecordsShown();
    const QString error = WriteEvidence(folder, records, Context(), palette(), font());
    if (!error.isEmpty()) {
        QMessageBox::warning(this, tr("Save evidence"),
                             tr("The evidence could not be written:\n%1").arg(error));
        return false;
    }
    evidenceLabel->setText(tr("Saved to %1").arg(QDir::toNativeSeparators(folder)));
    return true;
}
