#pragma once
// The evidence folder for a ticket: the records as CSV, each plot as PNG and a short summary
// in plain text. Written by the Traffic window's plots and by the command line after a run,
// from the same records and the same figures as the pictures.

#include "app/plots/plot_figures.h"
#include "settings/comm_settings.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <span>

class QFont;
class QPalette;

struct EvidenceContext {
    TCommSettings line;
    PlotMarks marks;
    QString port; // the port as the user named it ("COM1", a device path)
    // Every record was taken on a port given by its path (a command line's --port /dev/ttyUSB0,
    // tcp://...): the rows name it so, not by the ComN the link numbered it with.
    bool portGivenByPath = false;
    // Records dropped for the store's bound before the oldest one kept.
    std::uint64_t droppedRecords = 0;
};

// summary.txt: line settings, the port's identity (the records' notes about it), counts by
// cause, reply-time statistics and the suggested Response Delay.
QString EvidenceSummary(std::span<const TrafficRecord> records, const PlotFigures &figures,
                        const EvidenceContext &context);

// The files the folder gets, in the order they are written.
QStringList EvidenceFileNames();

inline constexpr int EvidencePlotWidth = 960;
inline constexpr int EvidencePlotHeight = 420;

// Creates the folder where needed and writes every file into it; an empty text on success,
// otherwise what failed, naming the file.
QString WriteEvidence(const QString &folder, std::span<const TrafficRecord> records,
                      const EvidenceContext &context, const QPalette &palette, const QFont &font);
// The same in the application's palette and font (a GUI application, see plots_application.h).
QString WriteEvidence(const QString &folder, std::span<const TrafficRecord> records,
                      const EvidenceContext &context);
