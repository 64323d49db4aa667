#pragma once
// What the Traffic window asks of whatever runs the repeat test: the last test command, again
// and again, one attempt each (no silent retries, no dialog), every outcome recorded. The
// engine implements it; the window only starts, stops and listens.

#include <QObject>
#include <chrono>
#include <optional>

class RepeatTestRunner : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Runs `count` repetitions, or until Stop() when count is 0, with `pause` between the end of
    // one attempt and the start of the next. After an attempt without a whole reply it listens
    // on for `lateWindow` (none: DefaultLateWindow of the wait; 0: not at all), so a reply that
    // comes late is recorded as late and the next request goes out on a silent line.
    // Progress() after each repetition, Finished() once at the end, however it ends. Does
    // nothing while a run is going.
    virtual void Start(int count, std::chrono::milliseconds pause,
                       std::optional<std::chrono::milliseconds> lateWindow = std::nullopt) = 0;
    // Ends the run within one response delay; Finished() follows.
    virtual void Stop() = 0;
    virtual bool Running() const = 0;
    // Whether there is a last test command to repeat (the window greys out Start otherwise).
    virtual bool CanStart() const = 0;

signals:
    void Progress(int done, int count);
    void Finished();
    // CanStart() may have changed.
    void AvailabilityChanged();
};
