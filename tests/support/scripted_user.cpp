/*
 * Answers the communication error dialog from a list of choices and records what the window was
 * told. ShowCommError notes the dialog first, then has ScriptedUser pick the outcome, which can
 * depend on earlier answers.
 */
#include "scripted_user.h"

CheckOutcome ScriptedUser::Answer(ErrorDialogMode mode) {
    const Choice choice = asked_ < script_.size() ? script_[asked_] : Choice::Abort;
    // Goes on counting after the script has run out, so Asked() can exceed ScriptLength().
    ++asked_;
    switch (choice) {
    case Choice::Retry:
        retryPressed_ = true;
        return RetryChosen;
    case Choice::Abort:
        retryPressed_ = false;
        return Abort;
    case Choice::Ignore:
        if (mode == IgnoreEnabled)
            return Accepted;
        break;
    case Choice::CloseBox:
        break;
    }
    return retryPressed_ ? RetryChosen : Abort;
}

void UserHost::ClearRecord() {
    sendLabels = 0;
    receiveLabels.clear();
    dialogs.clear();
}

void UserHost::SetLabelSend(const QString &text) {
    labelSend = text;
    ++sendLabels;
}

void UserHost::SetLabelReceive(const QString &text) {
    labelReceive = text;
    receiveLabels << text;
}

CheckOutcome UserHost::ShowCommError(const QString &message, ErrorDialogMode mode) {
    dialogs << QStringLiteral("%1|%2").arg(int(mode)).arg(message);
    return user_.Answer(mode);
}
