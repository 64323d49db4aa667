// The real modbus-rtu-cli against a slave that answers what was not asked, or not as asked, on a
// pseudo-terminal and over TCP: a line that echoes a 06h write (its echo repeats the reply byte
// for byte), a drive slower than the late window whose replies meet the next identical request,
// a device that sends valid frames unasked, and a reply that trickles in past the wait. None of
// them may pass for a plain answer, and no time of theirs may feed the suggested Response Delay.

#include "simulated_slave.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int status = -1;
    QList<QJsonObject> attempts;
    QJsonObject summary;
    QByteArray out;
    QByteArray err;
};

Run RunCli(const QStringList &arguments) {
    QProcess cli;
    cli.start(QStringLiteral(CLI_PROGRAM), QStringList{QStringLiteral("--json")} + arguments);
    if (!cli.waitForFinished(60'000)) {
        cli.kill();
        cli.waitForFinished();
    }
    Run run{cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1,
            {},
            {},
            cli.readAllStandardOutput(),
            cli.readAllStandardError()};
    for (const QByteArray &line : run.out.trimmed().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains(u"summary"))
            run.summary = object.value(u"summary").toObject();
        else
            run.attempts << object;
    }
    return run;
}

QString Explained(const Run &run) {
    return QString::fromUtf8(run.out + run.err);
}

// The attempts of transactions, bytes nobody asked for apart.
QList<QJsonObject> Attempts(const Run &run) {
    QList<QJsonObject> attempts;
    for (const QJsonObject &attempt : run.attempts)
        if (attempt.value(u"cause").toString() != u"unsolicited")
            attempts << attempt;
    return attempts;
}

} // namespace

class TestCliHostileSlave : public QObject {
    Q_OBJECT

private slots:
    void writeIsNotDoneOnItsEcho();
    void replyLaterThanTheLateWindow();
    void oneLostRequestLeavesOneReplyInDoubt();
    void unaskedFramesOnTheLine_data();
    void unaskedFramesOnTheLine();
    void tricklingReplyIsTimedToItsLastByte();

private:
    QTemporaryDir home_;
};

// A two-wire line gives back every request, and a 06h reply is the same bytes as its request:
// the first copy is the echo, the slave's reply follows it. Each repetition hears both, names
// the echo and advises the suppression; no reply is left over for the next repetition.
void TestCliHostileSlave::writeIsNotDoneOnItsEcho() {
    SimulatedSlave peer(home_.filePath(QStringLiteral("echoing")));
    QVERIFY(
        peer.Start({QStringLiteral("--echo"), QStringLiteral("--delay-ms"), QStringLiteral("20")}));
    const Run run = RunCli({QStringLiteral("--port"), peer.LinkPath(), QStringLiteral("--count"),
                            QStringLiteral("3"), QStringLiteral("write"), QStringLiteral("7"),
                            QStringLiteral("1500")});
    QVERIFY2(run.status == 1, qPrintable(Explained(run)));
    const QList<QJsonObject> attempts = Attempts(run);
    QVERIFY2(attempts.size() == 3, qPrintable(Explained(run)));
    for (const QJsonObject &attempt : attempts) {
        QCOMPARE(attempt.value(u"cause").toString(), QStringLiteral("echo-only"));
        const QString detail = attempt.value(u"detail").toString();
        QVERIFY2(detail.contains(u"came back twice") && detail.contains(u"Echo back suppression") &&
                     !detail.contains(u"stale"),
                 qPrintable(detail));
        QCOMPARE(attempt.value(u"reply").toString(), attempt.value(u"request").toString() + u' ' +
                                                         attempt.value(u"request").toString());
    }
    QVERIFY2(run.attempts.size() == 3, qPrintable(Explained(run))); // nothing left unasked
    QCOMPARE(run.summary.value(u"failed_transactions").toInt(), 3);
}

// The drive answers after 1150 ms, later than the late window of a second: its reply to the
// first read arrives soon after the second read went out and passes the judge. It is in doubt,
// its time is no reply time, the summary counts it, and the suggestion rests on no such time.
void TestCliHostileSlave::replyLaterThanTheLateWindow() {
    SimulatedSlave peer(home_.filePath(QStringLiteral("slow")));
    QVERIFY(peer.Start({QStringLiteral("--delay-ms"), QStringLiteral("1150")}));
    const Run run = RunCli({QStringLiteral("--port"), peer.LinkPath(), QStringLiteral("--count"),
                            QStringLiteral("3"), QStringLiteral("read"), QStringLiteral("0")});
    int inDoubt = 0;
    for (const QJsonObject &attempt : Attempts(run)) {
        const QString cause = attempt.value(u"cause").toString();
        if (attempt.value(u"reply_time_from").toString() == u"in-doubt") {
            ++inDoubt;
            QVERIFY(attempt.value(u"reply_ms").isNull());
            QVERIFY2(attempt.value(u"detail").toString().contains(u"in doubt"),
                     qPrintable(Explained(run)));
        } else if (!attempt.value(u"reply_ms").isNull()) {
            // Only a reply to this very request has a time: the drive's.
            QVERIFY2(attempt.value(u"reply_ms").toDouble() >= 1100.0, qPrintable(Explained(run)));
        }
        QVERIFY2(cause != u"ok" || attempt.value(u"reply_time_from").toString() == u"in-doubt",
                 qPrintable(Explained(run)));
    }
    QVERIFY2(inDoubt >= 1, qPrintable(Explained(run)));
    QCOMPARE(run.summary.value(u"replies_in_doubt").toInt(), inDoubt);
    const QJsonValue suggested = run.summary.value(u"suggested_response_delay_ms");
    QVERIFY2(suggested.isNull() || suggested.toInt() >= 115, qPrintable(Explained(run)));
}

// The first request is lost, the drive answers every later one at once. Only the first reply
// after the loss may be the lost request's (from a drive slower than the wait and the late
// window); the next comes far sooner after its forerunner than that drive would answer, so it
// and all after it are the requests' own, timed and counted.
void TestCliHostileSlave::oneLostRequestLeavesOneReplyInDoubt() {
    SimulatedSlave peer(home_.filePath(QStringLiteral("lossy")));
    QVERIFY(peer.Start(
        {QStringLiteral("--silent"), QStringLiteral("--fault-count"), QStringLiteral("1")}));
    const Run run = RunCli({QStringLiteral("--port"), peer.LinkPath(), QStringLiteral("--count"),
                            QStringLiteral("6"), QStringLiteral("--retries"), QStringLiteral("0"),
                            QStringLiteral("read"), QStringLiteral("0")});
    const QList<QJsonObject> attempts = Attempts(run);
    QVERIFY2(attempts.size() == 6, qPrintable(Explained(run)));
    QCOMPARE(attempts.front().value(u"cause").toString(), QStringLiteral("no-reply"));
    QCOMPARE(attempts.at(1).value(u"reply_time_from").toString(), QStringLiteral("in-doubt"));
    for (qsizetype k = 2; k < attempts.size(); ++k) {
        QVERIFY2(attempts.at(k).value(u"cause").toString() == u"ok" &&
                     !attempts.at(k).value(u"reply_ms").isNull(),
                 qPrintable(Explained(run)));
    }
    QCOMPARE(run.summary.value(u"replies_in_doubt").toInt(), 1);
}

void TestCliHostileSlave::unaskedFramesOnTheLine_data() {
    QTest::addColumn<bool>("tcp");
    QTest::newRow("pty") << false;
    QTest::newRow("tcp") << true;
}

// A device sends a valid reply of slave 1 every 2 ms, unasked: every read finds one that
// passes. None is a plain ok, and the frames between the transactions are recorded, over TCP as
// on the pty.
void TestCliHostileSlave::unaskedFramesOnTheLine() {
    QFETCH(bool, tcp);
    SimulatedSlave peer(tcp ? QString() : home_.filePath(QStringLiteral("babbling")));
    QStringList slave{QStringLiteral("--babble-ms"), QStringLiteral("2")};
    if (tcp)
        slave << QStringLiteral("--tcp") << QStringLiteral("0");
    QVERIFY(peer.Start(slave));
    const Run run =
        RunCli({QStringLiteral("--port"), tcp ? peer.PtyPath() : peer.LinkPath(),
                QStringLiteral("--count"), QStringLiteral("20"), QStringLiteral("--interval"),
                QStringLiteral("10"), QStringLiteral("read"), QStringLiteral("0")});
    const QList<QJsonObject> attempts = Attempts(run);
    QVERIFY2(attempts.size() >= 20, qPrintable(Explained(run)));
    // The first request may go out before the line was heard at all (a TCP connection just
    // made): a frame that comes then is indistinguishable from the reply. From the second on,
    // the traffic has been heard and no reply is a plain ok.
    for (const QJsonObject &attempt : attempts.mid(1))
        QVERIFY2(attempt.value(u"cause").toString() != u"ok" ||
                     attempt.value(u"reply_time_from").toString() == u"in-doubt",
                 qPrintable(Explained(run)));
    QVERIFY2(run.attempts.size() > attempts.size(), qPrintable(Explained(run))); // unsolicited
    QVERIFY2(run.summary.value(u"failures").toObject().value(u"unsolicited").toInt() >= 1,
             qPrintable(Explained(run)));
    // No reply time is counted but, at most, that of the first attempt.
    QVERIFY2(run.summary.value(u"suggestion_rests_on").toInt() <= 1, qPrintable(Explained(run)));
}

// Seven pieces 20 ms apart: the first byte comes at once, the last after 120 ms, past a wait of
// 100 ms. The late reply is timed from its true first byte; the suggestion covers the last, so a
// run at the suggested Response Delay takes every reply, and suggests the same again.
void TestCliHostileSlave::tricklingReplyIsTimedToItsLastByte() {
    SimulatedSlave peer(home_.filePath(QStringLiteral("trickling")));
    QVERIFY(peer.Start({QStringLiteral("--chunks"), QStringLiteral("7"),
                        QStringLiteral("--chunk-gap-ms"), QStringLiteral("20")}));
    const QStringList common{QStringLiteral("--port"),    peer.LinkPath(),
                             QStringLiteral("--count"),   QStringLiteral("4"),
                             QStringLiteral("--retries"), QStringLiteral("0")};
    const Run first =
        RunCli(common + QStringList{QStringLiteral("--timeout"), QStringLiteral("100"),
                                    QStringLiteral("read"), QStringLiteral("0")});
    QVERIFY2(first.summary.value(u"failures").toObject().value(u"late-reply").toInt() >= 1,
             qPrintable(Explained(first)));
    for (const QJsonObject &attempt : Attempts(first)) {
        // The first piece came at once, under load within some tens of ms, never after the wait.
        QVERIFY2(attempt.value(u"reply_ms").toDouble() < 90.0, qPrintable(Explained(first)));
    }
    const int suggested = first.summary.value(u"suggested_response_delay_ms").toInt();
    QVERIFY2(suggested * 10 >= 120, qPrintable(Explained(first)));
    const Run second =
        RunCli(common + QStringList{QStringLiteral("--response-delay"), QString::number(suggested),
                                    QStringLiteral("read"), QStringLiteral("0")});
    // Every reply whose last byte came within the wait is taken; one the slave, slowed by the
    // machine's load, ended later than the wait is late by its own last byte, and says so.
    int taken = 0;
    for (const QJsonObject &attempt : Attempts(second)) {
        if (attempt.value(u"cause").toString() == u"ok") {
            ++taken;
            continue;
        }
        const QRegularExpressionMatch ended =
            QRegularExpression(QStringLiteral("ended after ([0-9.]+) ms, the wait was ([0-9.]+)"))
                .match(attempt.value(u"detail").toString());
        QVERIFY2(ended.hasMatch() && ended.captured(1).toDouble() > ended.captured(2).toDouble(),
                 qPrintable(Explained(second)));
    }
    QVERIFY2(taken >= 2, qPrintable(Explained(second)));
    QVERIFY2(second.summary.value(u"suggested_response_delay_ms").toInt() * 10 >= 120,
             qPrintable(Explained(second)));
}

QTEST_GUILESS_MAIN(TestCliHostileSlave)
#include "test_cli_hostile_slave.moc"
