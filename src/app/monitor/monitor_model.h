#pragma once
// The Monitor window's frame table: the records of a MonitorStore, oldest first, by sequence
// number. The store drops its oldest records at once when full; the rows follow at the next
// turn of the event loop (or Refresh()), all that arrived in it in one insertion, all that left
// in one removal, so a long listening keeps its memory bounded and the table responsive.

#include "modbus/monitor/monitor_store.h"

#include <QAbstractTableModel>
#include <cstdint>

// What a frame says, for the table: registers and counts of a request, values of a reply, the
// exception's name, a noise record's byte count.
QString MonitorFields(const MonitorRecord &record);
// A reply's time as it is known: "12.3 ± 2.1" where measured, "≤ 16.0" where only bounded,
// "≤ ?" where not even bounded; empty on other records.
QString ReplyTimeText(const MonitorRecord &record);

class MonitorModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Time, Direction, Slave, Function, Fields, Hex, Cause, ReplyTime, ColumnCount };

    explicit MonitorModel(MonitorStore *store, QObject *parent = nullptr);

    // The row's record. A row whose record the store dropped since the last refresh reads as an
    // empty record.
    const MonitorRecord &RecordAt(int row) const;
    // Takes in what the store has now, without waiting for the next turn of the event loop.
    void Refresh();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // One cell's text, as the table shows it and the CSV export writes it.
    QString Text(const MonitorRecord &record, int column) const;

private:
    void Rebuild();

    MonitorStore *store_;
    // The rows are the records from shownFirst_ to shownEnd_, one past the last.
    std::uint64_t shownFirst_ = 0;
    std::uint64_t shownEnd_ = 0;
};
