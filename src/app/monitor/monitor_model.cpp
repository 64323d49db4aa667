/*
 * Shows a store's records as table rows and cell texts. The rows are a window of sequence numbers
 * that moves only in Refresh and Rebuild, so the view hears of a changed row count at a moment it
 * can follow, though the store may have dropped or gained records before. A row becomes a sequence
 * number by adding shownFirst_, and the record found there becomes text by its role and function
 * code.
 */
#include "app/monitor/monitor_model.h"

#include "modbus/traffic/traffic_cause.h"

namespace {

// High byte first, as Modbus sends its words: 01h 2Ch gives 300. The caller must have checked that
// at + 1 lies inside the frame.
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
        // Address, function, two words and the CRC make eight bytes; a shorter frame gives an
        // empty text, not a read past its end.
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
    // Told before anything else, so that an exception's bytes are not read as values below.
    if (record.exceptionCode)
        return MonitorModel::tr("exception %1 %2")
            .arg(*record.exceptionCode)
            .arg(ExceptionName(*record.exceptionCode))
            .trimmed();
    // With five bytes or more the unsigned b.size() - 2 below cannot wrap round.
    if ((record.function == 0x03 || record.function == 0x04) && b.size() >= 5) {
        QStringList values;
        // Values start after the byte count and end before the two CRC bytes: a reply of 9 bytes
        // is read at 3 and 5, and stops at 7. An odd byte left over is skipped.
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

QString Millis(MonitorMicros time) {
    return QString::number(static_cast<double>(time.count()) / 1000.0, 'f', 1);
}

QVariant ReplyTimeToolTip(const MonitorRecord &record) {
    if (record.role != FrameRole::Reply)
        return {};
    if (record.replyTime)
        return MonitorModel::tr("Measured from the request's end to the reply's start; either "
                                "end was time-stamped by its own read");
    return MonitorModel::tr("The reply came in the same read as its request, which lays bytes "
                            "back to back: its time cannot be measured, only bounded");
}

} // namespace

QString ReplyTimeText(const MonitorRecord &record) {
    if (record.role != FrameRole::Reply)
        return {};
    // A measured time that carries no uncertainty is shown with ± 0.0.
    if (record.replyTime)
        return QStringLiteral("%1 \u00B1 %2")
            .arg(Millis(*record.replyTime),
                 Millis(record.replyTimeUncertainty.value_or(MonitorMicros{0})));
    if (record.replyTimeAtMost)
        return QStringLiteral("\u2264 %1").arg(Millis(*record.replyTimeAtMost));
    return QStringLiteral("\u2264 ?");
}

QString MonitorFields(const MonitorRecord &record) {
    // Bytes that were not found to be a frame have no fields to read, so only their number is
    // told.
    if (record.frame.kind != FoundKind::Frame)
        return MonitorModel::tr("%n byte(s)", nullptr, static_cast<int>(record.frame.bytes.size()));
    return record.role == FrameRole::Request ? RequestFields(record) : ReplyFields(record);
}

MonitorModel::MonitorModel(MonitorStore *store, QObject *parent)
    : QAbstractTableModel(parent), store_(store) {
    connect(store_, &MonitorStore::Changed, this, &MonitorModel::Refresh);
    connect(store_, &MonitorStore::Cleared, this, &MonitorModel::Rebuild);
    // Takes in the records the store holds already, for which no signal will come.
    Rebuild();
}

const MonitorRecord &MonitorModel::RecordAt(int row) const {
    // Static because a reference to it is returned. A negative row is tested for by itself, as its
    // cast to unsigned wraps round.
    static const MonitorRecord gone;
    const std::uint64_t sequence = shownFirst_ + static_cast<std::uint64_t>(row);
    if (row < 0 || sequence < store_->FirstSequence() || sequence >= store_->EndSequence())
        return gone;
    return store_->At(sequence);
}

void MonitorModel::Refresh() {
    // Held to shownEnd_ so that no more rows are removed than are shown. With records 10 to 19
    // shown and 25 to 29 in the store, first is 20: ten rows go, both ends move to 25, and five
    // rows are inserted.
    const std::uint64_t first = std::min(store_->FirstSequence(), shownEnd_);
    if (first > shownFirst_) {
        // The view must still see the old row count here, so shownFirst_ moves only after this
        // call.
        beginRemoveRows({}, 0, static_cast<int>(first - shownFirst_) - 1);
        shownFirst_ = first;
        endRemoveRows();
    }
    // No row is left at this point, so both ends can move without telling the view.
    if (shownFirst_ < store_->FirstSequence()) // every row shown is gone, and more with them
        shownFirst_ = shownEnd_ = store_->FirstSequence();
    const std::uint64_t end = store_->EndSequence();
    if (end > shownEnd_) {
        // Counted after the removal, so that the new rows go in behind those still shown.
        const int firstRow = static_cast<int>(shownEnd_ - shownFirst_);
        beginInsertRows({}, firstRow, firstRow + static_cast<int>(end - shownEnd_) - 1);
        shownEnd_ = end;
        endInsertRows();
    }
}

void MonitorModel::Rebuild() {
    beginResetModel();
    shownFirst_ = store_->FirstSequence();
    shownEnd_ = store_->EndSequence();
    endResetModel();
}

int MonitorModel::rowCount(const QModelIndex &parent) const {
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(shownEnd_ - shownFirst_);
}

int MonitorModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString MonitorModel::Text(const MonitorRecord &record, int column) const {
    switch (column) {
    case Time:
        // Three decimals keep each microsecond: 1234567 reads as 1234.567.
        return QString::number(static_cast<double>(record.frame.start.count()) / 1000.0, 'f', 3);
    case Direction:
        return QString::fromLatin1(RoleId(record.role));
    case Slave:
        return record.role == FrameRole::Noise ? QString() : QString::number(record.address);
    case Function:
        // Upper case is applied before the h is added: 43 reads as 2Bh, and 3 as 03h.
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
        // Built with its length, as a string_view need not end in a null.
        return QString::fromLatin1(id.data(), static_cast<qsizetype>(id.size()));
    }
    case ReplyTime:
        return ReplyTimeText(record);
    default:
        return {};
    }
}

QVariant MonitorModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const MonitorRecord &record = RecordAt(index.row());
    if (role == Qt::ToolTipRole && index.column() == ReplyTime)
        return ReplyTimeToolTip(record);
    if (role != Qt::DisplayRole)
        return {};
    return Text(record, index.column());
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
    case ReplyTime:
        return tr("Reply (ms)");
    default:
        return {};
    }
}
