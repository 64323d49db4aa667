#pragma once
// What a record store tells its views, apart from the records it holds: a template cannot carry
// Qt's signals itself, so every RecordStore shares this one class of them. Changed() comes once
// per turn of the event loop however many records arrived in it, and only while a view listens.

#include <QObject>
#include <cstdint>

class StoreSignals : public QObject {
    Q_OBJECT
public:
    explicit StoreSignals(QObject *parent = nullptr) : QObject(parent) {}

signals:
    // Records were appended, dropped or cleared since the last signal.
    void Changed();
    // Clear() was called; comes at once, before Changed().
    void Cleared();
    // ReplaceNewest() was called, or Replace() for the newest record; comes at once, before
    // Changed().
    void NewestReplaced();
    // Replace() or ReplaceNewest() put a new version of this record in place; comes at once.
    void Replaced(std::uint64_t sequence);

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;
    void NotifyLater();

private:
    bool notifyPending_ = false;
    int views_ = 0; // connections to Changed()
};
