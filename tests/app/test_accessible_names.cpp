// What a screen reader is told about the tester window and the error dialog, through Qt's
// accessibility interface (the AT-SPI run in accessibility_atspi.sh checks the same on the bus).

#include "app/dialog/commerr.h"
#include "serial_window_fixture.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>

namespace {

QString Announced(QObject *object, QAccessible::Text text) {
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(object);
    return accessible ? accessible->text(text) : QStringLiteral("<none>");
}

} // namespace

class TestAccessibleNames : public QObject {
    Q_OBJECT
private slots:
    void fieldsAreNamedAfterTheirLabels_data();
    void fieldsAreNamedAfterTheirLabels();
    void writeTenHexButtonsAreToldApart();
    void visibleTextsStayAsTheyAre();
    void errorDialogCarriesItsMessage();
};

void TestAccessibleNames::fieldsAreNamedAfterTheirLabels_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("name");
    const QList<std::array<const char *, 3>> rows{
        {"ComportLabel", "Comport", "Communications Port"},
        {"BaudLabel", "BAUDR", "Baud Rate Setting"},
        {"StopBitsLabel", "STOPBITS", "Stop Bit Selection"},
        {"ParityLabel", "PARITY", "Parity Selection"},
        {"DataFormatLabel", "DATAFORMAT", "Data Format"},
        {"AddressLabel", "Address", "MODBUS Addres"},
        {"TransmitDelayLabel", "TRANSMIT_DELAY", "Transmission Delay"},
        {"ResponseLabel", "RESPONSE", "Response Delay"},
        {"RegisterLabel", "REGISTER", "Starting Register"},
        {"DataregLabel", "DATAREG", "Data 1"},
        {"Datareg2Label", "DATAREG2", "Data 2"},
    };
    for (const auto &[label, field, name] : rows)
        QTest::newRow(field) << label << field << name;
}

// Not the group box's caption: the field's own label, whose text begins with the name, and the
// label leads to the field, which is how a screen reader on Linux finds a list's label (Qt keeps
// a list's current value as its name there).
void TestAccessibleNames::fieldsAreNamedAfterTheirLabels() {
    QFETCH(QString, label);
    QFETCH(QString, field);
    QFETCH(QString, name);
    WindowUnderTest under;
    auto *labelWidget = under.window->findChild<QLabel *>(label);
    auto *fieldWidget = under.window->findChild<QWidget *>(field);
    QVERIFY(labelWidget && fieldWidget);
    QCOMPARE(fieldWidget->accessibleName(), name);
    if (qobject_cast<QLineEdit *>(fieldWidget))
        QCOMPARE(Announced(fieldWidget, QAccessible::Name), name);
    QVERIFY(labelWidget->text().startsWith(name));
    QCOMPARE(labelWidget->buddy(), fieldWidget);
    const auto labels =
        QAccessible::queryAccessibleInterface(fieldWidget)->relations(QAccessible::Label);
    QVERIFY(std::any_of(labels.cbegin(), labels.cend(), [labelWidget](const auto &related) {
        return related.first->object() == labelWidget;
    }));
}

void TestAccessibleNames::writeTenHexButtonsAreToldApart() {
    WindowUnderTest under;
    QWidget *single = Control<QPushButton>(*under.window, "testcom4");
    QWidget *dual = Control<QPushButton>(*under.window, "TestCom3");
    QCOMPARE(Announced(single, QAccessible::Name), Announced(dual, QAccessible::Name));
    QCOMPARE(Announced(single, QAccessible::Description),
             QStringLiteral("Click here to test communication #10, Single Register"));
    QCOMPARE(Announced(dual, QAccessible::Description),
             QStringLiteral("Click here to test communication #10, Dual Register"));
}

// The names are for screen readers only; what the window shows is unchanged.
void TestAccessibleNames::visibleTextsStayAsTheyAre() {
    WindowUnderTest under;
    QCOMPARE(Control<QLabel>(*under.window, "AddressLabel")->text(),
             QStringLiteral("MODBUS Addres:"));
    QCOMPARE(Control<QLabel>(*under.window, "BaudLabel")->text(),
             QStringLiteral("Baud Rate Setting "));
    QCOMPARE(Control<QLabel>(*under.window, "DataregLabel")->text(), QStringLiteral("Data 1:"));
    // Alt+W is the 06h button's, so this one shows its words without the mark.
    QCOMPARE(Control<QPushButton>(*under.window, "testcom4")->text(),
             QStringLiteral("Write Register (10h)"));
    QCOMPARE(Control<QPushButton>(*under.window, "TestCom3")->toolTip(),
             QStringLiteral("Click here to test communication #10, Dual Register"));
}

// The focus opens on Retry, so the message reaches the listener as the dialog's description;
// each showing replaces the one before.
void TestAccessibleNames::errorDialogCarriesItsMessage() {
    TERRFORM dialog;
    for (const auto &[message, mode] :
         {std::pair{QStringLiteral("No message received!"), IgnoreDisabled},
          std::pair{QStringLiteral("?? Register No. Error Reported!"), IgnoreEnabled}}) {
        dialog.PrepareShowing(message, mode);
        QCOMPARE(Announced(&dialog, QAccessible::Description), message);
    }
}

QTEST_MAIN(TestAccessibleNames)
#include "test_accessible_names.moc"
