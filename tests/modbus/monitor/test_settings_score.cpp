// Finding the line settings by listening: a conversation sent at one baud rate and parity is
// delivered as a UART at every candidate setting would deliver it, and the scoring picks the
// sending setting alone. Also the re-framer the table relies on, against known characters.

#include "modbus/monitor/settings_score.h"
#include "monitor_bytes.h"
#include "settings/line_rates.h"
#include "uart_reframe.h"

#include <QTest>

namespace {

using Frames = std::vector<std::vector<std::uint8_t>>;

std::vector<std::uint8_t> Frame(const QString &body) {
    const QByteArray bytes = Rtu(body);
    return {bytes.begin(), bytes.end()};
}

// A master polling slaves 1, 2 and 7: reads with their replies, writes echoed, an exception and
// a request left unanswered, with varying register values.
Frames Conversation(int rounds) {
    Frames frames;
    for (int r = 0; r < rounds; ++r) {
        const QString value =
            QStringLiteral("%1").arg(0x1234 + r * 0x0101, 4, 16, QLatin1Char('0'));
        frames.push_back(Frame(QStringLiteral("010300000002")));
        frames.push_back(Frame(QStringLiteral("010304") + value + QStringLiteral("000A")));
        frames.push_back(Frame(QStringLiteral("02060010") + value));
        frames.push_back(Frame(QStringLiteral("02060010") + value));
        frames.push_back(Frame(QStringLiteral("070300200001")));
        frames.push_back(Frame(QStringLiteral("078302")));
        frames.push_back(Frame(QStringLiteral("0110000A000204") + value + value));
        frames.push_back(Frame(QStringLiteral("0110000A0002")));
        frames.push_back(Frame(QStringLiteral("020400000001"))); // no reply
    }
    return frames;
}

QString Name(const LineSettings &line) {
    const char parity = line.parity == ParityCode::Even  ? 'E'
                        : line.parity == ParityCode::Odd ? 'O'
                                                         : 'N';
    return QStringLiteral("%1 8%2%3").arg(line.baud).arg(QLatin1Char(parity)).arg(line.stopBits);
}

} // namespace

Q_DECLARE_METATYPE(LineSettings)

class TestSettingsScore : public QObject {
    Q_OBJECT
private slots:
    void reframer();
    void sendingSettingFound_data();
    void sendingSettingFound();
    void nothingQualifies();
    void alikeCandidatesNamed();
    void alikeAcrossStretches();
};

void TestSettingsScore::reframer() {
    const Frames frames{{0x01, 0x03, 0x55, 0xAA, 0xFF, 0x00}};
    const LineSettings n81{9600, ParityCode::None, 8, 1};
    const LineSettings e81{9600, ParityCode::Even, 8, 1};
    const LineSettings o81{9600, ParityCode::Odd, 8, 1};
    QCOMPARE(uart::Reframe(frames, n81, n81), frames[0]);
    QCOMPARE(uart::Reframe(frames, e81, e81), frames[0]);
    QCOMPARE(uart::Reframe(frames, {9600, ParityCode::None, 8, 2}, n81), frames[0]);
    // Even parity heard without parity: a parity bit of 0 stands where the stop bit should be.
    // 01 (one bit set, parity 1) comes through; 03 (two, parity 0) is a framing error, and the
    // low parity bit is then taken as a start bit of a character of ones.
    const std::vector<std::uint8_t> heard = uart::Reframe({{0x01}, {0x03}}, e81, n81);
    QCOMPARE(heard, (std::vector<std::uint8_t>{0x01, 0x00, 0xFF}));
    // Odd parity heard as even: every character fails its parity.
    QCOMPARE(uart::Reframe({{0x01, 0x03}}, o81, e81), (std::vector<std::uint8_t>{0x00, 0x00}));
}

void TestSettingsScore::sendingSettingFound_data() {
    QTest::addColumn<LineSettings>("sent");
    QTest::newRow("9600 8N1") << LineSettings{9600, ParityCode::None, 8, 1};
    QTest::newRow("19200 8E1") << LineSettings{19200, ParityCode::Even, 8, 1};
    QTest::newRow("115200 8O1") << LineSettings{115200, ParityCode::Odd, 8, 1};
    QTest::newRow("1200 8E1") << LineSettings{1200, ParityCode::Even, 8, 1};
    QTest::newRow("38400 8N1") << LineSettings{38400, ParityCode::None, 8, 1};
    QTest::newRow("57600 8O1") << LineSettings{57600, ParityCode::Odd, 8, 1};
    QTest::newRow("4800 8N2, found as 8N1") << LineSettings{4800, ParityCode::None, 8, 2};
    QTest::newRow("2400 8E2, found as 8E1") << LineSettings{2400, ParityCode::Even, 8, 2};
}

void TestSettingsScore::sendingSettingFound() {
    QFETCH(LineSettings, sent);
    const Frames frames = Conversation(6);
    std::vector<CandidateScore> scores;
    for (const LineSettings &candidate : SettingsCandidates(BaudRates))
        scores.push_back(
            {candidate, ScoreHeard(uart::Reframe(frames, sent, candidate), candidate)});
    const SettingsChoice choice = ChooseSettings(scores);
    QVERIFY(choice.best);
    const CandidateScore &best = scores[*choice.best];
    QCOMPARE(Name(best.line), Name({sent.baud, sent.parity, 8, 1}));
    QCOMPARE(best.score.frames, frames.size());
    for (const std::size_t alike : choice.alike)
        QFAIL(qPrintable(Name(scores[alike].line) + QStringLiteral(" scored alike")));
    // Every wrong candidate is far from qualifying, not a near miss.
    for (const CandidateScore &score : scores)
        if (&score != &best)
            QVERIFY2(score.score.bytesInFrames * 4 < score.score.bytes + 16,
                     qPrintable(Name(score.line)));
}

void TestSettingsScore::nothingQualifies() {
    // Silence, one lone frame, and noise with a frame in it: no setting can be told.
    const std::vector<std::uint8_t> one = Frame(QStringLiteral("010300000002"));
    std::vector<std::uint8_t> noisy(200, 0x5A);
    noisy.insert(noisy.begin() + 100, one.begin(), one.end());
    noisy.insert(noisy.begin() + 40, one.begin(), one.end());
    const LineSettings line{9600, ParityCode::None, 8, 1};
    for (const auto &bytes : {std::vector<std::uint8_t>{}, one, noisy}) {
        const HeardScore score = ScoreHeard(bytes, line);
        QVERIFY(!ChooseSettings({{line, score}}).best);
    }
    QCOMPARE(ScoreHeard(noisy, line).frames, std::size_t{2});
}

void TestSettingsScore::alikeCandidatesNamed() {
    // As on a pseudo-terminal: every candidate heard the same bytes.
    std::vector<std::uint8_t> bytes;
    for (const auto &frame : Conversation(2))
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    std::vector<CandidateScore> scores;
    for (const LineSettings &candidate : SettingsCandidates(std::vector<std::int32_t>{9600, 19200}))
        scores.push_back({candidate, ScoreHeard(bytes, candidate)});
    const SettingsChoice choice = ChooseSettings(scores);
    QCOMPARE(choice.best, std::optional<std::size_t>{0});
    QCOMPARE(choice.alike, (std::vector<std::size_t>{1, 2, 3, 4, 5}));
}

// As on a pseudo-terminal with traffic going on: each candidate heard its own stretch of the
// same polling, cut anywhere by the start and end of its listening.
void TestSettingsScore::alikeAcrossStretches() {
    std::vector<std::uint8_t> stream;
    for (int round = 0; round < 8; ++round)
        for (const auto &frame : Conversation(4))
            stream.insert(stream.end(), frame.begin(), frame.end());
    std::vector<CandidateScore> scores;
    std::size_t from = 0;
    for (const LineSettings &candidate :
         SettingsCandidates(std::vector<std::int32_t>{9600, 19200})) {
        from += 13; // never on a frame boundary twice alike
        const std::span<const std::uint8_t> heard(stream.data() + from, stream.size() / 2);
        scores.push_back({candidate, ScoreHeard(heard, candidate)});
    }
    const SettingsChoice choice = ChooseSettings(scores);
    QVERIFY(choice.best);
    QCOMPARE(choice.alike.size(), scores.size() - 1);
    // Noise inside what one heard sets it apart.
    std::vector<std::uint8_t> noisy(
        stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2));
    noisy.insert(noisy.begin() + 60, 200, 0xFF);
    scores.push_back(
        {{38400, ParityCode::None, 8, 1}, ScoreHeard(noisy, {38400, ParityCode::None, 8, 1})});
    QVERIFY(!ChooseSettings(scores).alike.empty());
    const std::vector<std::size_t> alike = ChooseSettings(scores).alike;
    QVERIFY(std::find(alike.begin(), alike.end(), scores.size() - 1) == alike.end());
}

QTEST_GUILESS_MAIN(TestSettingsScore)
#include "test_settings_score.moc"
