#pragma once
// A pseudo-terminal pair held by a test: the master end as a file descriptor, the slave end by
// its path, for a program under test to open as its serial device. Closed when it goes.

#include <QString>

class PtyPair {
public:
    // blocking: whether reads and writes on the master end wait.
    explicit PtyPair(bool blocking = false);
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool IsOpen() const { return !path_.isEmpty(); }
    int Master() const { return master_; }
    QString SlavePath() const { return path_; }

private:
    int master_ = -1;
    QString path_;
};
