/*
 * Checks how well the listening program splits a line's bytes into frames. For each burst size
 * MeasureOne starts a player that writes a log of what it sent, lets the listener hear that line,
 * then stops it with SIGINT. Compare sets the listener's frame records and closing census against
 * the log, and two rows report the share of frames matched and the number of census counts that
 * differ.
 */
#include "monitor_framing.h"

#include "bench_table.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <vector>

namespace {

// The row and section titles spell out 19200 and 16 ms as text, so a change to either constant
// must be made there too.
constexpr int Baud = 19200;
constexpr int JitterMs = 16;

std::vector<QJsonObject> JsonLines(const QByteArray &text) {
    std::vector<QJsonObject> lines;
    // A line that is not valid JSON becomes an empty object, which the callers then skip because
    // it has none of the keys they look for.
    for (const QByteArray &line : text.split('\n'))
        if (!line.trimmed().isEmpty())
            lines.push_back(QJsonDocument::fromJson(line).object());
    return lines;
}

// False as long as the log does not exist or lacks the event, so it can be polled while the player
// is still writing. The text must match exactly, without spaces around the colon.
bool Played(const QString &logPath) {
    QFile log(logPath);
    return log.open(QIODevice::ReadOnly) && log.readAll().contains("\"event\":\"played\"");
}

// The counts a census keeps, from the log or from the census.
struct Counts {
    int requests = 0;
    int noReplies = 0;
    int badCrc = 0;
    int shortReplies = 0;
    int exceptions = 0;
    int noiseBytes = 0;

    int Differences(const Counts &other) const {
        // Counts the fields that differ, from 0 to 6, not by how much: 3 bad CRCs against 1, with
        // the rest equal, gives 1.
        return (requests != other.requests) + (noReplies != other.noReplies) +
               (badCrc != other.badCrc) + (shortReplies != other.shortReplies) +
               (exceptions != other.exceptions) + (noiseBytes != other.noiseBytes);
    }
};

struct Outcome {
    int frames = 0; // played, noise left out
    int framedAsPlayed = 0;
    Counts played;
    Counts census;
};

// Spaces the log's hex as the listener's records have it, so the two can be compared as strings:
// "0103ff" becomes "01 03 ff".
QString Hex(const QString &compact) {
    QStringList pairs;
    for (qsizetype i = 0; i + 1 < compact.size(); i += 2)
        pairs << compact.mid(i, 2);
    return pairs.join(u' ');
}

// Walks both lists in step. Each played frame uses up one record that is not noise, whether or not
// it matches, so a lost or extra record also shifts the frames after it: played A, B, C against
// records A, C scores 1 of 3. The played shortReplies stays 0, so a short reply in the census
// shows up as a difference.
Outcome Compare(const std::vector<QJsonObject> &played, const std::vector<QJsonObject> &records,
                const QJsonObject &census) {
    Outcome outcome;
    std::size_t next = 0;
    for (const QJsonObject &frame : played) {
        const QString role = frame[QStringLiteral("role")].toString();
        const QString fault = frame[QStringLiteral("fault")].toString();
        const QString hex = Hex(frame[QStringLiteral("hex")].toString());
        if (role == u"noise") {
            outcome.played.noiseBytes += static_cast<int>(hex.split(u' ').size());
            continue;
        }
        ++outcome.frames;
        outcome.played.requests += role == u"request";
        outcome.played.noReplies += fault == u"no-reply";
        outcome.played.exceptions += role == u"reply" && fault == u"exception";
        const bool garbled = role == u"reply" && fault == u"bad-crc";
        outcome.played.badCrc += garbled;
        // Only a garbled reply is expected as bad-crc; an exception reply is still expected as an
        // ordinary frame.
        const QString kind = garbled ? QStringLiteral("bad-crc") : QStringLiteral("frame");
        // Framed as played: the next record that is no noise has its bytes and kind.
        for (std::size_t at = next; at < records.size(); ++at) {
            if (records[at][QStringLiteral("role")].toString() == u"noise")
                continue;
            next = at + 1;
            if (records[at][QStringLiteral("hex")].toString() == hex &&
                records[at][QStringLiteral("kind")].toString() == kind)
                ++outcome.framedAsPlayed;
            break;
        }
    }
    // The census counts per slave, the log for the whole line, so the slaves are summed. For
    // exceptions the object's values are added whatever their keys: values 2 and 1 give 3.
    for (const QJsonValue &slave : census[QStringLiteral("slaves")].toArray()) {
        outcome.census.badCrc += slave[QStringLiteral("crc_errors")].toInt();
        outcome.census.shortReplies += slave[QStringLiteral("short_replies")].toInt();
        outcome.census.noReplies += slave[QStringLiteral("no_replies")].toInt();
        for (const QJsonValue &count : slave[QStringLiteral("exceptions")].toObject())
            outcome.census.exceptions += count.toInt();
    }
    outcome.census.requests = census[QStringLiteral("master")][QStringLiteral("requests")].toInt();
    outcome.census.noiseBytes = census[QStringLiteral("noise_bytes")].toInt();
    return outcome;
}

void MeasureOne(const QString &player, const QString &cli, int burst, int transactions) {
    const std::string what = "framing at 19200, bursts of " + std::to_string(burst) +
                             ", jitter 16 ms, " + std::to_string(transactions) + " transactions";
    // Declared before the processes so that it is destroyed after them. On an early return
    // QProcess's destructor kills what still runs before the directory with the log is removed.
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("played.jsonl"));
    QProcess play;
    // The burst size doubles as the seed, so a repeated run hands the player the same arguments
    // apart from the log path.
    play.start(player,
               {QStringLiteral("--play"), QStringLiteral("--baud"), QString::number(Baud),
                QStringLiteral("--burst"), QString::number(burst), QStringLiteral("--jitter-ms"),
                QString::number(JitterMs), QStringLiteral("--transactions"),
                QString::number(transactions), QStringLiteral("--seed"), QString::number(burst),
                QStringLiteral("--linger-ms"), QStringLiteral("1500"), QStringLiteral("--log"),
                log});
    if (!play.waitForStarted() || !play.waitForReadyRead(10'000)) {
        PrintFailure(what, "the player did not start");
        return;
    }
    // The player's first line of output is the path of the line that listen must open.
    const QString path = QString::fromLatin1(play.readLine().trimmed());
    QProcess listen;
    listen.start(cli, {QStringLiteral("listen"), QStringLiteral("--port"), path,
                       QStringLiteral("--baud"), QString::number(Baud)});
    if (!listen.waitForStarted()) {
        PrintFailure(what, "listen did not start");
        return;
    }
    QByteArray heard;
    // Ends after at most 3000 passes, about ten minutes with a silent listener, even if the log
    // never reports the end. Output is collected on the way.
    for (int waited = 0; !Played(log) && waited < 600'000; waited += 200) {
        listen.waitForReadyRead(200);
        heard += listen.readAllStandardOutput();
    }
    // A listener behind on a busy machine still has bytes to read: it is stopped only once it
    // has told nothing new for two seconds.
    while (listen.waitForReadyRead(2000))
        heard += listen.readAllStandardOutput();
    // Must come before the kill: processId() is 0 once the process has ended, and kill with 0
    // would signal the benchmark's own process group.
    if (listen.state() != QProcess::Running) {
        PrintFailure(what, "listen ended early: " +
                               listen.readAllStandardError().trimmed().toStdString());
        return;
    }
    ::kill(static_cast<pid_t>(listen.processId()), SIGINT);
    listen.waitForFinished(20'000);
    play.waitForFinished(20'000);
    // Picks up what listen wrote between the signal and its exit.
    heard += listen.readAllStandardOutput();
    std::vector<QJsonObject> records;
    QJsonObject census;
    for (const QJsonObject &line : JsonLines(heard)) {
        if (line.contains(QStringLiteral("frame")))
            records.push_back(line[QStringLiteral("frame")].toObject());
        else if (line.contains(QStringLiteral("census")))
            census = line[QStringLiteral("census")].toObject();
    }
    QFile file(log);
    file.open(QIODevice::ReadOnly);
    std::vector<QJsonObject> played;
    // A line without seq would have no role either, and Compare would count it as a frame.
    for (const QJsonObject &line : JsonLines(file.readAll()))
        if (line.contains(QStringLiteral("seq")))
            played.push_back(line);
    // An empty census would read as zero in each count and be scored as if it had been heard.
    if (played.empty() || census.isEmpty()) {
        PrintFailure(what, "nothing played or heard");
        return;
    }
    const Outcome outcome = Compare(played, records, census);
    // One frame missed in 200 gives 99.5 and misses the goal.
    PrintRow(what + ": frames framed as played (" + std::to_string(outcome.frames) + ")",
             100.0 * outcome.framedAsPlayed / outcome.frames, 2, "%", Goal::AtLeast(100));
    PrintRow("  census counts unlike the log's (" + std::to_string(outcome.played.badCrc) +
                 " bad CRCs played, " + std::to_string(outcome.census.badCrc) + " counted, " +
                 std::to_string(outcome.census.shortReplies) + " short)",
             outcome.census.Differences(outcome.played), 0, "counts", Goal::AtMost(0));
}

} // namespace

void MeasureFraming(const QString &player, const QString &cli, int transactions) {
    PrintSection("monitor's framing against the player's log, 19200 baud, jitter up to 16 ms, "
                 "listen told 16 ms");
    // Each burst size gets its own player, listener and log, so a failure in one does not keep the
    // next from running.
    for (const int burst : {1, 32, 62, 64})
        MeasureOne(player, cli, burst, transactions);
}
