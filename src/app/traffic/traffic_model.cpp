#include "app/traffic/traffic_model.h"

#include "modbus/traffic/traffic_csv.h"
#include "modbus/traffic/traffic_details.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <algorithm>

TrafficModel::TrafficModel(TrafficStore *store, QObject *parent)
    : QAbstractTableModel(parent), store_(store) {
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(RefreshInterval);
    connect(&refreshTimer_, &QTimer::timeout, this, &TrafficModel::Refresh);
    connect(store_, &TrafficStore::Changed, this, &TrafficModel::ScheduleRefresh);
    connect(store_, &TrafficStore::Cleared, this, &TrafficModel::Rebuild);
    connect(store_, &TrafficStore::Replaced, this, &TrafficModel::RecordReplaced);
    Rebuild();
}

int TrafficModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TrafficModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

const TrafficRecord &TrafficModel::RecordAt(int row) const {
    static const TrafficRecord gone;
    return RecordGone(row) ? gone : store_->At(rows_[std::size_t(row)].sequence);
}

void TrafficModel::SetFailuresOnly(bool failuresOnly) {
    if (failuresOnly == failuresOnly_)
        return;
    failuresOnly_ = failuresOnly;
    Rebuild();
}

// The first change after a quiet spell shows at the next refresh tick; those that follow within
// it ride along.
void TrafficModel::ScheduleRefresh() {
    if (!refreshTimer_.isActive())
        refreshTimer_.start();
}

void TrafficModel::Refresh() {
    refreshTimer_.stop();
    DropVanishedRows();
    AppendNewRows();
}

void TrafficModel::DropVanishedRows() {
    std::size_t gone = 0;
    while (gone < rows_.size() && rows_[gone].sequence < store_->FirstSequence())
        ++gone;
    if (gone == 0)
        return;
    beginRemoveRows({}, 0, static_cast<int>(gone) - 1);
    rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(gone));
    endRemoveRows();
    emit RowsChanged();
}

void TrafficModel::AppendNewRows() {
    std::vector<Row> fresh;
    for (auto s = std::max(seenEnd_, store_->FirstSequence()); s < store_->EndSequence(); ++s)
        if (Shows(store_->At(s)))
            fresh.push_back(RowOf(s, store_->At(s)));
    seenEnd_ = store_->EndSequence();
    if (fresh.empty())
        return;
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + static_cast<int>(fresh.size()) - 1);
    rows_.insert(rows_.end(), fresh.begin(), fresh.end());
    endInsertRows();
    emit RowsChanged();
}

// A record already shown learnt more about itself (a late reply, a burst's further bytes): its
// row says so; one not yet shown is taken at the next refresh as it now is.
void TrafficModel::RecordReplaced(std::uint64_t sequence) {
    const auto found = std::lower_bound(
        rows_.begin(), rows_.end(), sequence,
        [](const Row &row, std::uint64_t wanted) { return row.sequence < wanted; });
    if (found == rows_.end() || found->sequence != sequence)
        return;
    *found = RowOf(sequence, store_->At(sequence));
    const int row = static_cast<int>(found - rows_.begin());
    emit dataChanged(index(row, 0), index(row, columnCount({}) - 1));
    emit RowsChanged();
}

void TrafficModel::Rebuild() {
    beginResetModel();
    rows_.clear();
    for (auto s = store_->FirstSequence(); s < store_->EndSequence(); ++s)
        if (Shows(store_->At(s)))
            rows_.push_back(RowOf(s, store_->At(s)));
    seenEnd_ = store_->EndSequence();
    endResetModel();
    emit RowsChanged();
}

TrafficSummary TrafficModel::Summary() const {
    TrafficTally tally;
    tally.Reserve(rows_.size());
    for (const Row &row : rows_)
        tally.Add(row.cause, row.replyTime);
    return tally.Result();
}

bool TrafficModel::Shows(const TrafficRecord &record) const {
    return !failuresOnly_ || IsFailure(record.cause);
}

QVariant TrafficModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || RecordGone(index.row()))
        return {};
    const TrafficRecord &record = RecordAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return DisplayText(record, index.column());
    case Qt::ToolTipRole:
        if (index.column() == ReplyTime)
            return traffic_details::ReplyTimeSourceText(record.replyTimeSource);
        return index.column() == Cause ? QVariant(record.detail.ToString()) : QVariant();
    case Qt::ForegroundRole:
        return IsFailure(record.cause) ? QVariant(QBrush(QColor(0xB0, 0x00, 0x00))) : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == Attempt || index.column() == ReplyTime
                   ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                   : QVariant();
    default:
        return {};
    }
}

QString TrafficModel::DisplayText(const TrafficRecord &record, int column) const {
    switch (column) {
    case Time:
        return QDateTime::fromMSecsSinceEpoch(record.wallClockMs)
            .toString(QStringLiteral("HH:mm:ss.zzz"));
    case Command:
        return record.command;
    case Attempt:
        return record.cause == TrafficCause::Unsolicited ? QString()
                                                         : QString::number(record.attempt);
    case Request:
        return HexBytes(record.request);
    case Reply:
        return HexBytes(record.received);
    case ReplyTime:
        return record.replyTime
                   ? QString::number(static_cast<double>(record.replyTime->count()) / 1000.0, 'f',
                                     1)
                   : QString();
    case Cause: {
        const QString id = QString::fromLatin1(
            CauseId(record.cause).data(), static_cast<qsizetype>(CauseId(record.cause).size()));
        return record.detail.isEmpty() ? id : id + QStringLiteral(": ") + record.detail.ToString();
    }
    default:
        return {};
    }
}

QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Time:
        return tr("Time");
    case Command:
        return tr("Command");
    case Attempt:
        return tr("Attempt");
    case Request:
        return tr("Request");
    case Reply:
        return tr("Reply");
    case ReplyTime:
        return tr("Reply time (ms)");
    case Cause:
        return tr("Cause");
    default:
        return {};
    }
}
