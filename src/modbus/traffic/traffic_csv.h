#pragma once
// Records as CSV (RFC 4180): a header line, then one line per record, each ending in
// CR LF; a cell with a comma, a double quote or a line break goes in double quotes, its quotes
// doubled. A text cell that begins with =, +, -, @, a tab or a carriage return gets a ' in front,
// so a spreadsheet opening the file shows it instead of running it as a formula; number cells
// are written as they are (a reply time of -8.089 stays a number).
//
// Columns: time (local, ISO 8601 with ms and the offset from UTC), wall_clock_ms, monotonic_us,
// command, attempt, slave, port (COM3), function (hex), register, request (hex), received (hex),
// the timing offsets in µs (handed_to_driver_us, last_byte_left_us, first_reply_byte_us,
// last_reply_byte_us, longest_gap_us), reply_time_ms, reply_time_source (drained / computed /
// handed), framing, parity, overrun, break, cause, detail, notes. An unknown value is an empty
// cell.

#include "modbus/traffic/traffic_record.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <span>

// One text cell, quoted and guarded as above.
QString CsvCell(const QString &text);
// A line of text cells, each written by CsvCell, with its CR LF: what any table of this
// program exports (the Monitor window's frames too) reads alike in a spreadsheet.
QString CsvTextLine(const QStringList &cells);

// The header line and one record's line, each with its CR LF. port: the port as the run named
// it (a device path, tcp://...) where it was no ComN; empty: the record's ComN.
QString CsvHeaderLine();
QString CsvLine(const TrafficRecord &record, const QString &port = {});

// Header and every record, all taken on the port given (as CsvLine).
QString TrafficCsv(std::span<const TrafficRecord> records, const QString &port = {});

// "2024-05-01T14:34:56.789+02:00": the moment in local time with its offset from UTC, so the
// file says when it happened wherever it is read.
QString IsoTimeWithOffset(std::int64_t wallClockMs, std::chrono::seconds offset);
// The local time zone's offset from UTC at that moment (summer time included).
std::chrono::seconds LocalUtcOffset(std::int64_t wallClockMs);

// Bytes as upper-case hex pairs separated by blanks ("01 03 00 00"), as the window shows them.
QString HexBytes(const QByteArray &bytes);
