// Automatic drive address detection. Automatic scans every address with the line settings of
// the window; Abort Scan stops it. While it runs the window is given over as during a test
// command, and a line beside the address shows how far it has come. When nothing answers, the
// line-settings finder tries every baud rate and parity. Neither saves any settings.

#include "app/scan_controller.h"

#include "app/commands/address_scan.h"
#include "app/commands/command_runner.h"
#include "app/commands/line_settings_finder.h"
#include "app/line_settings_form.h"
#include "settings/comm_settings.h"
#include "settings/conversions.h"
#include "settings/line_rates.h"
#include "ui_serial.h"

#include <QMessageBox>

namespace {

QString AddressList(const std::vector<std::uint8_t> &addresses) {
    QStringList texts;
    for (const std::uint8_t address : addresses)
        texts.append(QString::number(address));
    return texts.join(QStringLiteral(", "));
}

// An estimate for the question whether to search the whole range: every address at every
// setting, each attempt its reply wait, each setting a fresh opening of the port.
int RangeMinutes(const TCommSettings &line, int addresses) {
    std::chrono::microseconds total{0};
    for (const LineCandidate &candidate : FinderCandidates())
        total += ScanReplyLimit(WithCandidate(line, candidate)) * addresses +
                 std::chrono::milliseconds(150);
    return static_cast<int>(std::chrono::ceil<std::chrono::minutes>(total).count());
}

} // namespace

ScanController::ScanController(QWidget &window, Ui::Serialsetup &ui, CommandRunner &runner,
                               const LineSettingsForm &form,
                               std::function<void(bool)> commandsEnabled)
    : window_(window), ui_(ui), runner_(runner), form_(form),
      commandsEnabled_(std::move(commandsEnabled)), scan_(std::make_unique<AddressScan>(runner)),
      finder_(std::make_unique<LineSettingsFinder>(runner)) {}

ScanController::~ScanController() = default;

std::uint16_t ScanController::RegisterInWindow() const {
    return static_cast<std::uint16_t>(LenientToInt(ui_.REGISTER->text()));
}

void ScanController::ScanAddresses() {
    if (runner_.Running() || scanning_)
        return;
    const TCommSettings line = form_.SettingsFromWindow();
    const std::uint16_t reg = RegisterInWindow();
    ui_.Label_receive->setText(QString());
    SetScanning(true);
    std::uint8_t reached = FirstScanAddress;
    const std::vector<std::uint8_t> found = scan_->Run(
        line, reg, FirstScanAddress, LastScanAddress, [this, &reached](const ScanProgress &state) {
            reached = state.address;
            ui_.ScanStatus->setText(
                tr("Trying %1\nFound: %2").arg(state.address).arg(state.found.size()));
            ui_.ScanStatus->setToolTip(AddressList(state.found));
        });
    SetScanning(false);
    // A port that would not open has warned already; a window that is closing asks nothing.
    if (!scan_->Opened() || closing_)
        return;
    if (!found.empty())
        ui_.Address->setText(QString::number(found.front()));
    ReportScan(found, reached);
}

void ScanController::ReportScan(const std::vector<std::uint8_t> &found, std::uint8_t reached) {
    const QString title = tr("Automatic drive address detection");
    const QString stopped = scan_->Aborted()
                                ? tr("Scan aborted at address %1.").arg(reached) + QLatin1Char('\n')
                                : QString();
    if (!found.empty()) {
        QMessageBox::information(
            &window_, title,
            stopped + tr("Drives answered at: %1.\nAddress %2 is now in the MODBUS Address field.")
                          .arg(AddressList(found))
                          .arg(found.front()));
        return;
    }
    if (scan_->Aborted()) {
        QMessageBox::information(
            &window_, title, stopped + tr("No drive had answered.") + EchoNote(scan_->EchoHeard()));
        return;
    }
    const TCommSettings line = form_.SettingsFromWindow();
    const auto answer = QMessageBox::question(
        &window_, title,
        tr("No drive answered at addresses %1 to %2 with these settings (%3, %4 data bits).")
                .arg(FirstScanAddress)
                .arg(LastScanAddress)
                .arg(LineText({line.BaudIndex, line.ParityIndex, line.StopBits}))
                .arg(line.DataBits) +
            EchoNote(scan_->EchoHeard()) + QStringLiteral("\n\n") +
            tr("Search for the baud rate and parity?"));
    if (answer == QMessageBox::Yes)
        FindLineSettings();
}

// Said once per report: only the line's own echo came back, which is no drive.
QString ScanController::EchoNote(bool echoHeard) const {
    if (ui_.ECHOB->isChecked() || !echoHeard)
        return {};
    return QStringLiteral("\n") + tr("The line echoes the requests: only their echo came back, "
                                     "which is no drive. Tick Echo back suppression.");
}

void ScanController::Abort() {
    scan_->Abort();
    finder_->Abort();
}

void ScanController::FindLineSettings() {
    if (runner_.Running() || scanning_)
        return;
    const auto address = static_cast<std::uint8_t>(LenientToInt(ui_.Address->text()));
    std::optional<FinderHit> hit;
    const bool addressUsable = address >= FirstScanAddress && address <= LastScanAddress;
    if (addressUsable) {
        hit = RunFinder(address, address);
        if (!finder_->Opened() || finder_->Aborted() || closing_)
            return;
    }
    if (!hit) {
        if (!AskForWholeRange(addressUsable ? std::optional(address) : std::nullopt))
            return;
        hit = RunFinder(FirstScanAddress, LastScanAddress);
        if (!finder_->Opened() || closing_)
            return;
    }
    if (hit)
        OfferFoundLine(*hit);
    else
        ReportNoLine();
}

bool ScanController::AskForWholeRange(std::optional<std::uint8_t> triedAddress) {
    const QString where =
        triedAddress ? tr("No baud rate and parity got a reply from address %1.").arg(*triedAddress)
                     : QString();
    const auto answer = QMessageBox::question(
        &window_, tr("Find line settings"),
        where + QLatin1Char(' ') +
            tr("Try every address from %1 to %2 at every baud rate and parity? This takes "
               "up to about %3 minutes; Abort Scan stops it.")
                .arg(FirstScanAddress)
                .arg(LastScanAddress)
                .arg(RangeMinutes(form_.SettingsFromWindow(), LastScanAddress)));
    return answer == QMessageBox::Yes && !closing_;
}

void ScanController::ReportNoLine() {
    QMessageBox::information(&window_, tr("Find line settings"),
                             (finder_->Aborted()
                                  ? tr("Search aborted; no drive had answered.")
                                  : tr("No drive answered at any baud rate and parity.")) +
                                 EchoNote(finder_->EchoHeard()));
}

std::optional<FinderHit> ScanController::RunFinder(std::uint8_t from, std::uint8_t to) {
    const TCommSettings line = form_.SettingsFromWindow();
    const std::uint16_t reg = RegisterInWindow();
    ui_.Label_receive->setText(QString());
    SetScanning(true);
    auto hit = finder_->Run(line, reg, from, to, [this](const FinderProgress &state) {
        ui_.ScanStatus->setText(tr("%1 %2\nat %3")
                                    .arg(BaudRateAt(state.line.baudIndex))
                                    .arg(QStringLiteral("NOE").at(state.line.parityIndex))
                                    .arg(state.address));
        ui_.ScanStatus->setToolTip(tr("Setting %1 of %2: %3")
                                       .arg(state.index + 1)
                                       .arg(state.count)
                                       .arg(LineText(state.line)));
    });
    SetScanning(false);
    return hit;
}

// The settings go into the window only when the user agrees; nothing is saved either way.
bool ScanController::OfferFoundLine(const FinderHit &hit) {
    const auto answer = QMessageBox::question(
        &window_, tr("Find line settings"),
        tr("A drive answered at address %1 with %2.\n\nPut these settings into the window?")
            .arg(hit.address)
            .arg(LineText(hit.line)));
    if (answer != QMessageBox::Yes || closing_)
        return false;
    ui_.BAUDR->setCurrentIndex(hit.line.baudIndex);
    ui_.PARITY->setCurrentIndex(hit.line.parityIndex);
    ui_.STOPBITS->setCurrentIndex(hit.line.stopBits - 1);
    ui_.Address->setText(QString::number(hit.address));
    return true;
}

// In the words of the lists: "19200 baud, Even Parity, 1 Stop Bit".
QString ScanController::LineText(const LineCandidate &line) const {
    return tr("%1 baud, %2, %3")
        .arg(BaudRateAt(line.baudIndex))
        .arg(ui_.PARITY->itemText(line.parityIndex))
        .arg(ui_.STOPBITS->itemText(line.stopBits - 1));
}

// While a scan runs the window is given over as during a command; only Abort Scan stays.
void ScanController::SetScanning(bool scanning) {
    scanning_ = scanning;
    commandsEnabled_(!scanning);
    ui_.AbortScan->setEnabled(scanning);
    ui_.ScanStatus->setVisible(scanning);
    if (!scanning) {
        ui_.ScanStatus->clear();
        ui_.ScanStatus->setToolTip(QString());
    }
}
