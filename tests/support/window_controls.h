#pragma once
// The tester window's controls as tests and tools reach them: by their object names, as a
// harness outside the program would, since the window keeps its form to itself.

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>
#include <QtGlobal>

// The control of that name and type in the window itself, not in a dialog or window it owns
// (the About box has a BitBtn1 of its own). A name that is missing or not unique ends the test.
template <typename W> W *Control(const QWidget &window, const char *objectName) {
    W *found = nullptr;
    for (W *candidate : window.findChildren<W *>(QString::fromLatin1(objectName))) {
        if (candidate->window() != window.window())
            continue;
        if (found)
            qFatal("Two controls named %s in the window", objectName);
        found = candidate;
    }
    if (!found)
        qFatal("No %s named %s in the window", W::staticMetaObject.className(), objectName);
    return found;
}
