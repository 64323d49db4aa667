#pragma once
// The user at the communication error dialog, played from a script, and the window as the engine
// sees it with that user in front of it: labels and dialogs recorded, nothing shown.

#include "modbus/check_outcome.h"
#include "modbus/engine_host.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

enum class Choice : std::uint8_t { Retry, Abort, Ignore, CloseBox };

// Each showing takes the next choice; once the script is used up the user aborts. Ignore on a
// dialog without it becomes the close box, which repeats the last of Retry and Abort pressed
// (Abort before either was).
class ScriptedUser {
public:
    explicit ScriptedUser(QList<Choice> script = {}) : script_(std::move(script)) {}

    CheckOutcome Answer(ErrorDialogMode mode);
    qsizetype Asked() const { return asked_; }
    qsizetype ScriptLength() const { return script_.size(); }

private:
    QList<Choice> script_;
    qsizetype asked_ = 0;
    bool retryPressed_ = false;
};

class UserHost : public EngineHost {
public:
    explicit UserHost(ScriptedUser &user) : user_(user) {}

    QString labelSend = QStringLiteral("-");
    QString labelReceive = QStringLiteral("-");
    int sendLabels = 0;        // how often Label_send was set
    QStringList receiveLabels; // every text Label_receive was given, in order
    QStringList dialogs;       // "mode|message" per showing

    // Forgets what was recorded; the labels keep their texts, as the window's would.
    void ClearRecord();

    void SetLabelSend(const QString &text) override;
    void SetLabelReceive(const QString &text) override;
    CheckOutcome ShowCommError(const QString &message, ErrorDialogMode mode) override;

private:
    ScriptedUser &user_;
};
