/*
 * Finds the serial settings of a line by listening to it and sending nothing itself. One opening
 * of the port is switched through a list of candidate settings; the bytes heard under each are
 * collected for a fixed time, scored and printed at once as a JSON line. The scores of the
 * completed candidates then decide a final settings line, and the exit status follows from that
 * choice, a stop or a lost port.
 */
#include "app/cli/find_settings_run.h"

#include "app/cli/cli_exit.h"
#include "app/cli/cli_host.h"
#include "app/cli/cli_interrupt.h"
#include "app/cli/cli_options.h"
#include "app/cli/cli_report.h"
#include "app/cli/port_error_text.h"
#include "modbus/monitor/settings_score.h"
#include "platform/ports/com_port.h"
#include "platform/ports/listen_port.h"
#include "platform/ports/port_names.h"
#include "settings/line_rates.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>
#include <cstdio>

namespace {

// The context string is part of the key translations are looked up by; changing it leaves these
// messages untranslated.
QString Tr(const char *text) {
    return QCoreApplication::translate("FindSettingsRun", text);
}

// Flushed per line, so a reader on a pipe gets each candidate as its listening time ends.
void Print(const QJsonObject &object) {
    const QByteArray line = JsonLine(object);
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}

QString ParityName(ParityCode parity) {
    switch (parity) {
    case ParityCode::Even:
        return QStringLiteral("even");
    case ParityCode::Odd:
        return QStringLiteral("odd");
    case ParityCode::None:
        break;
    }
    // Reached for None and for a value outside the enumeration.
    return QStringLiteral("none");
}

QJsonObject LineJson(const LineSettings &line) {
    return {{QStringLiteral("baud"), line.baud},
            {QStringLiteral("parity"), ParityName(line.parity)},
            {QStringLiteral("data_bits"), line.dataBits}};
}

QJsonObject CandidateJson(const CandidateScore &candidate) {
    QJsonObject object = LineJson(candidate.line);
    // The casts pick one QJsonValue constructor; it has none for std::size_t.
    object.insert(QStringLiteral("frames"), static_cast<qint64>(candidate.score.frames));
    object.insert(QStringLiteral("bytes_in_frames"),
                  static_cast<qint64>(candidate.score.bytesInFrames));
    object.insert(QStringLiteral("bytes"), static_cast<qint64>(candidate.score.bytes));
    return object;
}

// The choice holds indices into scores, so it must come from this same vector, unchanged and in
// the same order. Without a best candidate the object holds found alone.
QJsonObject ChoiceJson(const std::vector<CandidateScore> &scores, const SettingsChoice &choice) {
    if (!choice.best)
        return {{QStringLiteral("found"), false}};
    QJsonObject object = CandidateJson(scores[*choice.best]);
    object.insert(QStringLiteral("found"), true);
    QJsonArray alike;
    for (const std::size_t i : choice.alike)
        alike.append(LineJson(scores[i].line));
    object.insert(QStringLiteral("alike"), alike);
    return object;
}

} // namespace

int RunFindSettings(const CliOptions &options) {
    if (options.entryOverride.startsWith(QStringLiteral("tcp://"), Qt::CaseInsensitive)) {
        PrintError(Tr("listen: %1 is no serial line").arg(options.port));
        return ExitUsage;
    }
    const QString device = options.entryOverride.isEmpty() ? DeviceForComNumber(options.comNumber)
                                                           : options.entryOverride;
    const std::vector<LineSettings> candidates = SettingsCandidates(BaudRates);
    ListenPort port;
    CliInterrupt interrupt;
    std::vector<std::uint8_t> heard;
    port.SetSink([&](std::span<const std::uint8_t> bytes, std::chrono::microseconds) {
        heard.insert(heard.end(), bytes.begin(), bytes.end());
    });
    std::vector<CandidateScore> scores;
    bool vanished = false;
    QObject::connect(&port, &ListenPort::Vanished, [&] { vanished = true; });
    try {
        // Thrown inside the try so that a missing device ends like a failed opening, with
        // ExitPortNotOpened.
        if (device.isEmpty())
            throw PortError(Tr("%1: no such port").arg(options.port).toStdString());
        // front() needs at least one candidate in the list.
        port.Open(device, candidates.front());
        for (const LineSettings &candidate : candidates) {
            port.SetLine(candidate);
            // Cleared after the switch, so bytes collected under the previous settings don't count
            // for this candidate.
            heard.clear();
            // A new loop per candidate: its timer and connections go with it and don't pile up.
            QEventLoop loop;
            QTimer::singleShot(options.listen.tryTime, &loop, &QEventLoop::quit);
            QObject::connect(&interrupt, &CliInterrupt::Interrupted, &loop, &QEventLoop::quit);
            QObject::connect(&port, &ListenPort::Vanished, &loop, &QEventLoop::quit);
            loop.exec();
            if (interrupt.Requested() || vanished)
                break;
            // Only a full listening time is scored: stopped during the third candidate, the choice
            // rests on two.
            scores.push_back({candidate, ScoreHeard(heard, candidate)});
            Print({{QStringLiteral("candidate"), CandidateJson(scores.back())}});
        }
    } catch (const PortError &error) {
        PrintError(PortErrorText(error));
        return ExitPortNotOpened;
    }
    port.Close();
    const SettingsChoice choice = ChooseSettings(scores);
    Print({{QStringLiteral("settings"), ChoiceJson(scores, choice)}});
    if (vanished)
        PrintError(Tr("%1 went away while listening").arg(device));
    // SIGTERM (a service stopped) is told apart from Ctrl+C, as the register commands do.
    if (interrupt.Requested())
        return interrupt.Signal() == SIGTERM ? ExitTerminated : ExitInterrupted;
    // A port lost midway fails the run even when the settings line named a best candidate.
    return choice.best && !vanished ? ExitAccepted : ExitFailed;
}
