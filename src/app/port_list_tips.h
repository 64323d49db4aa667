#pragma once
// Tooltips on the entries of the port list: what each ComN stands for at this moment. Taken
// afresh when the window shows and every time the list drops down, so adapters plugged in or
// out since need no restart.

#include <QObject>

class QComboBox;

class PortListTips : public QObject {
    Q_OBJECT
public:
    explicit PortListTips(QComboBox *list, QObject *parent = nullptr);

    void Refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QComboBox *list_;
    QObject *popup_; // the list's drop-down, a window of its own
};
