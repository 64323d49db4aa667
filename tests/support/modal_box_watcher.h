#pragma once
// Dismisses the modal boxes that the code under test opens, and records them: a timer polls
// QApplication::activeModalWidget() while the box runs its own event loop.

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>

class ModalBoxWatcher : public QObject {
public:
    struct Box {
        QString className;
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString informative; // a message box's second text, below the first
    };

    ModalBoxWatcher() {
        timer_.setInterval(std::chrono::milliseconds(5));
        connect(&timer_, &QTimer::timeout, this, &ModalBoxWatcher::Poll);
        timer_.start();
    }

    // Called with each box before it is dismissed (after it has been recorded).
    std::function<void(QWidget *)> onBox;

    const QList<Box> &Boxes() const { return boxes_; }
    int Count() const { return static_cast<int>(boxes_.size()); }
    QStringList Texts() const {
        QStringList texts;
        for (const Box &box : boxes_)
            texts.append(box.text);
        return texts;
    }
    void Clear() { boxes_.clear(); }

private:
    void Poll() {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            if (QApplication::activeWindow())
                lastActive_ = QApplication::activeWindow();
            return;
        }
        QPointer<QWidget> returnTo =
            modal->parentWidget() ? modal->parentWidget()->window() : lastActive_.data();
        if (!returnTo)
            returnTo = OtherVisibleWindow(modal);
        Box box;
        box.className = QString::fromLatin1(modal->metaObject()->className());
        box.title = modal->windowTitle();
        auto *message = qobject_cast<QMessageBox *>(modal);
        if (message) {
            box.text = message->text();
            box.icon = message->icon();
            box.informative = message->informativeText();
        }
        boxes_.append(box);
        if (onBox)
            onBox(modal);
        if (message && message->button(QMessageBox::Ok))
            message->button(QMessageBox::Ok)->click();
        else if (auto *dialog = qobject_cast<QDialog *>(modal); dialog && dialog->isVisible())
            dialog->close();
        // A desktop gives the activation back to the window the box came from; the headless
        // platform leaves no window active, so the watcher does what the desktop would.
        if (returnTo)
            QTimer::singleShot(std::chrono::milliseconds(1), returnTo, [returnTo] {
                if (returnTo->isVisible() && !QApplication::activeModalWidget())
                    returnTo->activateWindow();
            });
    }

    static QWidget *OtherVisibleWindow(QWidget *modal) {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window != modal && window->isVisible() && !qobject_cast<QDialog *>(window))
                return window;
        return nullptr;
    }

    QTimer timer_;
    QList<Box> boxes_;
    QPointer<QWidget> lastActive_;
};
