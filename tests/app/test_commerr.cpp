// The communication error dialog ERRFORM, offscreen: its layout, and every way it closes with
// what ShowCommError then returns and what the two flags hold. One dialog serves every showing
// of a case, as in the tester, where it is created once and reused.

#include "app/dialog/commerr.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>

namespace {

// The ways a showing can be acted on, listed in the data rows and turned into real input by
// Perform.
enum class Action {
    ClickRetry,
    ClickAbort,
    ClickIgnore,
    AltR,
    AltA,
    AltI,
    EnterOnRetry,
    KeypadEnterOnRetry,
    SpaceOnRetry,
    Escape,
    CloseBox, // the title bar's close box, Alt+F4, Close in the window menu
    Close,    // the window closed by the program
};

} // namespace

// Lets the test tables store actions in their columns. The declarations have to stand at global
// scope, after the enum and before the first addColumn that uses the type.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(QList<Action>)

class TestCommErr : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again before every data row, so no row
    // inherits flags from another.
    void init();
    void windowLayout();
    void buttons_data();
    void buttons();
    void closing_data();
    void closing();
    void flagsAcrossShowings_data();
    void flagsAcrossShowings();
    void focusAndTabOrder_data();
    void focusAndTabOrder();
    void messageAndIgnoreStateEveryShowing();
    void wholeCauseBelowTheMessage_data();
    void wholeCauseBelowTheMessage();
    void modalAndCentredOnTheScreen();
    void cleanupTestCase();

private:
    // Looks a widget up by object name at any depth. A missing one ends the whole program through
    // qFatal, so callers can use the result without a null check.
    template <typename T> T *Child(const char *name) {
        T *child = dialog->findChild<T *>(QLatin1String(name));
        if (!child)
            qFatal("ERRFORM has no %s", name);
        return child;
    }
    QPushButton *Button(const char *name) { return Child<QPushButton>(name); }
    // Shows the dialog through ShowCommError and runs the probe once it is open and active.
    CheckOutcome ShowAndThen(ErrorDialogMode mode, const std::function<void()> &probe,
                             const QString &message = QStringLiteral("No message received!"),
                             const QString &cause = {});
    // Carries out one action on the open dialog. It has to run inside a probe, because it relies
    // on the dialog's focus widget and window handle.
    void Perform(Action action);

    // Owned by the test object, as it has no parent: init replaces it and cleanupTestCase deletes
    // the last one.
    TERRFORM *dialog = nullptr;
};

void TestCommErr::cleanupTestCase() {
    delete dialog;
}

// Program start: a dialog of its own, on which neither button has been pressed.
void TestCommErr::init() {
    // On the first call the pointer is still null, and deleting null does nothing.
    delete dialog;
    dialog = new TERRFORM;
}

// ShowCommError blocks until the dialog closes, so the probe is queued beforehand and runs inside
// the dialog's event loop. The probe has to close the dialog; if it does not, the guard does so
// after ten seconds. The outcome is passed on only when the probe ran and the guard did not fire.
CheckOutcome TestCommErr::ShowAndThen(ErrorDialogMode mode, const std::function<void()> &probe,
                                      const QString &message, const QString &cause) {
    bool probed = false;
    QTimer::singleShot(0, dialog, [this, &probe, &probed] {
        // Focus and key input depend on an active window, so the probe waits for activation. A
        // failure is only warned about and the probe still runs, which lets it close the dialog.
        if (!QTest::qWaitForWindowActive(dialog))
            qWarning("ERRFORM did not become active");
        probed = true;
        probe();
    });
    // A dialog still open long after the probe is a failure of the case, not a hang.
    QTimer guard;
    // A single-shot timer turns inactive once it fires, so isActive() after the showing tells
    // whether the guard had to step in.
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, dialog, [this] { dialog->done(QDialog::Rejected); });
    guard.start(std::chrono::seconds(10));
    const CheckOutcome outcome = dialog->ShowCommError(message, mode, cause);
    if (!probed || !guard.isActive())
        qWarning("ERRFORM closed without its probe or was closed by the guard");
    // 0xFF differs from the results the tables expect, 0, 1 and 3, so a showing that went wrong
    // cannot pass for a real choice.
    return guard.isActive() && probed ? outcome : CheckOutcome(0xFF);
}

// A failed QCOMPARE in here returns before the key is sent. The dialog then stays open until the
// guard in ShowAndThen closes it, and the test is already marked as failed.
void TestCommErr::Perform(Action action) {
    QPushButton *retry = Button("RetryB");
    switch (action) {
    case Action::ClickRetry:
        return QTest::mouseClick(retry, Qt::LeftButton);
    case Action::ClickAbort:
        return QTest::mouseClick(Button("AbortB"), Qt::LeftButton);
    case Action::ClickIgnore:
        return QTest::mouseClick(Button("Ignore"), Qt::LeftButton);
    case Action::AltR:
        // The key goes to whichever widget has the focus, as typed input would, so the button has
        // to react through its accelerator and not through having the focus.
        return QTest::keyClick(dialog->focusWidget(), Qt::Key_R, Qt::AltModifier);
    case Action::AltA:
        return QTest::keyClick(dialog->focusWidget(), Qt::Key_A, Qt::AltModifier);
    case Action::AltI:
        return QTest::keyClick(dialog->focusWidget(), Qt::Key_I, Qt::AltModifier);
    case Action::EnterOnRetry:
        // Return, Enter and Space act on the focused button, so the focus is checked first: these
        // rows also prove that the dialog opens on Retry.
        QCOMPARE(dialog->focusWidget(), retry);
        return QTest::keyClick(retry, Qt::Key_Return);
    case Action::KeypadEnterOnRetry:
        QCOMPARE(dialog->focusWidget(), retry);
        // Qt reports the keypad's key as Key_Enter and the main one as Key_Return, so each needs a
        // case of its own.
        return QTest::keyClick(retry, Qt::Key_Enter, Qt::KeypadModifier);
    case Action::SpaceOnRetry:
        QCOMPARE(dialog->focusWidget(), retry);
        return QTest::keyClick(retry, Qt::Key_Space);
    case Action::Escape:
        return QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
    case Action::CloseBox:
        // What the window system does for the close box, Alt+F4 and the window menu.
        dialog->windowHandle()->close();
        return;
    case Action::Close:
        // Closes the widget directly, whereas the case above goes through the native window's
        // handle. Both have to leave the same result.
        dialog->close();
        return;
    }
}

void TestCommErr::windowLayout() {
    QCOMPARE(dialog->objectName(), QStringLiteral("ERRFORM"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Error Detected"));
    QCOMPARE(dialog->size(), QSize(477, 161));
    QCOMPARE(dialog->minimumSize(), QSize(477, 161));
    // With the minimum equal to the maximum, the user cannot resize the dialog.
    QCOMPARE(dialog->maximumSize(), QSize(477, 161));
    const Qt::WindowFlags flags = dialog->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QCOMPARE(dialog->palette().color(QPalette::Window), QColor(Qt::white));

    auto *banner = Child<QFrame>("Panel1");
    QCOMPARE(banner->geometry(), QRect(0, 0, 477, 25));
    // Without automatic filling a child widget does not paint its palette's window colour, and the
    // red checked next would not be seen.
    QVERIFY(banner->autoFillBackground());
    QCOMPARE(banner->palette().color(QPalette::Window), QColor(Qt::red));
    auto *title = Child<QLabel>("Label1");
    QCOMPARE(title->parentWidget(), banner);
    QCOMPARE(title->text(), QStringLiteral("Communication Error"));
    QVERIFY(title->font().bold());
    QCOMPARE(title->palette().color(QPalette::WindowText), QColor(Qt::white));
    QCOMPARE(title->alignment(), Qt::AlignCenter);
    // The label covers the whole banner, so centring its text in the label centres it in the
    // banner. rect() is used because a child's geometry is relative to its parent.
    QCOMPARE(title->geometry(), banner->rect());

    auto *messageArea = Child<QFrame>("ERRMES");
    // The three strips stack without gaps: the banner takes 0 to 25, this area 25 to 120 and the
    // button bar 120 to 161, the dialog's full height.
    QCOMPARE(messageArea->geometry(), QRect(0, 25, 477, 95));
    QCOMPARE(messageArea->palette().color(QPalette::Window), QColor(Qt::white));
    auto *message = Child<QLabel>("ErrMes2");
    QCOMPARE(message->parentWidget(), messageArea);
    QCOMPARE(message->alignment(), Qt::AlignCenter);
    // Plain text keeps tags in a message from being read as markup;
    // messageAndIgnoreStateEveryShowing sends such a message.
    QCOMPARE(message->textFormat(), Qt::PlainText);
    QCOMPARE(message->height(), 95);

    auto *bar = Child<QFrame>("Panel3");
    QCOMPARE(bar->geometry(), QRect(0, 120, 477, 41));
    QCOMPARE(bar->frameShadow(), QFrame::Sunken);
    // A sunken shadow shows only if the frame has a width.
    QVERIFY(bar->frameWidth() > 0);
}

void TestCommErr::buttons_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    // The left edges lie 112 px apart and the buttons are 105 wide, which leaves 7 px between
    // neighbours. The last one ends at 360 + 105 = 465 in a bar 477 wide.
    QTest::addColumn<int>("left");
    QTest::newRow("Retry") << "RetryB"
                           << "&Retry"
                           << "Send command again" << 136;
    QTest::newRow("Ignore") << "Ignore"
                            << "&Ignore"
                            << "Ignore error and continue" << 248;
    QTest::newRow("Abort") << "AbortB"
                           << "&Abort"
                           << "Abort transmission" << 360;
}

void TestCommErr::buttons() {
    QFETCH(QString, name);
    QPushButton *button = Button(name.toLatin1().constData());
    QCOMPARE(button->parentWidget(), Child<QFrame>("Panel3"));
    // QTEST fetches the named column itself and compares it with the value, so these columns need
    // no QFETCH.
    QTEST(button->text(), "caption");
    QTEST(button->toolTip(), "hint");
    QFETCH(int, left);
    QCOMPARE(button->geometry(), QRect(left, 8, 105, 25));
    QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(!button->icon().isNull());
    // The disabled look is checked too, because Ignore is greyed out in showings that do not allow
    // it.
    QVERIFY(!button->icon().pixmap(QSize(16, 16), QIcon::Disabled).isNull());
}

void TestCommErr::closing_data() {
    // Holds an ErrorDialogMode as a number: 0 disables Ignore, 1 enables it. In the result column
    // 0 stands for Ignore, 1 for Retry and 3 for Abort.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("retryPressedBefore");
    QTest::addColumn<QList<Action>>("actions");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("retryPressedAfter");
    QTest::addColumn<bool>("ignorePressedAfter");

    using A = QList<Action>;
    QTest::newRow("Retry click") << 0 << false << A{Action::ClickRetry} << 1 << true << false;
    QTest::newRow("Retry Alt+R") << 0 << false << A{Action::AltR} << 1 << true << false;
    QTest::newRow("Retry Enter") << 0 << false << A{Action::EnterOnRetry} << 1 << true << false;
    QTest::newRow("Retry keypad Enter")
        << 1 << false << A{Action::KeypadEnterOnRetry} << 1 << true << false;
    QTest::newRow("Retry Space") << 1 << false << A{Action::SpaceOnRetry} << 1 << true << false;
    // The Abort rows start with RetryPressed set, so the false expected afterwards proves that
    // Abort clears it and not merely that it was never set.
    QTest::newRow("Abort click") << 0 << true << A{Action::ClickAbort} << 3 << false << false;
    QTest::newRow("Abort Alt+A") << 1 << true << A{Action::AltA} << 3 << false << false;
    QTest::newRow("Abort Esc") << 0 << true << A{Action::Escape} << 3 << false << false;
    QTest::newRow("Ignore click") << 1 << false << A{Action::ClickIgnore} << 0 << false << true;
    // Ignore returns 0 but leaves RetryPressed as it was, here true from an earlier showing.
    QTest::newRow("Ignore Alt+I, Retry kept") << 1 << true << A{Action::AltI} << 0 << true << true;
    // The click on the disabled button has to do nothing, so the dialog is still open for the
    // close box, which gives 3 because Retry was never pressed.
    QTest::newRow("Ignore disabled: click, then close box")
        << 0 << false << A{Action::ClickIgnore, Action::CloseBox} << 3 << false << false;
    QTest::newRow("Ignore disabled: Alt+I, then Retry")
        << 0 << false << A{Action::AltI, Action::ClickRetry} << 1 << true << false;
    QTest::newRow("close box, nothing ever pressed")
        << 0 << false << A{Action::CloseBox} << 3 << false << false;
    // Closing without a button repeats the remembered choice: RetryPressed is still true from the
    // earlier showing, so the result is 1. With the flag false, as in the row above, it is 3.
    QTest::newRow("close box, Retry last")
        << 0 << true << A{Action::CloseBox} << 1 << true << false;
    QTest::newRow("close box, Abort last")
        << 1 << false << A{Action::CloseBox} << 3 << false << false;
    QTest::newRow("closed by the program, Retry last")
        << 1 << true << A{Action::Close} << 1 << true << false;
}

// Each row uses up to three showings of one dialog: an optional Retry, an Ignore, and then the
// row's own actions, whose result and flags are compared.
void TestCommErr::closing() {
    QFETCH(int, mode);
    QFETCH(bool, retryPressedBefore);
    QFETCH(QList<Action>, actions);
    // Earlier showings leave RetryPressed as the row wants it (the dialog keeps it across
    // showings) and IgnorePressed set; every showing clears the latter first.
    if (retryPressedBefore)
        QCOMPARE(ShowAndThen(IgnoreDisabled, [this] { Perform(Action::ClickRetry); }), RetryChosen);
    // Ignore has to come after Retry, since the Retry showing would clear IgnorePressed again. The
    // next check shows that Ignore did not touch RetryPressed.
    QCOMPARE(ShowAndThen(IgnoreEnabled, [this] { Perform(Action::ClickIgnore); }), Accepted);
    QCOMPARE(dialog->RetryPressed(), retryPressedBefore);
    QVERIFY(dialog->IgnorePressed());

    const CheckOutcome outcome = ShowAndThen(ErrorDialogMode(mode), [this, &actions] {
        for (Action action : actions) {
            Perform(action);
            QTest::qWait(150); // an accelerator presses its button after a short flash
        }
    });

    // The cast matches the column's type, as QTEST needs both sides to be of one type. A failed
    // showing turns up here as 255.
    QTEST(int(outcome), "result");
    QTEST(dialog->RetryPressed(), "retryPressedAfter");
    QTEST(dialog->IgnorePressed(), "ignorePressedAfter");
    QVERIFY(!dialog->isVisible());
}

// Consecutive showings of the one dialog: RetryPressed carries the last choice between Retry
// and Abort into later showings; Ignore leaves it alone and lasts only one showing.
void TestCommErr::flagsAcrossShowings_data() {
    // The three lists run in parallel with one entry per showing, so they must have the same
    // length within a row.
    QTest::addColumn<QList<int>>("modes");
    QTest::addColumn<QList<Action>>("actions");
    QTest::addColumn<QList<int>>("results");

    using A = QList<Action>;
    QTest::newRow("first showing closed by the close box")
        << QList<int>{0} << A{Action::CloseBox} << QList<int>{3};
    QTest::newRow("Retry, then close box")
        << QList<int>{0, 0} << A{Action::ClickRetry, Action::CloseBox} << QList<int>{1, 1};
    QTest::newRow("Abort, then close box")
        << QList<int>{0, 1} << A{Action::ClickAbort, Action::CloseBox} << QList<int>{3, 3};
    QTest::newRow("Retry, Abort, close box")
        << QList<int>{0, 0, 0} << A{Action::AltR, Action::Escape, Action::CloseBox}
        << QList<int>{1, 3, 3};
    // Retry returns 1 and sets the flag, Ignore returns 0 and leaves it set, and so the close box
    // returns 1 again.
    QTest::newRow("Retry, Ignore, close box")
        << QList<int>{0, 1, 1} << A{Action::ClickRetry, Action::ClickIgnore, Action::CloseBox}
        << QList<int>{1, 0, 1};
    // The mirror of the row above: Esc counts as Abort and leaves the flag false, Ignore does not
    // change that, and the close box returns 3.
    QTest::newRow("Esc, Ignore, close box")
        << QList<int>{0, 1, 0} << A{Action::Escape, Action::ClickIgnore, Action::CloseBox}
        << QList<int>{3, 0, 3};
    // Ignore is not a choice that the close box repeats: with Retry never pressed, the second
    // showing gives 3 and not 0.
    QTest::newRow("Ignore, then close box")
        << QList<int>{1, 1} << A{Action::ClickIgnore, Action::CloseBox} << QList<int>{0, 3};
}

void TestCommErr::flagsAcrossShowings() {
    QFETCH(QList<int>, modes);
    QFETCH(QList<Action>, actions);
    QList<int> results;
    for (qsizetype i = 0; i < modes.size(); ++i) {
        const Action action = actions.at(i);
        // No wait is needed after the action, even for an accelerator that presses its button a
        // moment later, because ShowCommError returns only once the dialog has closed.
        results << ShowAndThen(ErrorDialogMode(modes.at(i)), [this, action] { Perform(action); });
    }
    QTEST(results, "results");
}

void TestCommErr::focusAndTabOrder_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("chain"); // the focus from opening on, Tab after Tab
    QTest::newRow("Ignore enabled") << 1 << QStringList{"RetryB", "AbortB", "Ignore", "RetryB"};
    // Tab skips a disabled button, so the round is one step shorter.
    QTest::newRow("Ignore disabled") << 0 << QStringList{"RetryB", "AbortB", "RetryB"};
}

void TestCommErr::focusAndTabOrder() {
    QFETCH(int, mode);
    QStringList chain;
    // Leave the focus on Abort in one showing: the next one opens on Retry all the same.
    ShowAndThen(IgnoreEnabled, [this] {
        // Escape closes the dialog while Abort still has the focus, which is the state that the
        // next showing has to reset.
        Button("AbortB")->setFocus();
        Perform(Action::Escape);
    });
    ShowAndThen(ErrorDialogMode(mode), [this, &chain] {
        chain << dialog->focusWidget()->objectName();
        // One Tab for each enabled button goes round once and ends on Retry again, so the chain
        // also proves that the order wraps.
        const int tabs = dialog->findChild<QPushButton *>("Ignore")->isEnabled() ? 3 : 2;
        for (int i = 0; i < tabs; ++i) {
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
            chain << dialog->focusWidget()->objectName();
        }
        // The probe has to close the dialog itself, or the showing would last until the guard ends
        // it.
        Perform(Action::ClickAbort);
    });
    QTEST(chain, "chain");
}

void TestCommErr::messageAndIgnoreStateEveryShowing() {
    auto *message = Child<QLabel>("ErrMes2");
    QPushButton *ignore = Button("Ignore");
    // A snapshot taken while the dialog is open, since the checks run only after all three
    // showings are over.
    struct Seen {
        QString text;
        bool ignoreEnabled;
    };
    QList<Seen> seen;
    const auto look = [&] {
        seen << Seen{message->text(), ignore->isEnabled()};
        Perform(Action::ClickRetry);
    };
    const QString exception = QStringLiteral("?? Write-in Error reported by!");
    // Leading, doubled and trailing blanks, an ampersand and tags: each would change if the text
    // were trimmed, simplified or read as markup.
    const QString spaced = QStringLiteral("  two  blanks & an ampersand <b>not bold</b> ");
    ShowAndThen(IgnoreEnabled, look, exception);
    // Ignore goes from enabled to disabled and back, so a state that is only ever switched one way
    // would be caught. The last message is empty and still has to replace the one before.
    ShowAndThen(IgnoreDisabled, look, spaced);
    ShowAndThen(IgnoreEnabled, look, QString());

    // A failed comparison leaves the function, which keeps the indexing below within the list.
    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen[0].text, exception);
    QVERIFY(seen[0].ignoreEnabled);
    QCOMPARE(seen[1].text, spaced);
    QVERIFY(!seen[1].ignoreEnabled);
    QCOMPARE(seen[2].text, QString());
    QVERIFY(seen[2].ignoreEnabled);
    // Between showings the dialog keeps what the last one left.
    QCOMPARE(message->text(), QString());
}

// The recorder's cause below the message, as the dialog shows it: every word of it inside the
// dialog and above the button bar, however long; the message where it always is, and the
// dialog at its own size whenever the cause takes one line. The next showing without a cause
// has that size again.
void TestCommErr::wholeCauseBelowTheMessage_data() {
    QTest::addColumn<QString>("cause");
    // Whether the cause needs more room than the usual 161 px of dialog height provides.
    QTest::addColumn<bool>("grows");
    QTest::newRow("none") << QString() << false;
    QTest::newRow("one line") << QStringLiteral("No reply within 100 ms.") << false;
    QTest::newRow("three lines")
        << QStringLiteral("Only the echo of the request came back, no reply after it: the line "
                          "echoes what the tester sends, and no drive answered at this address "
                          "with these line settings. If a drive is there, tick Echo back "
                          "suppression (RS485) and try again.")
        << true;
    QTest::newRow("many lines")
        << QStringLiteral("Reply CRC A1 B2 expected 3C 4D; received 01 03 02 12 34 A1 B2 after "
                          "12.4 ms. ")
               .repeated(6)
               .trimmed()
        << true;
}

void TestCommErr::wholeCauseBelowTheMessage() {
    QFETCH(QString, cause);
    QFETCH(bool, grows);
    const QString message = QStringLiteral("Invalid CRC in Response!");
    auto *line = Child<QLabel>("CauseLine");
    auto *messageArea = Child<QFrame>("ERRMES");
    auto *bar = Child<QFrame>("Panel3");
    struct Seen {
        QString text;
        QRect lineInDialog;
        // The height the wrapped text asks for at the width the label has; a smaller label would
        // cut lines off.
        int needed = 0;
        QSize dialogSize;
        QRect message;
        QRect messageArea;
        QRect bar;
        QRect retry;
        QString description;
    } seen;
    // Everything is measured inside the probe, while the layout for this cause is on screen, and
    // compared after the dialog has closed.
    ShowAndThen(
        IgnoreDisabled,
        [&] {
            seen = {line->text(),
                    QRect(line->mapTo(dialog, QPoint(0, 0)), line->size()),
                    line->heightForWidth(line->width()),
                    dialog->size(),
                    Child<QLabel>("ErrMes2")->geometry(),
                    messageArea->geometry(),
                    bar->geometry(),
                    Button("RetryB")->geometry(),
                    dialog->accessibleDescription()};
            Perform(Action::ClickAbort);
        },
        message, cause);

    QCOMPARE(seen.text, cause); // never cut short
    QVERIFY(line->wordWrap());
    QVERIFY2(
        seen.lineInDialog.height() >= seen.needed,
        qPrintable(
            QStringLiteral("%1 px shown of %2").arg(seen.lineInDialog.height()).arg(seen.needed)));
    QVERIFY(QRect(QPoint(0, 0), seen.dialogSize).contains(seen.lineInDialog));
    // bottom() is the last pixel row that still belongs to the line, so a value below the bar's
    // top means that they do not overlap.
    QVERIFY(seen.lineInDialog.bottom() < seen.bar.top());
    QCOMPARE(seen.lineInDialog.left(), 8);
    QCOMPARE(seen.lineInDialog.top(), 25 + 72);
    // The message keeps this place even when the dialog grows. Its width is 477 less 8 px on
    // either side, 461.
    QCOMPARE(seen.message, QRect(8, 0, 461, 95));
    QCOMPARE(seen.messageArea.topLeft(), QPoint(0, 25));
    // QRect's bottom() is top + height - 1, hence the + 1. At the usual size the area covers rows
    // 25 to 119, and the bar starts at 120.
    QCOMPARE(seen.messageArea.bottom() + 1, seen.bar.top());
    QCOMPARE(seen.bar.size(), QSize(477, 41));
    QCOMPARE(seen.bar.bottom() + 1, seen.dialogSize.height());
    QCOMPARE(seen.retry, QRect(136, 8, 105, 25));
    QCOMPARE(seen.dialogSize.width(), 477);
    // Compares two truth values, so a dialog that grows without need fails just like one that does
    // not grow when it should.
    QCOMPARE(seen.dialogSize.height() > 161, grows);
    if (!grows)
        QCOMPARE(seen.dialogSize, QSize(477, 161));
    // A screen reader gets the message and the cause on separate lines; with no cause there is no
    // trailing line break.
    QCOMPARE(seen.description, cause.isEmpty() ? message : message + u'\n' + cause);

    // A showing without a cause has to undo the growth and empty the line, as the same dialog
    // serves the next error.
    ShowAndThen(IgnoreDisabled, [this] { Perform(Action::ClickAbort); });
    QCOMPARE(dialog->size(), QSize(477, 161));
    QCOMPARE(bar->geometry(), QRect(0, 120, 477, 41));
    QCOMPARE(line->text(), QString());
}

// Centred on the screen, not over the program's other window wherever the user put it.
void TestCommErr::modalAndCentredOnTheScreen() {
    QWidget mainWindow;
    // A small window in the corner: a dialog centred over it would sit near 150,100, well away
    // from the centre of an ordinary screen.
    mainWindow.setGeometry(0, 0, 300, 200);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    bool modal = false;
    QPoint centre;
    QPoint screenCentre;
    ShowAndThen(IgnoreDisabled, [&] {
        // Taken while the dialog is open, because after closing it is no longer the active modal
        // widget.
        modal = dialog->isModal() && QApplication::activeModalWidget() == dialog;
        centre = dialog->frameGeometry().center();
        screenCentre = dialog->screen()->availableGeometry().center();
        Perform(Action::ClickAbort);
    });
    QVERIFY(modal);
    QVERIFY2((centre - screenCentre).manhattanLength() <= 4,
             qPrintable(QStringLiteral("centre %1,%2 on a screen centred at %3,%4")
                            .arg(centre.x())
                            .arg(centre.y())
                            .arg(screenCentre.x())
                            .arg(screenCentre.y())));
}

QTEST_MAIN(TestCommErr)
#include "test_commerr.moc"
