/*
 * Keeps a compact row per store record in all_ and the sequences of the failures among them in
 * failures_, both ascending so that a binary search finds a record. A store change starts a timer,
 * whose timeout drops the rows the store no longer holds and then appends what came after
 * seenEnd_. A replaced record is updated at once, and a cleared store rebuilds everything. Cell
 * texts are read from the store when asked for, so a row can outlive its record until the next
 * refresh. The filter only picks which of the two deques supplies the rows.
 */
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
    // The table is flat: a valid parent is a cell, and cells have no children.
    if (parent.isValid())
        return 0;
    return static_cast<int>(failuresOnly_ ? failures_.size() : all_.size());
}

int TrafficModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

const TrafficRecord &TrafficModel::RecordAt(int row) const {
    // Static, because the caller gets a reference that must outlive this call. The row itself must
    // be in range, as SequenceAt indexes the deques unchecked.
    static const TrafficRecord gone;
    return RecordGone(row) ? gone : store_->At(SequenceAt(row));
}

void TrafficModel::SetFailuresOnly(bool failuresOnly) {
    if (failuresOnly == failuresOnly_)
        return;
    // Both deques are kept current under either filter, so switching needs a model reset but no
    // new pass over the store.
    beginResetModel();
    failuresOnly_ = failuresOnly;
    endResetModel();
    emit RowsChanged();
}

// The first change after a quiet spell shows at the next refresh tick; those that follow within
// it ride along.
void TrafficModel::ScheduleRefresh() {
    // A running timer is left alone: restarting it at each change would let a steady stream of
    // records postpone the refresh for as long as it lasts.
    if (!refreshTimer_.isActive())
        refreshTimer_.start();
}

void TrafficModel::Refresh() {
    // Callers may refresh directly, which makes a pending tick redundant.
    refreshTimer_.stop();
    DropVanishedRows();
    AppendNewRows();
}

void TrafficModel::DropVanishedRows() {
    const std::uint64_t first = store_->FirstSequence();
    std::size_t gone = 0;
    // Sequences ascend, so the vanished records are a prefix. With first at 105, rows 100 to 109
    // and failures 101, 104 and 107, gone becomes 5 and failuresGone 2; the view loses rows 0 to
    // 4, or 0 to 1 when filtered.
    while (gone < all_.size() && all_[gone].sequence < first)
        ++gone;
    if (gone == 0)
        return;
    std::size_t failuresGone = 0;
    while (failuresGone < failures_.size() && failures_[failuresGone] < first)
        ++failuresGone;
    // Under the filter, records can vanish without a visible row among them. The begin and end
    // calls are then skipped, since an empty range is not valid for them, but the deques are still
    // trimmed and RowsChanged still goes out because the statistics changed.
    const std::size_t rowsGone = failuresOnly_ ? failuresGone : gone;
    if (rowsGone > 0)
        beginRemoveRows({}, 0, static_cast<int>(rowsGone) - 1);
    all_.erase(all_.begin(), all_.begin() + static_cast<std::ptrdiff_t>(gone));
    failures_.erase(failures_.begin(),
                    failures_.begin() + static_cast<std::ptrdiff_t>(failuresGone));
    if (rowsGone > 0)
        endRemoveRows();
    emit RowsChanged();
}

void TrafficModel::AppendNewRows() {
    const std::size_t allBefore = all_.size();
    const std::size_t failuresBefore = failures_.size();
    // Gathered aside first, because beginInsertRows needs the number of new rows before the deques
    // change.
    std::vector<Row> fresh;
    std::vector<std::uint64_t> freshFailures;
    // Records that came and went between two refreshes are skipped: with seenEnd_ at 200 and a
    // store now holding 250 to 299, the loop starts at 250. EndSequence() is one past the newest
    // record.
    for (auto s = std::max(seenEnd_, store_->FirstSequence()); s < store_->EndSequence(); ++s) {
        fresh.push_back(RowOf(s, store_->At(s)));
        if (IsFailure(fresh.back().cause))
            freshFailures.push_back(s);
    }
    seenEnd_ = store_->EndSequence();
    if (fresh.empty())
        return;
    const std::size_t first = failuresOnly_ ? failuresBefore : allBefore;
    const std::size_t count = failuresOnly_ ? freshFailures.size() : fresh.size();
    if (count > 0)
        beginInsertRows({}, static_cast<int>(first), static_cast<int>(first + count) - 1);
    all_.insert(all_.end(), fresh.begin(), fresh.end());
    failures_.insert(failures_.end(), freshFailures.begin(), freshFailures.end());
    if (count > 0)
        endInsertRows();
    emit RowsChanged();
}

// A record already taken in learnt more about itself (a late reply, a burst's further bytes):
// its row says so; one not yet taken in is taken at the next refresh as it now is.
void TrafficModel::RecordReplaced(std::uint64_t sequence) {
    const auto found = std::lower_bound(
        all_.begin(), all_.end(), sequence,
        [](const Row &row, std::uint64_t wanted) { return row.sequence < wanted; });
    if (found == all_.end() || found->sequence != sequence)
        return;
    *found = RowOf(sequence, store_->At(sequence));
    // This must precede the row lookup: it may insert or remove a filtered row, and a record that
    // is no longer a failure then has no row to report under the filter.
    FollowFailure(sequence, IsFailure(found->cause));
    const std::optional<int> row = RowOfSequence(sequence);
    if (row)
        emit dataChanged(index(*row, 0), index(*row, columnCount({}) - 1));
    emit RowsChanged();
}

// A record became a failure, or stopped being one: the failures follow it.
void TrafficModel::FollowFailure(std::uint64_t sequence, bool failure) {
    // The position found serves both as the test for presence and as the place to insert, which
    // keeps the deque sorted. With failures 3, 7 and 9, a new failure 8 goes in as row 2; if 7
    // stops being one, row 1 goes.
    const auto at = std::lower_bound(failures_.begin(), failures_.end(), sequence);
    const bool listed = at != failures_.end() && *at == sequence;
    if (failure == listed)
        return;
    const int row = static_cast<int>(at - failures_.begin());
    if (failuresOnly_ && failure)
        beginInsertRows({}, row, row);
    else if (failuresOnly_)
        beginRemoveRows({}, row, row);
    if (failure)
        failures_.insert(at, sequence);
    else
        failures_.erase(at);
    if (failuresOnly_ && failure)
        endInsertRows();
    else if (failuresOnly_)
        endRemoveRows();
}

// The row that shows this record under the filter in force, if it is shown.
std::optional<int> TrafficModel::RowOfSequence(std::uint64_t sequence) const {
    if (failuresOnly_) {
        const auto at = std::lower_bound(failures_.begin(), failures_.end(), sequence);
        if (at == failures_.end() || *at != sequence)
            return std::nullopt;
        return static_cast<int>(at - failures_.begin());
    }
    const auto at = std::lower_bound(
        all_.begin(), all_.end(), sequence,
        [](const Row &row, std::uint64_t wanted) { return row.sequence < wanted; });
    if (at == all_.end() || at->sequence != sequence)
        return std::nullopt;
    return static_cast<int>(at - all_.begin());
}

void TrafficModel::Rebuild() {
    beginResetModel();
    all_.clear();
    failures_.clear();
    for (auto s = store_->FirstSequence(); s < store_->EndSequence(); ++s) {
        all_.push_back(RowOf(s, store_->At(s)));
        if (IsFailure(all_.back().cause))
            failures_.push_back(s);
    }
    // Without this the next AppendNewRows would take the same records in again.
    seenEnd_ = store_->EndSequence();
    endResetModel();
    emit RowsChanged();
}

// Samples come oldest first. A row flagged replyTimeBound still gives its moment and cause, but
// neither of its times.
std::vector<PlotSample> TrafficModel::PlotSamples() const {
    std::vector<PlotSample> samples;
    samples.reserve(failuresOnly_ ? failures_.size() : all_.size());
    for (const Row &row : all_)
        if (!failuresOnly_ || IsFailure(row.cause))
            samples.push_back({row.monotonicUs, row.replyTimeBound ? std::nullopt : row.replyTime,
                               row.cause, row.replyTimeBound ? std::nullopt : row.toLastByte});
    return samples;
}

// Unlike PlotSamples, this passes bound reply times on together with their flag and leaves their
// treatment to TrafficTally.
TrafficSummary TrafficModel::Summary() const {
    TrafficTally tally;
    tally.Reserve(all_.size());
    for (const Row &row : all_)
        tally.Add(row.cause, row.replyTime, row.toLastByte, row.inDoubt, row.replyTimeBound);
    return tally.Result();
}

QVariant TrafficModel::data(const QModelIndex &index, int role) const {
    // The range test has to come before RecordGone, which indexes the deques unchecked. A row
    // whose record has gone shows blank cells instead of an empty record's default values.
    if (!index.isValid() || index.row() >= rowCount() || RecordGone(index.row()))
        return {};
    const TrafficRecord &record = RecordAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return DisplayText(record, index.column());
    case Qt::ToolTipRole:
        return ToolTip(record, index.column());
    case Qt::ForegroundRole:
        // An empty variant leaves the colour to the view's own palette.
        return IsFailure(record.cause) ? QVariant(QBrush(QColor(0xB0, 0x00, 0x00))) : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == Attempt || index.column() == ReplyTime || index.column() == Slave
                   ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                   : QVariant();
    default:
        return {};
    }
}

// The whole of what a narrow cell may cut: the cause with its detail, the port's description,
// and what a reply time counts from.
QVariant TrafficModel::ToolTip(const TrafficRecord &record, int column) const {
    switch (column) {
    case ReplyTime:
        return traffic_details::ReplyTimeSourceText(record.replyTimeSource);
    case Cause:
        return DisplayText(record, Cause);
    case Port:
        return record.notes;
    default:
        return {};
    }
}

QString TrafficModel::DisplayText(const TrafficRecord &record, int column) const {
    // Records of these two causes leave the Attempt and Slave cells blank.
    const bool attempt =
        record.cause != TrafficCause::Unsolicited && record.cause != TrafficCause::BeforeRun;
    switch (column) {
    case Time:
        return QDateTime::fromMSecsSinceEpoch(record.wallClockMs)
            .toString(QStringLiteral("HH:mm:ss.zzz"));
    case Command:
        return record.command;
    case Attempt:
        return attempt ? QString::number(record.attempt) : QString();
    case Slave:
        return attempt ? QString::number(record.slave) : QString();
    case Port:
        return traffic_details::PortName(record.comNumber);
    case Request:
        return HexBytes(record.request);
    case Reply:
        return HexBytes(record.received);
    case ReplyTime:
        // Microseconds become milliseconds with one decimal, so 120500 reads "120.5"; a record
        // without a reply time gives a blank cell, not a zero.
        return record.replyTime
                   ? QString::number(static_cast<double>(record.replyTime->count()) / 1000.0, 'f',
                                     1)
                   : QString();
    case Cause: {
        // The length is passed along, so the id's characters need no terminating null.
        const QString id = QString::fromLatin1(
            CauseId(record.cause).data(), static_cast<qsizetype>(CauseId(record.cause).size()));
        return traffic_details::CauseWithDetail(id, record.detail.ToString());
    }
    default:
        return {};
    }
}

QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headers and the other roles keep the base class's answers.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Time:
        return tr("Time");
    case Slave:
        return tr("Slave");
    case Port:
        return tr("Port");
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
