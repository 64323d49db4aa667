#pragma once
// A label that reads as a web link (blue, underlined, hand cursor) and, when clicked, asks the
// desktop to open its target with the handler for that kind of address. When the desktop
// refuses, it beeps; nothing else happens.

#include <QLabel>
#include <QUrl>
#include <functional>

class LinkLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString target READ Target WRITE SetTarget)
public:
    using Opener = std::function<bool(const QUrl &)>;
    using Beeper = std::function<void()>;

    explicit LinkLabel(QWidget *parent = nullptr);

    void SetCaption(const QString &caption) { setText(caption); }
    QString Caption() const { return text(); }
    void SetTarget(const QString &target) { target_ = target; }
    QString Target() const { return target_; }

    // The click action: opens the target, or beeps when that fails.
    void Activate();

    // The desktop's handler and the system beep by default; tests put recorders here.
    void SetOpener(Opener opener) { opener_ = std::move(opener); }
    void SetBeeper(Beeper beeper) { beeper_ = std::move(beeper); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString target_;
    Opener opener_;
    Beeper beeper_;
    bool pressed_ = false;
};
