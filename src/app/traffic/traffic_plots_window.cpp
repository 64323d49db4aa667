#include "app/traffic/traffic_plots_window.h"

#include "app/traffic/traffic_model.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

TrafficPlotsWindow::TrafficPlotsWindow(TrafficModel *model, QWidget *parent)
    : QWidget(parent, Qt::Window), model_(model), figures_(std::make_shared<const PlotFigures>()) {
    setupUi(this);
    replyTimesPlot->SetKind(PlotKind::ReplyTimes);
    caughtPlot->SetKind(PlotKind::Caught);
    failuresPlot->SetKind(PlotKind::Failures);
    updateTimer_.setSingleShot(true);
    updateTimer_.setInterval(UpdateInterval);
    connect(&updateTimer_, &QTimer::timeout, this, &TrafficPlotsWindow::UpdatePlots);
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

// The samples are read from the rows, not copied as whole records: 100,000 rows stay cheap.
void TrafficPlotsWindow::UpdatePlots() {
    updateTimer_.stop();
    model_->Refresh();
    std::vector<PlotSample> samples;
    samples.reserve(static_cast<std::size_t>(model_->rowCount()));
    for (int row = 0; row < model_->rowCount(); ++row)
        samples.push_back(PlotSampleOf(model_->RecordAt(row)));
    figures_ = std::make_shared<const PlotFigures>(FiguresOf(samples, Context().marks));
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
