#pragma once
// The records of a TrafficStore as table rows, all of them or the failures only. The model
// follows the store at most ten times a second: a thousand records a second arrive as a few
// row insertions, not a thousand, and dropped records leave from the top in one removal.
// The columns a technician reads first (time, cause, reply time, slave, port) come before the
// command and the bytes.

#include "modbus/traffic/reply_time_plots.h"
#include "modbus/traffic/traffic_statistics.h"
#include "modbus/traffic/traffic_store.h"

#include <QAbstractTableModel>
#include <QTimer>
#include <chrono>
#include <deque>

class TrafficModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Time,
        Cause,
        ReplyTime,
        Slave,
        Port,
        Command,
        Attempt,
        Request,
        Reply,
        ColumnCount
    };

    static constexpr std::chrono::milliseconds RefreshInterval{100};

    explicit TrafficModel(TrafficStore *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    void SetFailuresOnly(bool failuresOnly);
    bool FailuresOnly() const { return failuresOnly_; }

    // The row's record. A full store drops its oldest at once, while rows follow at the next
    // refresh; a row whose record is gone meanwhile reads as an empty record.
    const TrafficRecord &RecordAt(int row) const;
    bool RecordGone(int row) const { return SequenceAt(row) < store_->FirstSequence(); }
    // Statistics of every record the model has taken in, whichever rows are shown: the filter
    // picks rows to read, it does not change what the line tells about the device.
    TrafficSummary Summary() const;
    // How many failures there are among them: the rows "Failures only" shows.
    std::size_t FailureCount() const { return failures_.size(); }
    // What the plots read of the rows shown, from the rows kept here: no record is touched.
    std::vector<PlotSample> PlotSamples() const;
    // Takes in what the store has now, without waiting for the next refresh.
    void Refresh();

signals:
    // The records taken in changed (appended, dropped, cleared or completed), or the filter.
    void RowsChanged();

private:
    void ScheduleRefresh();
    void DropVanishedRows();
    void AppendNewRows();
    void Rebuild();
    void RecordReplaced(std::uint64_t sequence);
    void FollowFailure(std::uint64_t sequence, bool failure);
    std::optional<int> RowOfSequence(std::uint64_t sequence) const;
    QString DisplayText(const TrafficRecord &record, int column) const;
    QVariant ToolTip(const TrafficRecord &record, int column) const;
    std::uint64_t SequenceAt(int row) const {
        return failuresOnly_ ? failures_[std::size_t(row)] : all_[std::size_t(row)].sequence;
    }

    TrafficStore *store_;
    // Every record taken in, oldest first, with what the statistics need: those run over
    // 100,000 rows twice a second, and this keeps them from walking the records themselves.
    struct Row {
        std::uint64_t sequence;
        std::int64_t monotonicUs;
        std::optional<TrafficMicros> replyTime;
        std::optional<TrafficMicros> toLastByte;
        TrafficCause cause;
        bool replyTimeBound;
        bool inDoubt;
    };
    static Row RowOf(std::uint64_t sequence, const TrafficRecord &record) {
        return {sequence,
                record.monotonicUs,
                record.replyTime,
                ReplyTimeToLastByte(record),
                record.cause,
                record.replyTimeBound,
                record.replyTimeSource == ReplyTimeSource::InDoubt};
    }
    std::deque<Row> all_;
    // The sequences of the failures among them, the rows "Failures only" shows.
    std::deque<std::uint64_t> failures_;
    std::uint64_t seenEnd_ = 0; // the store's EndSequence() at the last refresh
    bool failuresOnly_ = false;
    QTimer refreshTimer_;
};
