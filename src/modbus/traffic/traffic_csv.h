#pragma once
// Records as CSV text (RFC 4180): a header line, then one line per record, each ending in
// CR LF; a cell with a comma, a double quote or a line break goes in double quotes, its quotes
// doubled. A cell that begins with =, +, -, @, a tab or a carriage return gets a ' in front, so a
// spreadsheet opening the file shows it instead of running it as a formula.
//
// Columns: time (local, ISO 8601 with ms), wall_clock_ms, monotonic_us, command, attempt, slave,
// function (hex), register, request (hex), received (hex), the timing offsets in µs
// (handed_to_driver_us, last_byte_left_us, first_reply_byte_us, last_reply_byte_us,
// longest_gap_us), reply_time_ms, reply_time_source (drained / computed), framing, parity,
// overrun, break, cause, detail, notes. An unknown value is an empty cell.

#include "modbus/traffic/traffic_record.h"

#include <QString>
#include <span>

// One cell, quoted and guarded as above.
QString CsvCell(const QString &text);

// The header line and one record's line, each with its CR LF.
QString CsvHeaderLine();
QString CsvLine(const TrafficRecord &record);

// Header and every record.
QString TrafficCsv(std::span<const TrafficRecord> records);

// Bytes as upper-case hex pairs separated by blanks ("01 03 00 00"), as the window shows them.
QString HexBytes(const QByteArray &bytes);
