#include "app/monitor/monitor_model.h"

#include "modbus/traffic/traffic_cause.h"

namespace {

std::uint16_t Word(const std::vector<std::uint8_t> &bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

QString RequestFields(const MonitorRecord &record) {
    const auto &b = record.frame.bytes;
    switch (record.function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x0F:
    case 0x10:
        if (b.size() >= 8)
            return MonitorModel::tr("from %1, count %2").arg(Word(b, 2)).arg(Word(b, 4));
        break;
    case 0x05:
    case 0x06:
        if (b.size() >= 8)
            return MonitorModel::tr("register %1 = %2").arg(Word(b, 2)).arg(Word(b, 4));
        break;
    default:
        break;
    }
    return {};
}

QString ReplyFields(const MonitorRecord &record) {
    const auto &b = record.frame.bytes;
    if (record.exceptionCode)
        return MonitorModel::tr("exception %1 %2")
            .arg(*record.exceptionCode)
            .arg(ExceptionName(*record.exceptionCode))
            .trimmed();
    if ((record.function == 0x03 || record.function == 0x04) && b.size() >= 5) {
        QStringList values;
        for (std::size_t at = 3; at + 1 < b.size() - 2; at += 2)
            values << QString::number(Word(b, at));
        return values.join(u' ');
    }
    if ((record.function == 0x05 || record.function == 0x06) && b.size() >= 8)
        return MonitorModel::tr("register %1 = %2").arg(Word(b, 2)).arg(Word(b, 4));
    if ((record.function == 0x0F || record.function == 0x10) && b.size() >= 8)
        return MonitorModel::tr("from %1, count %2").arg(Word(b, 2)).arg(Word(b, 4));
    return {};
}

} // namespace

QString MonitorFields(const MonitorRecord &record) {
    if (record.frame.kind != FoundKind::Frame)
        return MonitorModel::tr("%n byte(s)", nullptr, static_cast<int>(record.frame.bytes.size()));
    return record.role == FrameRole::Request ? RequestFields(record) : ReplyFields(record);
}

MonitorModel::MonitorModel(QObject *parent, std::size_t capacity)
    : QAbstractTableModel(parent), capacity_(capacity) {}

void MonitorModel::Append(const std::vector<MonitorRecord> &records) {
    if (records.empty())
        return;
    const std::size_t overflow = records_.size() + records.size() > capacity_
                                     ? records_.size() + records.size() - capacity_
                                     : 0;
    const std::size_t leaving = std::min(overflow, records_.size());
    if (leaving > 0) {
        beginRemoveRows({}, 0, static_cast<int>(leaving) - 1);
        records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(leaving));
        endRemoveRows();
    }
    const std::size_t skip = records.size() > capacity_ ? records.size() - capacity_ : 0;
    const int first = static_cast<int>(records_.size());
    beginInsertRows({}, first, first + static_cast<int>(records.size() - skip) - 1);
    records_.insert(records_.end(), records.begin() + static_cast<std::ptrdiff_t>(skip),
                    records.end());
    endInsertRows();
}

void MonitorModel::Clear() {
    beginResetModel();
    records_.clear();
    endResetModel();
}

int MonitorModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int MonitorModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString MonitorModel::Text(const MonitorRecord &record, int column) const {
    switch (column) {
    case Time:
        return QString::number(static_cast<double>(record.frame.start.count()) / 1000.0, 'f', 3);
    case Direction:
        return QString::fromLatin1(RoleId(record.role));
    case Slave:
        return record.role == FrameRole::Noise ? QString() : QString::number(record.address);
    case Function:
        return record.role == FrameRole::Noise
                   ? QString()
                   : QStringLiteral("%1h").arg(
                         QString::number(record.function, 16).rightJustified(2, u'0').toUpper());
    case Fields:
        return MonitorFields(record);
    case Hex:
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(record.frame.bytes.data()),
                       static_cast<qsizetype>(record.frame.bytes.size()))
                .toHex(' ')
                .toUpper());
    case Cause: {
        const std::string_view id = CauseId(record.cause);
        return QString::fromLatin1(id.data(), static_cast<qsizetype>(id.size()));
    }
    default:
        return {};
    }
}

QVariant MonitorModel::data(const QModelIndex &index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() ||
        static_cast<std::size_t>(index.row()) >= records_.size())
        return {};
    return Text(records_[static_cast<std::size_t>(index.row())], index.column());
}

QVariant MonitorModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    switch (section) {
    case Time:
        return tr("Time (ms)");
    case Direction:
        return tr("Direction");
    case Slave:
        return tr("Slave");
    case Function:
        return tr("Function");
    case Fields:
        return tr("Fields");
    case Hex:
        return tr("Hex");
    case Cause:
        return tr("Cause");
    default:
        return {};
    }
}
