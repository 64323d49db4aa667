// The port list's tooltips in the tester window: what each ComN stands for, from the [PORTS]
// map and the devices present, when the window shows and again at every drop-down, so a map
// or an adapter changed since is told without a restart.

#include "platform/ports/port_description.h"
#include "platform/ports/port_survey.h"
#include "serial_window_fixture.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

namespace {

QStringList TipsOf(const QComboBox &list) {
    QStringList tips;
    for (int i = 0; i < list.count(); ++i)
        tips << list.itemData(i, Qt::ToolTipRole).toString();
    return tips;
}

// What the platform says of Com1 to Com8 at this moment.
QStringList TipsNow() {
    QStringList tips;
    for (const PortDescription &port : DescribeComPortsNow(8))
        tips << PortTooltip(port);
    return tips;
}

QByteArray Ports(const QString &com1, const QString &com2) {
    return QStringLiteral("[PORTS]\nCOM1=%1\nCOM2=%2\n").arg(com1, com2).toLocal8Bit();
}

} // namespace

class TestPortListTips : public QObject {
    Q_OBJECT
private slots:
    void everyEntryToldWhenTheWindowShows();
    void theMapReadAgainAtEveryDropDown();
};

void TestPortListTips::everyEntryToldWhenTheWindowShows() {
    WindowUnderTest t;
    const QString absent = t.home.Path() + QStringLiteral("/adapter-unplugged");
    QVERIFY(WriteSettingsFile(Ports(absent, QStringLiteral("tcp://127.0.0.1:1502"))));
    QComboBox *list = Control<QComboBox>(*t.window, "Comport");
    QVERIFY(t.ShowActive());
    const QStringList tips = TipsOf(*list);
    QCOMPARE(tips.size(), 8);
    QVERIFY2(tips[0].startsWith(absent) && tips[0].contains(u"Not present"), qPrintable(tips[0]));
    QVERIFY2(tips[1].startsWith(u"RTU over TCP to 127.0.0.1:1502"), qPrintable(tips[1]));
    QCOMPARE(tips, TipsNow()); // ComN without an entry: the automatic order's, as the list's
    QVERIFY(!tips.contains(QString()));
}

// The map changes while the window is open: the tips follow when the list drops down, and the
// pointer over an entry shows its tip.
void TestPortListTips::theMapReadAgainAtEveryDropDown() {
    WindowUnderTest t(Ports(QStringLiteral("tcp://127.0.0.1:1502"), {}));
    QComboBox *list = Control<QComboBox>(*t.window, "Comport");
    QVERIFY(t.ShowActive());
    QVERIFY(TipsOf(*list)[0].contains(u"127.0.0.1:1502"));
    QVERIFY(WriteSettingsFile(Ports(QStringLiteral("tcp://127.0.0.1:1600"), {})));
    QVERIFY(TipsOf(*list)[0].contains(u"127.0.0.1:1502")); // nothing reads the file by itself

    list->showPopup();
    QAbstractItemView *view = list->view();
    QVERIFY(QTest::qWaitForWindowExposed(view->window()));
    QVERIFY2(TipsOf(*list)[0].startsWith(u"RTU over TCP to 127.0.0.1:1600"),
             qPrintable(TipsOf(*list)[0]));
    QCOMPARE(TipsOf(*list), TipsNow());

    const QRect first = view->visualRect(list->model()->index(0, 0));
    QHelpEvent hover(QEvent::ToolTip, first.center(),
                     view->viewport()->mapToGlobal(first.center()));
    QCoreApplication::sendEvent(view->viewport(), &hover);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), TipsOf(*list)[0]);
    list->hidePopup();
    QToolTip::hideText();
    QCOMPARE(t.boxes.Count(), 0);
}

QTEST_MAIN(TestPortListTips)
#include "test_port_list_tips.moc"
