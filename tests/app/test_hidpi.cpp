// The windows on a screen scaled by 2 (run with QT_SCALE_FACTOR=2): the fixed sizes stay in
// device-independent pixels, and every picture is drawn from its twice-sized version instead
// of being stretched.

#include "app/about_box.h"
#include "app/dialog/commerr.h"
#include "app/startup.h"
#include "serial_window_fixture.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>

namespace {

// Has to agree with the QT_SCALE_FACTOR the test is run with; initTestCase checks that.
constexpr qreal Scale = 2.0;

// The button's picture as the scaled screen gets it: twice the pixels at a ratio of 2.
QImage PictureAtScale(const QAbstractButton &button) {
    const QPixmap pixmap = button.icon().pixmap(button.iconSize(), Scale);
    // QIcon does not enlarge a pixmap that is too small, so an icon with only the single-sized
    // picture fails this test and yields a null image. An icon size of 16 by 16 has to come back
    // as 32 by 32 pixels.
    if (!qFuzzyCompare(pixmap.devicePixelRatio(), Scale) || pixmap.size() != button.iconSize() * 2)
        return {};
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage Resource(const QString &name) {
    // Converted to the same format as PictureAtScale returns, because QImage equality also depends
    // on the format. An unknown name gives a null image, which equals no real picture.
    return QImage(QStringLiteral(":/tester/") + name)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

class TestHiDpi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void mainWindowKeepsItsSizeAndSharpPictures();
    void aboutBoxBannerIsTheTwiceSizedOne();
    void errorDialogGlyphsAreDrawnAtTheScale();
    void programIconForTheDesktop();
};

void TestHiDpi::initTestCase() {
    // When initTestCase fails, Qt Test skips the remaining cases, so a run without the scale
    // factor reports one clear failure instead of several misleading ones.
    QCOMPARE(qApp->devicePixelRatio(), Scale);
}

void TestHiDpi::mainWindowKeepsItsSizeAndSharpPictures() {
    WindowUnderTest under;
    TSerialsetup &window = *under.window;
    QVERIFY(under.ShowActive());
    QCOMPARE(window.size(), QSize(591, 549));
    const QPixmap grabbed = window.grab();
    // The window still measures 591 by 549 units, but its grab holds 1182 by 1098 real pixels.
    QCOMPARE(grabbed.size(), QSize(591, 549) * 2);
    const QList<std::pair<QAbstractButton *, QString>> buttons{
        {Control<QPushButton>(window, "TestCom"), QStringLiteral("read@2x.png")},
        {Control<QPushButton>(window, "testCom2"), QStringLiteral("write@2x.png")},
        {Control<QPushButton>(window, "testcom4"), QStringLiteral("write@2x.png")},
        {Control<QPushButton>(window, "TestCom3"), QStringLiteral("write_two@2x.png")},
        {Control<QPushButton>(window, "BitBtn1"), QStringLiteral("about@2x.png")},
        {Control<QPushButton>(window, "OkBtn"), QStringLiteral("close@2x.png")},
    };
    for (const auto &[button, picture] : buttons) {
        const QImage shown = PictureAtScale(*button);
        // Checked first so that a button without a double-sized picture is told apart from one
        // showing the wrong picture. The object name identifies the button in either case.
        QVERIFY2(!shown.isNull(), qPrintable(button->objectName()));
        QVERIFY2(shown == Resource(picture), qPrintable(button->objectName()));
    }
}

void TestHiDpi::aboutBoxBannerIsTheTwiceSizedOne() {
    TAboutBox box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.size(), QSize(600, 234));
    const QPixmap banner = box.Image2->pixmap();
    QCOMPARE(banner.devicePixelRatio(), Scale);
    // At a ratio of 2 these pixels cover 600 by 100 units, exactly the width of the box.
    QCOMPARE(banner.size(), QSize(1200, 200));
    QVERIFY(banner.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied) ==
            Resource(QStringLiteral("banner@2x.png")));
    QVERIFY(!PictureAtScale(*box.BitBtn1).isNull());
}

void TestHiDpi::errorDialogGlyphsAreDrawnAtTheScale() {
    TERRFORM dialog;
    const auto buttons = dialog.findChildren<QAbstractButton *>();
    // Without this count, a dialog whose buttons were not found would pass, as the loop below
    // would have nothing to check.
    QCOMPARE(buttons.size(), 3);
    for (const QAbstractButton *button : buttons)
        QVERIFY2(!PictureAtScale(*button).isNull(), qPrintable(button->objectName()));
}

// Without an installed theme icon (as here, in a build tree) the built-in one serves, at the
// sizes it was drawn.
void TestHiDpi::programIconForTheDesktop() {
    SetApplicationIcon();
    QCOMPARE(QGuiApplication::desktopFileName(), QString::fromLatin1(ApplicationId));
    const QIcon icon = QApplication::windowIcon();
    QVERIFY(!icon.isNull());
    // A request for 64 units at ratio 2 needs 128 pixels a side; a smaller built-in picture would
    // come back at its own size and fail the comparison.
    const QPixmap large = icon.pixmap(QSize(64, 64), Scale);
    QCOMPARE(large.size(), QSize(128, 128));
}

QTEST_MAIN(TestHiDpi)
#include "test_hidpi.moc"
