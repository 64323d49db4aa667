#pragma once
// The Monitor window's frame table: the records the monitor heard, newest last, at most a
// capacity of them (the oldest leave first, so a long listening keeps its memory bounded).

#include "modbus/monitor/monitor_record.h"

#include <QAbstractTableModel>
#include <deque>

// What a frame says, for the table: registers and counts of a request, values of a reply, the
// exception's name, a noise record's byte count.
QString MonitorFields(const MonitorRecord &record);

class MonitorModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Time, Direction, Slave, Function, Fields, Hex, Cause, ColumnCount };
    static constexpr std::size_t DefaultCapacity = 20'000;

    explicit MonitorModel(QObject *parent = nullptr, std::size_t capacity = DefaultCapacity);

    void Append(const std::vector<MonitorRecord> &records);
    void Clear();
    const std::deque<MonitorRecord> &Records() const { return records_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // One cell's text, as the table shows it and the CSV export writes it.
    QString Text(const MonitorRecord &record, int column) const;

private:
    std::deque<MonitorRecord> records_;
    std::size_t capacity_;
};
