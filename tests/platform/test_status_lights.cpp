// The status lights and their controller, and the link label: the window's own widgets.

#include "platform/widgets/link_label.h"
#include "platform/widgets/status_light.h"
#include "platform/widgets/status_light_controller.h"
#include "scripted_com_port.h"

#include <QSignalSpy>
#include <QTest>

// Drives the lamps, their controller and the link label as real widgets, then reads back lamp
// state, painted pixels or what recording callbacks collected. Activity runs from the port's
// Transmitted and Received signals through the controller, which lights the matching lamp only
// while monitoring is on; the lamp later goes dark by itself. Lights does this wiring, except in
// the test where the moment of connecting is the point.
class TestStatusLights : public QObject {
    Q_OBJECT
private slots:
    void lightsStayDarkWhileNotMonitoring();
    void activityLightsTheMatchingLamp();
    void portTellsWhoeverListensWhenever();
    void lampGoesDarkAfterItsLitTime();
    void monitoringOffDarkensAtOnce();
    void lampPaintsLitAndDark();
    void linkOpensItsTargetOrBeeps_data();
    void linkOpensItsTargetOrBeeps();
    void linkLooksLikeALink();
};

namespace {

// Members are destroyed in reverse order, so the controller goes first, while the port and lamps
// whose addresses it was given still exist.
struct Lights {
    ScriptedComPort port;
    StatusLight tx;
    StatusLight rx;
    StatusLightController controller;

    Lights() {
        controller.SetComPort(&port);
        controller.SetTxLight(&tx);
        controller.SetRxLight(&rx);
    }
};

} // namespace

void TestStatusLights::lightsStayDarkWhileNotMonitoring() {
    Lights l;
    emit l.port.Transmitted();
    emit l.port.Received();
    QVERIFY(!l.tx.Lit());
    QVERIFY(!l.rx.Lit());
}

void TestStatusLights::activityLightsTheMatchingLamp() {
    Lights l;
    l.controller.SetMonitoring(true);
    QVERIFY(l.controller.Monitoring());
    l.port.SetOpen(true);
    l.port.QueueBytes(QByteArray("\x01\x03", 2));
    // Transmitted has been raised by the time QueueBytes returns, so no wait is needed; the dark
    // second lamp shows that the two signals are not crossed.
    QVERIFY(l.tx.Lit());
    QVERIFY(!l.rx.Lit());
    l.port.Deliver(QByteArray("\x01", 1));
    QTRY_VERIFY(l.rx.Lit());
}

// The port raises its activity signals only while someone listens: a controller that comes
// later, or stays when other listeners leave, still hears every exchange.
void TestStatusLights::portTellsWhoeverListensWhenever() {
    ScriptedComPort port;
    port.SetOpen(true);
    port.QueueBytes(QByteArray("\x01", 1)); // nobody listens yet
    auto *leavesWithItsReceiver = new QObject;
    // The context object is the receiver here, so deleting it ends the connection without a
    // disconnect call; the next connection is ended through its handle.
    connect(&port, &ComPort::Transmitted, leavesWithItsReceiver, [] {});
    const auto leavesByItself = connect(&port, &ComPort::Received, this, [] {});
    StatusLight tx;
    StatusLight rx;
    StatusLightController controller;
    controller.SetComPort(&port);
    controller.SetTxLight(&tx);
    controller.SetRxLight(&rx);
    controller.SetMonitoring(true);
    delete leavesWithItsReceiver;
    disconnect(leavesByItself);
    port.QueueBytes(QByteArray("\x01\x03", 2));
    QVERIFY(tx.Lit());
    port.Deliver(QByteArray("\x01", 1));
    QTRY_VERIFY(rx.Lit());
}

void TestStatusLights::lampGoesDarkAfterItsLitTime() {
    Lights l;
    l.controller.SetMonitoring(true);
    emit l.port.Transmitted();
    QVERIFY(l.tx.Lit());
    // The macro processes events while it polls, for up to a second, which lets the lamp's lit
    // time run out.
    QTRY_VERIFY_WITH_TIMEOUT(!l.tx.Lit(), 1000);
    QVERIFY(l.controller.Monitoring());
}

void TestStatusLights::monitoringOffDarkensAtOnce() {
    Lights l;
    l.controller.SetMonitoring(true);
    emit l.port.Transmitted();
    emit l.port.Received();
    l.controller.SetMonitoring(false);
    QVERIFY(!l.tx.Lit());
    QVERIFY(!l.rx.Lit());
    // Darkening the lamps is not enough: later activity must not light them again while monitoring
    // is off.
    emit l.port.Transmitted();
    QVERIFY(!l.tx.Lit());
}

void TestStatusLights::lampPaintsLitAndDark() {
    StatusLight lamp;
    lamp.resize(14, 14);
    const QImage dark = lamp.grab().toImage();
    lamp.SetLit(true);
    const QImage lit = lamp.grab().toImage();
    QVERIFY(dark != lit);
    // The centre comes from the image's own size, because a grab can hold more pixels than 14 by
    // 14 on a scaled screen.
    const QColor centre = lit.pixelColor(lit.width() / 2, lit.height() / 2);
    QVERIFY(centre.red() > centre.green());
}

void TestStatusLights::linkOpensItsTargetOrBeeps_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("desktopAnswers");
    QTest::addColumn<int>("opened");
    QTest::addColumn<int>("beeps");
    QTest::newRow("web address") << "https://www.quillonex.example" << true << 1 << 0;
    QTest::newRow("mail address") << "mailto:support@quillonex.example" << true << 1 << 0;
    // A refused target still costs one call of the opener; its false answer is what adds the beep,
    // hence 1 and 1.
    QTest::newRow("desktop refuses") << "https://www.quillonex.example" << false << 1 << 1;
    QTest::newRow("no target") << "" << true << 0 << 1;
}

void TestStatusLights::linkOpensItsTargetOrBeeps() {
    QFETCH(QString, target);
    QFETCH(bool, desktopAnswers);
    QFETCH(int, opened);
    QFETCH(int, beeps);
    LinkLabel link;
    link.SetCaption(QStringLiteral("a link"));
    link.SetTarget(target);
    QList<QUrl> urls;
    int beeped = 0;
    link.SetOpener([&](const QUrl &url) {
        urls.append(url);
        return desktopAnswers;
    });
    link.SetBeeper([&] { ++beeped; });
    link.resize(100, 16);
    link.show();
    QTest::mouseClick(&link, Qt::LeftButton);
    QCOMPARE(urls.size(), opened);
    if (opened)
        QCOMPARE(urls.first(), QUrl(target));
    QCOMPARE(beeped, beeps);
    // A press that ends outside the label is no click.
    QTest::mousePress(&link, Qt::LeftButton);
    // The label is 100 by 16, so (150, 30) lies outside it in both directions and the count must
    // stay as the first click left it.
    QTest::mouseRelease(&link, Qt::LeftButton, {}, QPoint(150, 30));
    QCOMPARE(urls.size(), opened);
}

void TestStatusLights::linkLooksLikeALink() {
    LinkLabel link;
    QVERIFY(link.font().underline());
    QCOMPARE(link.palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QCOMPARE(link.cursor().shape(), Qt::PointingHandCursor);
}

QTEST_MAIN(TestStatusLights)
#include "test_status_lights.moc"
