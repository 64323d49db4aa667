// The close box pressed while a test command waits, in the program as it runs: the command
// unwinds at once, no box opens, nothing is saved, and the program ends with status 0.

#include "port_map.h"
#include "simulated_slave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int ProbeBound = 40000; // ms; the probe gives up by itself after 30 s
// A response delay of 2 s makes each reply wait 20 s: a close that waited for the command to
// time out would be plain to see.
constexpr int PromptQuit = 5000; // ms from the close box to the end of the main loop

QByteArray SettingsText(const QString &com1) {
    return QByteArray("[SETUP]\nMEDIUM=0\nTYPE=0\nPORT=0\nPARITY=0\nBAUDRATE=3\nADDRESS=1\n"
                      "STOPBITS=2\nDATABITS=8\nECHOBACK=0\nUSB=0\nRESPONSE_DELAY=2000\n"
                      "TRANSMISSION_DELAY=0\n") +
           PortsSection({{1, com1}});
}

int RequestsLogged(const QString &log) {
    return static_cast<int>(log.count(QStringLiteral(" rx ")));
}

} // namespace

class TestCloseDuringExchange : public QObject {
    Q_OBJECT
private slots:
    void closeBoxEndsTheProgram_data();
    void closeBoxEndsTheProgram();
};

void TestCloseDuringExchange::closeBoxEndsTheProgram_data() {
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QStringList>("switches");
    QTest::newRow("awaiting the reply") << "reply" << QStringList{"--silent"};
    // The pause case's first Read is answered; the second is closed before it is sent.
    QTest::newRow("pausing before reopening") << "pause" << QStringList{};
}

void TestCloseDuringExchange::closeBoxEndsTheProgram() {
    QFETCH(QString, stage);
    QFETCH(QStringList, switches);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("com1"));
    SimulatedSlave slave(link, dir.filePath(QStringLiteral("slave.log")));
    QVERIFY(slave.Start(switches));
    const QString ini = dir.filePath(QStringLiteral("config/QUILLONEX/TARNOVY/SETTINGS.ini"));
    QVERIFY(QDir().mkpath(QFileInfo(ini).absolutePath()));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(SettingsText(link));
    file.close();

    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(CLOSE_PROBE), {stage});
    QVERIFY(probe.waitForFinished(ProbeBound));
    const QString said = QString::fromLocal8Bit(probe.readAllStandardOutput());
    QVERIFY2(probe.exitStatus() == QProcess::NormalExit,
             qPrintable(QString::fromLocal8Bit(probe.readAllStandardError())));
    QVERIFY2(probe.exitCode() == 0, qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("closing while the command waits")), qPrintable(said));
    QVERIFY2(!said.contains(QStringLiteral("box:")), qPrintable(said));
    const QRegularExpressionMatch quit =
        QRegularExpression(QStringLiteral("quit (\\d+) ms after the close")).match(said);
    QVERIFY2(quit.hasMatch(), qPrintable(said));
    QVERIFY2(quit.captured(1).toInt() < PromptQuit, qPrintable(said));
    QVERIFY(said.contains(QStringLiteral("exit 0")));

    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), SettingsText(link));
    QCOMPARE(RequestsLogged(slave.Log()), 1);
}

QTEST_GUILESS_MAIN(TestCloseDuringExchange)
#include "test_close_during_exchange.moc"
