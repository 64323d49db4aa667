#pragma once
// A round line-state lamp: lit or dark. The light controller switches it.

#include <QColor>
#include <QWidget>

class StatusLight : public QWidget {
    Q_OBJECT
public:
    explicit StatusLight(QWidget *parent = nullptr);

    void SetLit(bool lit);
    bool Lit() const { return lit_; }

    void SetLitColor(const QColor &color);
    void SetNotLitColor(const QColor &color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool lit_ = false;
    QColor litColor_{0xFF, 0x20, 0x20};
    QColor notLitColor_{0x00, 0x60, 0x00};
};
