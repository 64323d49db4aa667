#pragma once
// What the port control needs from whoever drives it (the tester window, the command line):
// the port list's selection, the converter check box and the two message boxes of the link.
// Kept narrow so the link runs without widgets.

#include <QString>

class LinkHost {
public:
    virtual ~LinkHost() = default;
    virtual int SelectedComport() const = 0;           // position in Comport, 0 = "Com1"
    virtual bool UsbTicked() const = 0;                // the USB check box at this moment
    virtual void ShowWarning(const QString &text) = 0; // warning box, one OK button
    virtual void ShowError(const QString &text) = 0;   // error box, one OK button
    // The warning box of a port that would not open, with the cause and the remedy under the
    // text. A host that has no room for the cause shows the text alone.
    virtual void ShowOpenFailure(const QString &text, const QString &cause) {
        Q_UNUSED(cause);
        ShowWarning(text);
    }
};
