#pragma once
// The tester window as the link sees it: the Comport selection, the USB check box, and the two
// message boxes, recorded instead of shown.

#include "link/link_host.h"

#include <QString>
#include <QStringList>

class FakeLinkHost : public LinkHost {
public:
    int SelectedComport() const override { return selected; }
    bool UsbTicked() const override { return usb; }
    void ShowWarning(const QString &text) override { warnings << text; }
    void ShowError(const QString &text) override { errors << text; }
    void ShowOpenFailure(const QString &text, const QString &cause) override {
        warnings << text;
        openCauses << cause;
    }

    int selected = 0;
    bool usb = false;
    QStringList warnings;
    QStringList errors;
    QStringList openCauses; // the second line of each open failure warning
};
