#pragma once
// The tester window as the serial link sees it: the port list's selection, the converter check
// box and the link's message boxes over the window.

#include "link/link_host.h"

#include <QCoreApplication>
#include <functional>

class PortListTips;
class QCheckBox;
class QComboBox;
class QWidget;

class WindowLinkHost final : public LinkHost {
    Q_DECLARE_TR_FUNCTIONS(WindowLinkHost)
public:
    // quiet says the window's command was abandoned: a program that is ending asks nobody.
    WindowLinkHost(QWidget &window, const QComboBox &ports, const QCheckBox &usb,
                   std::function<bool()> quiet);

    // A failed opening refreshes the port list's tips, which may name the cause.
    void SetPortTips(PortListTips *tips) { portTips_ = tips; }

    int SelectedComport() const override;
    bool UsbTicked() const override;
    void ShowWarning(const QString &text) override;
    void ShowError(const QString &text) override;
    void ShowOpenFailure(const QString &text, const QString &cause) override;

private:
    QWidget &window_;
    const QComboBox &ports_;
    const QCheckBox &usb_;
    std::function<bool()> quiet_;
    PortListTips *portTips_ = nullptr;
};

// The text with no line break allowed right after the slash a path begins with, and one
// allowed before it: Qt's line breaking never breaks before a slash, even after a blank, but
// may after it, and "/" alone at a line's end reads as no path at all ("/ tmp/..."). Breaks
// after the later slashes stay, so a long path still wraps.
QString KeepPathRoots(const QString &text);
