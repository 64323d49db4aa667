// The window program's command line, run as a technician runs it on a console: no display, no
// platform chosen. --help and --version answer without one; anything unknown is refused.

#include "tester_version.h"

#include <QProcess>
#include <QTest>

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
};

void TestCommandLine::answersWithoutADisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("errors");
    const QString version =
        QStringLiteral("Quillonex MODBUS RTU Communications Tester " TESTER_VERSION "\n");
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QString();
    QTest::newRow("-v") << QStringList{"-v"} << 0 << version << QString();
    QTest::newRow("--help") << QStringList{"--help"} << 0 << QStringLiteral("--version")
                            << QString();
    QTest::newRow("-h") << QStringList{"-h"} << 0 << QStringLiteral("MODBUS RTU") << QString();
    // A window system option beside ours is the application object's to take, not an error.
    QTest::newRow("-platform offscreen --version")
        << QStringList{"-platform", "offscreen", "--version"} << 0 << version << QString();
    // The window system's options are listed by the application object, which needs a platform.
    QTest::newRow("--help-all") << QStringList{"--help-all"} << 0 << QStringLiteral("-platform")
                                << QString();
    QTest::newRow("--verbose") << QStringList{"--verbose"} << 2 << QString()
                               << QStringLiteral("Unknown option 'verbose'.");
    QTest::newRow("stray argument")
        << QStringList{"COM1"} << 2 << QString() << QStringLiteral("Unexpected argument: COM1");
}

void TestCommandLine::answersWithoutADisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QString, errors);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Errors and --help-all come from the application object, which needs a platform.
    if (status != 0 || arguments.contains(QStringLiteral("--help-all")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    else
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TESTER_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    const QString standardOutput = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString standardError = QString::fromLocal8Bit(program.readAllStandardError());
    if (output.endsWith(QLatin1Char('\n')))
        QCOMPARE(standardOutput, output);
    else
        QVERIFY2(standardOutput.contains(output), qPrintable(standardOutput));
    QVERIFY2(standardError.contains(errors), qPrintable(standardError));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
