#pragma once
// The recorder's memory: the newest records, up to a capacity (100,000 in the tester), in a
// RecordStore. ReplaceNewest() serves a late reply found after the record was kept; Replace() a
// burst of bytes that grew while attempts were recorded after it.

#include "modbus/traffic/record_store.h"
#include "modbus/traffic/traffic_record.h"

class TrafficStore : public RecordStore<TrafficRecord> {
    Q_OBJECT
public:
    static constexpr std::size_t DefaultCapacity = 100'000;

    explicit TrafficStore(std::size_t capacity = DefaultCapacity, QObject *parent = nullptr)
        : RecordStore(capacity, parent) {}
};
