// Writes the tricky records as CSV (argument 1, UTF-8) and the texts they were made from as
// JSON (argument 2), for read_back_csv.py to read back with Python's csv module.

#include "modbus/traffic/traffic_csv.h"
#include "tricky_records.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Exit code 2 means a wrong argument count, 1 a file that would not open.
    if (argc != 3)
        return 2;
    const auto records = TrickyRecords();
    QFile csv(QString::fromLocal8Bit(argv[1]));
    QFile json(QString::fromLocal8Bit(argv[2]));
    // Without the Text flag the line ends go out exactly as TrafficCsv made them. If the first
    // file fails to open, the second is not touched.
    if (!csv.open(QIODevice::WriteOnly) || !json.open(QIODevice::WriteOnly))
        return 1;
    csv.write(TrafficCsv(records).toUtf8());
    QJsonArray expected;
    // A double holds whole numbers exactly up to 2^53, far above the 1.7e12 of the wall clock. A
    // record without a reply time gives JSON null, which stays distinct from 0; record 7 gives
    // -8089.
    for (const TrafficRecord &r : records)
        expected.append(QJsonObject{
            {"wall_clock_ms", double(r.wallClockMs)},
            {"port", QStringLiteral("COM%1").arg(r.comNumber)},
            {"command", r.command},
            {"attempt", r.attempt},
            {"register", r.reg},
            {"request", HexBytes(r.request)},
            {"received", HexBytes(r.received)},
            {"reply_time_us", r.replyTime ? QJsonValue(r.replyTime->count()) : QJsonValue()},
            {"cause", QString::fromLatin1(CauseId(r.cause).data(),
                                          static_cast<qsizetype>(CauseId(r.cause).size()))},
            {"detail", r.detail.ToString()},
            {"notes", r.notes},
        });
    json.write(QJsonDocument(expected).toJson());
    return 0;
}
