#pragma once
// The line-settings controls of the tester window: filled from the settings record, read back
// into one, and the rules of its entry fields (the key filter of the numeric edits, the range
// checks with their beep and warning, the register and data normalisation, the coupling of the
// stop-bit and parity lists).

#include <QList>
#include <QObject>
#include <cstdint>
#include <functional>

class LinkHost;
class MasterSession;
class QAction;
class QKeyEvent;
class QLineEdit;
class QRadioButton;
class QWidget;
struct TCommSettings;
namespace Ui {
class Serialsetup;
}

inline constexpr const char *AddressRangeText = "Address ranges from 1 - 254";
inline constexpr const char *ResponseRangeText = "Response delay range 5 - 2000 ms";
inline constexpr const char *TransmissionRangeText = "Transmission delay range 0 - 100 ms";
inline constexpr const char *RegisterRangeText = "Register ranges from 0 - 65535";
inline constexpr const char *DataRangeText = "Data ranges from 0 - 65535";

class LineSettingsForm : public QObject {
    Q_OBJECT
public:
    using Beeper = std::function<void()>;

    // Warnings go through the link's host, so they fall silent with the window's commands.
    LineSettingsForm(QWidget &window, Ui::Serialsetup &ui, MasterSession &session,
                     LinkHost &warnings);

    // The system beep unless a test counts beeps.
    void SetBeeper(Beeper beeper) { beep_ = std::move(beeper); }

    // The first showing fills every control; the first activation puts the same values once
    // more, which changes nothing.
    void FillAtFirstShow();
    void FillAgain();

    // The settings controls as a settings record; an address out of range keeps the record's.
    TCommSettings SettingsFromWindow() const;
    // True for an address in range; otherwise beeps, warns and puts the record's back.
    bool AcceptAddress();
    // A field was left and its check has not run yet: what the window shows may not be what a
    // command would send.
    bool CheckPending() const { return !pendingChecks_.isEmpty(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TCommSettings &Settings() const;
    void ConnectControls();
    void AddPortMenu();
    void FillFields();
    void FillLists();
    static void TickOnly(std::initializer_list<QRadioButton *> buttons, int index);

    void EchoSuppressionToggled();
    void UsbConverterToggled();
    void StopBitsChosen(int index);
    void ParityChosen(int index);

    bool DiscardsKey(const QKeyEvent &key);
    void FieldFocusChanged(QLineEdit *field, bool entering);
    void RunEntryCheck();
    void CheckAddress();
    void CheckResponseDelay();
    void CheckTransmissionDelay();
    void CheckEntry(QLineEdit *field, std::int32_t low, std::int32_t high, const char *message,
                    std::int32_t stored);
    void RefuseEntry(QLineEdit *field, const char *message, std::int32_t stored);
    void QueueCheck(QLineEdit *field);
    void WarnCorrected(QLineEdit *field);
    static bool NormaliseRegisterField(QLineEdit *field);

    QWidget &window_;
    Ui::Serialsetup &ui_;
    MasterSession &session_;
    LinkHost &warnings_;
    Beeper beep_;
    // "Low-latency reads" in the port list's context menu; kept for this run only.
    QAction *lowLatency_ = nullptr;
    // The entry checks the user has caused, in order; the first is running or about to run.
    // A field waits here once at most.
    QList<QLineEdit *> pendingChecks_;
};
