#include "app/window_link_host.h"

#include "app/port_list_tips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>

WindowLinkHost::WindowLinkHost(QWidget &window, const QComboBox &ports, const QCheckBox &usb,
                               std::function<bool()> quiet)
    : window_(window), ports_(ports), usb_(usb), quiet_(std::move(quiet)) {}

int WindowLinkHost::SelectedComport() const {
    return ports_.currentIndex();
}

bool WindowLinkHost::UsbTicked() const {
    return usb_.isChecked();
}

void WindowLinkHost::ShowWarning(const QString &text) {
    if (!quiet_())
        QMessageBox::warning(&window_, tr("Warning"), text);
}

void WindowLinkHost::ShowError(const QString &text) {
    if (!quiet_())
        QMessageBox::critical(&window_, tr("Error"), text);
}

// The same warning, with what went wrong and what to do about it under the text.
void WindowLinkHost::ShowOpenFailure(const QString &text, const QString &cause) {
    if (quiet_())
        return;
    QMessageBox box(QMessageBox::Warning, tr("Warning"), text, QMessageBox::Ok, &window_);
    box.setInformativeText(cause);
    box.exec();
    if (portTips_)
        portTips_->Refresh();
}
