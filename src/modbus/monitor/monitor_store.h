#pragma once
// The Monitor window's memory of what it heard: the newest records, up to a capacity (100,000,
// as the Traffic window keeps), so a listening of days keeps its memory bounded.

#include "modbus/monitor/monitor_record.h"
#include "modbus/traffic/record_store.h"

class MonitorStore : public RecordStore<MonitorRecord> {
    Q_OBJECT
public:
    static constexpr std::size_t DefaultCapacity = 100'000;

    explicit MonitorStore(std::size_t capacity = DefaultCapacity, QObject *parent = nullptr)
        : RecordStore(capacity, parent) {}
};
