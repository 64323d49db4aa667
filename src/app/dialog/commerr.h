#pragma once
// The communication error dialog ERRFORM: shows why an exchange failed and lets the user send
// the request again, give up, or (where the caller allows it) accept the exchange anyway.
// Created once at start-up and reused for every showing.

#include "modbus/check_outcome.h"

#include "ui_commerr.h"

#include <QDialog>

class TERRFORM : public QDialog, public Ui::TERRFORM {
    Q_OBJECT
public:
    explicit TERRFORM(QWidget *parent = nullptr);

    // Shows the dialog modally and returns Accepted for Ignore, RetryChosen for Retry and Abort
    // for Abort. Closed any other way, it answers from RetryPressed(). The cause is the
    // recorder's named cause of the last attempt, shown below the message.
    CheckOutcome ShowCommError(const QString &message, ErrorDialogMode mode,
                               const QString &cause = {});

    // Everything a showing sets before it opens: Ignore's state, the message, the focus.
    void PrepareShowing(const QString &message, ErrorDialogMode mode, const QString &cause = {});

    // The last choice between Retry and Abort, kept across showings; false at start.
    bool RetryPressed() const { return retryPressed_; }
    // Set by Ignore; lasts until the next showing.
    bool IgnorePressed() const { return ignorePressed_; }

protected:
    // Esc presses Abort, as the dialog's cancel button.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void RETRYBClick();
    void ABORTBClick();
    void IGNOREClick();

    void Decorate();
    void ShowCause(const QString &cause);

    bool retryPressed_ = false;
    bool ignorePressed_ = false;
};
