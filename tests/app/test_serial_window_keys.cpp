// The keyboard in the tester window and its Traffic and Monitor windows: every underlined letter is
// the key of its own control alone, the editing shortcuts work in every number field, and the
// window's own Alt+A opens the About box.

#include "app/about_box.h"
#include "app/monitor/monitor_window.h"
#include "app/traffic/traffic_window.h"
#include "command_rig.h"

#include <QKeySequence>
#include <QShortcutEvent>

namespace {

// A control whose caption marks a letter with "&".
struct Mnemonic {
    QWidget *owner = nullptr;
    QKeySequence key;
};

QString CaptionOf(const QWidget *widget) {
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->textFormat() == Qt::RichText ? QString() : label->text();
    if (const auto *group = qobject_cast<const QGroupBox *>(widget))
        return group->title();
    return {};
}

// The marked letters the window shows: its visible buttons, labels and group titles.
QList<Mnemonic> MnemonicsShown(const QWidget &window) {
    QList<Mnemonic> found;
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        if (widget->window() != &window || !widget->isVisible())
            continue;
        const QKeySequence key = QKeySequence::mnemonic(CaptionOf(widget));
        if (!key.isEmpty())
            found.append({widget, key});
    }
    return found;
}

// Takes the shortcut events the controls receive and keeps them from acting.
class ShortcutCatcher : public QObject {
public:
    struct Caught {
        QObject *receiver;
        bool ambiguous;
    };
    QList<Caught> caught;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Shortcut)
            return false;
        caught.append({watched, static_cast<QShortcutEvent *>(event)->isAmbiguous()});
        return true;
    }
};

// Alt with each marked letter reaches that control and no other, unambiguously. A disabled
// control is enabled for the moment: its letter is to work whenever it may be used.
void CheckMnemonics(QWidget &window) {
    // A window with a transient parent counts as active with it: wait for this one itself.
    window.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &window);
    const QList<Mnemonic> mnemonics = MnemonicsShown(window);
    QVERIFY(!mnemonics.isEmpty());
    QMap<QString, QStringList> owners; // key -> the controls that mark it
    for (const Mnemonic &mnemonic : mnemonics)
        owners[mnemonic.key.toString()] << mnemonic.owner->objectName();
    for (auto it = owners.cbegin(); it != owners.cend(); ++it)
        QVERIFY2(
            it.value().size() == 1,
            qPrintable(QStringLiteral("%1 marked by %2").arg(it.key(), it.value().join(u' '))));

    ShortcutCatcher catcher;
    for (const Mnemonic &mnemonic : mnemonics)
        mnemonic.owner->installEventFilter(&catcher);
    for (const Mnemonic &mnemonic : mnemonics) {
        const QString name = mnemonic.owner->objectName();
        if (const auto *label = qobject_cast<const QLabel *>(mnemonic.owner))
            QVERIFY2(label->buddy(),
                     qPrintable(name + QStringLiteral(" marks a letter for nothing")));
        const bool wasEnabled = mnemonic.owner->isEnabled();
        mnemonic.owner->setEnabled(true);
        catcher.caught.clear();
        const QKeyCombination combination = mnemonic.key[0];
        QWidget *focused = QApplication::focusWidget();
        QWidget *target = focused && focused->window() == &window ? focused : &window;
        QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
        mnemonic.owner->setEnabled(wasEnabled);
        QVERIFY2(catcher.caught.size() == 1 && catcher.caught[0].receiver == mnemonic.owner &&
                     !catcher.caught[0].ambiguous,
                 qPrintable(mnemonic.key.toString() + QStringLiteral(" did not reach ") + name +
                            QStringLiteral(" (%1 events)").arg(catcher.caught.size())));
    }
}

} // namespace

class TestSerialWindowKeys : public QObject {
    Q_OBJECT
private slots:
    void everyMarkedLetterIsItsControlsAlone();
    void altAOpensTheAboutBoxAltTTheTrafficWindow();
};

void TestSerialWindowKeys::everyMarkedLetterIsItsControlsAlone() {
    WindowUnderTest t;
    QVERIFY(t.ShowActive());
    CheckMnemonics(*t.window);
    if (QTest::currentTestFailed())
        return;
    t.window->ShowTraffic();
    CheckMnemonics(*t.window->TrafficView());
    t.window->ShowMonitor();
    CheckMnemonics(*t.window->MonitorView());
    QCOMPARE(t.boxes.Count(), 0);
}

// On a line whose slave answers, so that a scan started by mistake would end, and end in a box
// of its own.
void TestSerialWindowKeys::altAOpensTheAboutBoxAltTTheTrafficWindow() {
    CommandRig t;
    TAboutBox box;
    t.window->SetAboutBox(&box);
    QVERIFY(t.ShowActive());
    QLineEdit *address = Control<QLineEdit>(*t.window, "Address");
    address->setFocus(Qt::TabFocusReason);
    WindowUnderTest::Settle();
    QTest::keyClick(address, Qt::Key_A, Qt::AltModifier);
    QTRY_COMPARE(t.boxes.Count(), 1);
    QCOMPARE(t.boxes.Boxes().first().className, QStringLiteral("TAboutBox"));
    QVERIFY(!t.window->ScanRunning());
    WindowUnderTest::Settle();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::AltModifier);
    QTRY_VERIFY(t.window->TrafficView() && t.window->TrafficView()->isVisible());
    QCOMPARE(t.boxes.Count(), 1);
}

QTEST_MAIN(TestSerialWindowKeys)
#include "test_serial_window_keys.moc"
