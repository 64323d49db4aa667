#pragma once
// The tester window as the link sees it: a port, the Comport selection, the USB check box, and
// the two message boxes, recorded instead of shown. Installs itself while it lives.

#include "link_host.h"

#include <QString>
#include <QStringList>

class FakeLinkHost : public LinkHost {
public:
    explicit FakeLinkHost(ComPort &port) : port_(port) { SetLinkHost(this); }
    ~FakeLinkHost() override { SetLinkHost(nullptr); }
    FakeLinkHost(const FakeLinkHost &) = delete;
    FakeLinkHost &operator=(const FakeLinkHost &) = delete;

    ComPort &Port() override { return port_; }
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

private:
    ComPort &port_;
};
