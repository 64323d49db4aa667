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
    box.setInformativeText(KeepPathRoots(cause));
    box.exec();
    if (portTips_)
        portTips_->Refresh();
}

// Line breaking keeps a slash with what comes before it, even a blank: a zero-width space
// lets the path begin a line, a word joiner keeps its root with its first name.
QString KeepPathRoots(const QString &text) {
    static constexpr QChar ZeroWidthSpace(0x200B);
    static constexpr QChar WordJoiner(0x2060);
    QString kept;
    kept.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool root = text[i] == u'/' && (i == 0 || !text[i - 1].isLetterOrNumber()) &&
                          i + 1 < text.size() && text[i + 1].isLetterOrNumber();
        if (root && i > 0 && text[i - 1].isSpace())
            kept += ZeroWidthSpace;
        kept += text[i];
        if (root)
            kept += WordJoiner;
    }
    return kept;
}
