#pragma once
// A repeat-test runner that only remembers what the window asked of it; the test plays the
// engine's part by emitting its signals.

#include "app/commands/repeat_test_runner.h"

class FakeRepeatRunner : public RepeatTestRunner {
public:
    using RepeatTestRunner::RepeatTestRunner;

    void Start(int count, std::chrono::milliseconds pause,
               std::optional<std::chrono::milliseconds> lateWindow = std::nullopt) override {
        ++starts;
        lastCount = count;
        lastPause = pause;
        lastLateWindow = lateWindow;
        running = true;
    }
    void Stop() override {
        ++stops;
        running = false;
        emit Finished();
    }
    bool Running() const override { return running; }
    bool CanStart() const override { return canStart; }

    // The run came to its end by itself.
    void Finish() {
        running = false;
        emit Finished();
    }

    int starts = 0;
    int stops = 0;
    int lastCount = -1;
    std::chrono::milliseconds lastPause{-1};
    std::optional<std::chrono::milliseconds> lastLateWindow{-1};
    bool running = false;
    bool canStart = true;
};
