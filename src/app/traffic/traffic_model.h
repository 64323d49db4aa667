#pragma once
// The records of a TrafficStore as table rows, all of them or the failures only. The model
// follows the store at most ten times a second: a thousand records a second arrive as a few
// row insertions, not a thousand, and dropped records leave from the top in one removal.

#include "modbus/traffic/traffic_statistics.h"
#include "modbus/traffic/traffic_store.h"

#include <QAbstractTableModel>
#include <QTimer>
#include <chrono>
#include <deque>

class TrafficModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Time, Command, Attempt, Request, Reply, ReplyTime, Cause, ColumnCount };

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
    bool RecordGone(int row) const {
        return rows_[std::size_t(row)].sequence < store_->FirstSequence();
    }
    // Statistics of the rows shown.
    TrafficSummary Summary() const;
    // Takes in what the store has now, without waiting for the next refresh.
    void Refresh();

signals:
    // The rows shown changed (appended, dropped, cleared or filtered).
    void RowsChanged();

private:
    void ScheduleRefresh();
    void DropVanishedRows();
    void AppendNewRows();
    void Rebuild();
    void RecordReplaced(std::uint64_t sequence);
    bool Shows(const TrafficRecord &record) const;
    QString DisplayText(const TrafficRecord &record, int column) const;

    TrafficStore *store_;
    // The records shown, oldest first, with what the statistics need: those run over 100,000
    // rows twice a second, and this keeps them from walking the records themselves.
    struct Row {
        std::uint64_t sequence;
        std::optional<TrafficMicros> replyTime;
        TrafficCause cause;
    };
    static Row RowOf(std::uint64_t sequence, const TrafficRecord &record) {
        return {sequence, record.replyTime, record.cause};
    }
    std::deque<Row> rows_;
    std::uint64_t seenEnd_ = 0; // the store's EndSequence() at the last refresh
    bool failuresOnly_ = false;
    QTimer refreshTimer_;
};
