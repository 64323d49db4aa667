/*
 * Supplies LivePlots with samples from the traffic model and writes the records shown to an
 * evidence folder. Model changes and a new context source mark the plots as due, while showing the
 * window updates them at once. Plots and evidence both refresh the model first and use the same
 * Context().
 */
#include "app/traffic/traffic_plots_window.h"

#include "app/traffic/traffic_model.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <utility>

TrafficPlotsWindow::TrafficPlotsWindow(TrafficModel *model, QWidget *parent)
    : QWidget(parent, Qt::Window), model_(model) {
    setupUi(this);
    // The GUI thread only copies what the rows hold for the plots.
    plots_ = new LivePlots(this, {replyTimesPlot, caughtPlot, failuresPlot}, [this] {
        // Refresh may emit RowsChanged, which reaches UpdateDue while this snapshot is still being
        // taken.
        model_->Refresh();
        return LivePlots::Snapshot{model_->PlotSamples(), Context().marks};
    });
    connect(model_, &TrafficModel::RowsChanged, plots_, &LivePlots::UpdateDue);
    connect(saveEvidenceButton, &QPushButton::clicked, this,
            &TrafficPlotsWindow::SaveEvidenceClicked);
}

void TrafficPlotsWindow::SetContextSource(std::function<EvidenceContext()> source) {
    contextSource_ = std::move(source);
    plots_->UpdateDue();
}

EvidenceContext TrafficPlotsWindow::Context() const {
    if (contextSource_)
        return contextSource_();
    // Until a source is set, the marks follow the default line settings' ResponseDelay.
    EvidenceContext context;
    context.marks = MarksOf(std::chrono::milliseconds(context.line.ResponseDelay));
    return context;
}

std::vector<TrafficRecord> TrafficPlotsWindow::RecordsShown() const {
    // Drops rows whose records have left the store; RecordAt would return those as empty records.
    model_->Refresh();
    std::vector<TrafficRecord> records;
    records.reserve(static_cast<std::size_t>(model_->rowCount()));
    for (int row = 0; row < model_->rowCount(); ++row)
        records.push_back(model_->RecordAt(row));
    return records;
}

void TrafficPlotsWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    UpdatePlots();
}

void TrafficPlotsWindow::UpdatePlots() {
    plots_->UpdateNow();
}

void TrafficPlotsWindow::SaveEvidenceClicked() {
    const QString start = lastFolder_.isEmpty() ? QDir::homePath() : lastFolder_;
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Save evidence"), start);
    if (folder.isEmpty())
        return;
    // Remembered before writing, so the next dialog starts here even if the write fails.
    lastFolder_ = folder;
    SaveEvidence(folder);
}

bool TrafficPlotsWindow::SaveEvidence(const QString &folder) {
    const std::vector<TrafficRecord> records = RecordsShown();
    // An empty string means success; otherwise it is the reason shown to the user.
    const QString error = WriteEvidence(folder, records, Context(), palette(), font());
    if (!error.isEmpty()) {
        QMessageBox::warning(this, tr("Save evidence"),
                             tr("The evidence could not be written:\n%1").arg(error));
        return false;
    }
    evidenceLabel->setText(tr("Saved to %1").arg(QDir::toNativeSeparators(folder)));
    return true;
}
