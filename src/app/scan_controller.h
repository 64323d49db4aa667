#pragma once
// The window's address scan and line-settings finder: the Automatic and Abort Scan buttons,
// the progress line beside the address and the message boxes that report and ask. While a scan
// runs the window is given over as during a test command.

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AddressScan;
class CommandRunner;
class LineSettingsFinder;
class LineSettingsForm;
class QWidget;
struct FinderHit;
struct LineCandidate;
namespace Ui {
class Serialsetup;
}

class ScanController : public QObject {
    Q_OBJECT
public:
    // commandsEnabled gives the window's command buttons over and back.
    ScanController(QWidget &window, Ui::Serialsetup &ui, CommandRunner &runner,
                   const LineSettingsForm &form, std::function<void(bool)> commandsEnabled);
    ~ScanController() override;

    // Every address of the range with the window's line settings, then the line-settings
    // finder when nothing answered and the user asks for it.
    void ScanAddresses();
    // First at the address in the window, then, if the user agrees, across the whole range.
    void FindLineSettings();
    void Abort();
    // The window is closing: nothing more is asked or shown, and what runs stops.
    void WindowClosing() { closing_ = true; }

    bool Running() const { return scanning_; }
    AddressScan *Scan() const { return scan_.get(); }

private:
    void SetScanning(bool scanning);
    void ReportScan(const std::vector<std::uint8_t> &found, std::uint8_t reached);
    bool AskForWholeRange(std::optional<std::uint8_t> triedAddress);
    void ReportNoLine();
    std::optional<FinderHit> RunFinder(std::uint8_t from, std::uint8_t to);
    bool OfferFoundLine(const FinderHit &hit);
    QString LineText(const LineCandidate &line) const;
    QString EchoNote(bool echoHeard) const;
    std::uint16_t RegisterInWindow() const;

    QWidget &window_;
    Ui::Serialsetup &ui_;
    CommandRunner &runner_;
    const LineSettingsForm &form_;
    std::function<void(bool)> commandsEnabled_;
    std::unique_ptr<AddressScan> scan_;
    std::unique_ptr<LineSettingsFinder> finder_;
    bool scanning_ = false;
    bool closing_ = false;
};
