// The About box: what every showing sets, the links, the banner and the close button; and how
// the tester window opens it.

#include "app/about_box.h"
#include "modal_box_watcher.h"
#include "platform/widgets/link_label.h"
#include "serial_window_fixture.h"

#include <QPixmap>
#include <QScreen>

namespace {

// Records what the links ask the desktop to open.
struct OpenedUrls {
    // Kept in click order, so a test can compare the entries by index.
    QList<QUrl> urls;
    // What the opener returns to the link; false plays a desktop that refuses the address, which
    // is the case where the link has to beep.
    bool desktopAnswers = true;
    int beeps = 0;

    // Swaps the link's opener and beeper for recorders, so a click starts no browser or mail
    // program. Both lambdas hold a pointer to this object, so it has to stay alive and in place
    // while the link can still be clicked.
    void Attach(LinkLabel *link) {
        link->SetOpener([this](const QUrl &url) {
            urls.append(url);
            return desktopAnswers;
        });
        link->SetBeeper([this] { ++beeps; });
    }
};

} // namespace

class TestAboutBox : public QObject {
    Q_OBJECT
private slots:
    void everyShowingSetsCaptionVersionAndLink();
    void layoutAndHints();
    void bannerAndWebLinkOpenTheSameAddress();
    void mailLinkOpensTheMailHandler();
    void refusedLinkBeepsAndTheBoxStaysOpen();
    void closeButtonEndsTheShowing();
    void mainWindowShowsItModallyAndKeepsItsFields();
    void centredOnTheScreenWhereverTheWindowIs();
};

// The caption, version and link are spoiled before each showing, so values set once at
// construction would fail here: the showing itself has to put them back.
void TestAboutBox::everyShowingSetsCaptionVersionAndLink() {
    TAboutBox box;
    for (int showing = 0; showing < 3; ++showing) {
        box.setWindowTitle(QStringLiteral("something else"));
        box.Version->setText(QStringLiteral("V0.00"));
        box.URL->SetCaption(QStringLiteral("elsewhere"));
        box.URL->SetTarget(QStringLiteral("https://elsewhere.example"));
        box.show();
        QCOMPARE(box.windowTitle(), QStringLiteral("About MODBUS RTU Communication Test Program"));
        QCOMPARE(box.Version->text(), QStringLiteral("V1.10"));
        QCOMPARE(box.URL->Caption(), QStringLiteral("https://www.quillonex.example"));
        QCOMPARE(box.URL->Target(), QStringLiteral("https://www.quillonex.example"));
        const QPoint screenCentre = box.screen()->availableGeometry().center();
        // The Manhattan length adds the offsets of both axes, so 2 leaves room for a pixel of
        // rounding in each.
        QVERIFY((box.frameGeometry().center() - screenCentre).manhattanLength() <= 2);
        // Calling show() on a visible box would do nothing; hiding it makes the next round a new
        // showing.
        box.hide();
    }
}

void TestAboutBox::layoutAndHints() {
    TAboutBox box;
    box.show();
    QCOMPARE(box.size(), QSize(600, 234));
    // Equal minimum and maximum sizes are what keep the user from resizing the box.
    QCOMPARE(box.minimumSize(), box.maximumSize());
    QCOMPARE(box.Image2->geometry(), QRect(0, 0, 600, 100));
    QCOMPARE(box.Image2->pixmap().size(), QSize(600, 100));
    QCOMPARE(box.Image2->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(box.Image2->toolTip(), QStringLiteral("Click here to visit our website"));
    // The panel starts where the 100 px banner ends, and 100 + 134 gives the box's height of 234.
    QCOMPARE(box.Panel1->geometry(), QRect(0, 100, 600, 134));
    QCOMPARE(box.Panel1->palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(box.Label5->text(), QStringLiteral("Visit us at:"));
    QCOMPARE(box.Label6->text(), QStringLiteral("E-mail us at:"));
    QCOMPARE(box.Label2->text(), QStringLiteral("MODBUS RTU Communication Test Program"));
    QVERIFY(box.Label2->font().bold());
    QCOMPARE(box.URL->pos(), QPoint(86, 16));
    QCOMPARE(box.OvcURL3->pos(), QPoint(94, 40));
    QCOMPARE(box.Version->pos(), QPoint(16, 112));
    QCOMPARE(box.URL->toolTip(), QStringLiteral("Click here to visit our home page"));
    QCOMPARE(box.OvcURL3->toolTip(), QStringLiteral("Click here to send email"));
    QCOMPARE(box.BitBtn1->geometry(), QRect(560, 96, 35, 33));
    QCOMPARE(box.BitBtn1->toolTip(), QStringLiteral("Close"));
    // The button carries an icon and no words, so its hint is the text that tells what it does.
    QVERIFY(box.BitBtn1->text().isEmpty());
    QVERIFY(!box.BitBtn1->icon().isNull());
    // The casts give the braces a single element type, so one loop can check both links.
    for (QWidget *link : {static_cast<QWidget *>(box.URL), static_cast<QWidget *>(box.OvcURL3)}) {
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(link->font().underline());
        QCOMPARE(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
    }
    // No text is cut by the place it has.
    for (QLabel *label : box.findChildren<QLabel *>())
        if (!label->text().isEmpty())
            QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->objectName()));
}

// The recorder is attached to URL alone. The banner's click can only show up in it by going
// through that link, which is how the test proves that both share one address and one opener.
void TestAboutBox::bannerAndWebLinkOpenTheSameAddress() {
    TAboutBox box;
    OpenedUrls opened;
    opened.Attach(box.URL);
    box.show();
    QTest::mouseClick(box.URL, Qt::LeftButton);
    QTest::mouseClick(box.Image2, Qt::LeftButton);
    QCOMPARE(opened.urls.size(), 2);
    QCOMPARE(opened.urls[0], QUrl(QStringLiteral("https://www.quillonex.example")));
    QCOMPARE(opened.urls[1], opened.urls[0]);
    QCOMPARE(opened.beeps, 0);
}

// The caption is the bare address, while the target opened adds the mailto: scheme. Comparing the
// whole list also proves that one click opens exactly one address.
void TestAboutBox::mailLinkOpensTheMailHandler() {
    TAboutBox box;
    OpenedUrls opened;
    opened.Attach(box.OvcURL3);
    box.show();
    QCOMPARE(box.OvcURL3->Caption(), QStringLiteral("support@quillonex.example"));
    QTest::mouseClick(box.OvcURL3, Qt::LeftButton);
    QCOMPARE(opened.urls, QList<QUrl>{QUrl(QStringLiteral("mailto:support@quillonex.example"))});
}

void TestAboutBox::refusedLinkBeepsAndTheBoxStaysOpen() {
    TAboutBox box;
    OpenedUrls opened;
    opened.desktopAnswers = false;
    opened.Attach(box.URL);
    box.show();
    // The click goes to the banner, not to the link, so the beep counted below also proves that a
    // refusal on this path reaches URL's beeper.
    QTest::mouseClick(box.Image2, Qt::LeftButton);
    QCOMPARE(opened.urls.size(), 1);
    QCOMPARE(opened.beeps, 1);
    QVERIFY(box.isVisible());
}

void TestAboutBox::closeButtonEndsTheShowing() {
    TAboutBox box;
    // exec() blocks until the box closes, so the click has to be queued before it and is delivered
    // by the box's own event loop.
    QTimer::singleShot(std::chrono::milliseconds(20), &box,
                       [&box] { QTest::mouseClick(box.BitBtn1, Qt::LeftButton); });
    box.exec();
    QVERIFY(!box.isVisible());
}

// The window waits while the box is open and gets its fields back as they were.
void TestAboutBox::mainWindowShowsItModallyAndKeepsItsFields() {
    WindowUnderTest t;
    TAboutBox box;
    t.window->SetAboutBox(&box);
    QVERIFY(t.ShowActive());
    // Index 6 is the entry that reads 57600 in the check at the end.
    Control<QComboBox>(*t.window, "BAUDR")->setCurrentIndex(6);
    Control<QLineEdit>(*t.window, "DATAREG")->setText(QStringLiteral("1234"));
    QString captionWhileOpen;
    bool windowBlocked = false;
    // Runs while the box is open, the only time the modal state can be seen; the results are kept
    // for checks after the click returns.
    t.boxes.onBox = [&](QWidget *modal) {
        captionWhileOpen = modal->windowTitle();
        windowBlocked = QApplication::activeModalWidget() == &box && box.isModal();
    };
    for (int showing = 0; showing < 2; ++showing) {
        QTest::mouseClick(Control<QPushButton>(*t.window, "BitBtn1"), Qt::LeftButton);
        QCOMPARE(captionWhileOpen, QStringLiteral("About MODBUS RTU Communication Test Program"));
        QVERIFY(windowBlocked);
        QVERIFY(!box.isVisible());
    }
    // The captured values survive from the first showing to the second, so this count is what
    // proves that the box came up twice.
    QCOMPARE(t.boxes.Count(), 2);
    // The window system hands activation back with a delay, hence a wait and not a plain check.
    QVERIFY(QTest::qWaitForWindowActive(t.window.get()));
    QCOMPARE(Control<QComboBox>(*t.window, "BAUDR")->currentText(), QStringLiteral("57600"));
    QCOMPARE(Control<QLineEdit>(*t.window, "DATAREG")->text(), QStringLiteral("1234"));
}

// Shows the box with the window at two places. A box centred over its window would move along with
// it and miss the screen's centre in at least one of them.
void TestAboutBox::centredOnTheScreenWhereverTheWindowIs() {
    WindowUnderTest t;
    TAboutBox box;
    t.window->SetAboutBox(&box);
    QVERIFY(t.ShowActive());
    QList<QPoint> offsets; // box centre less screen centre, per showing
    t.boxes.onBox = [&](QWidget *modal) {
        offsets << modal->frameGeometry().center() - modal->screen()->availableGeometry().center();
    };
    for (const QPoint &windowAt : {QPoint(0, 0), QPoint(150, 40)}) {
        t.window->move(windowAt);
        QTest::mouseClick(Control<QPushButton>(*t.window, "BitBtn1"), Qt::LeftButton);
    }
    // Checked before the loop, which would pass without testing anything if no box had been
    // recorded.
    QCOMPARE(offsets.size(), 2);
    for (const QPoint &offset : std::as_const(offsets))
        QVERIFY2(
            offset.manhattanLength() <= 4,
            qPrintable(QStringLiteral("%1,%2 off the centre").arg(offset.x()).arg(offset.y())));
}

QTEST_MAIN(TestAboutBox)
#include "test_about_box.moc"
