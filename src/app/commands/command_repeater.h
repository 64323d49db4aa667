#pragma once
// The repeat test: the last test command again and again on one opening of the port, one
// attempt each (no silent retries, no dialog), with a pause between repetitions, until the
// count is reached or Stop. Every outcome goes into the traffic records.

#include "app/commands/command_runner.h"
#include "app/commands/repeat_test_runner.h"
#include "settings/comm_settings.h"

#include <optional>

class CommandRepeater : public RepeatTestRunner {
    Q_OBJECT
public:
    CommandRepeater(CommandRunner &runner, QObject *parent = nullptr)
        : RepeatTestRunner(parent), runner_(runner) {}

    // The command a test button ran last, with the line settings and address it ran with.
    void SetLastCommand(const TCommSettings &line, const CommandRequest &request,
                        std::uint8_t address);

    void Start(int count, std::chrono::milliseconds pause,
               std::optional<std::chrono::milliseconds> lateWindow = std::nullopt) override;
    // Ends the run: the attempt under way is its last, and a late window ends at once.
    void Stop() override {
        stopping_ = true;
        runner_.Session().Retry().stopping = true;
    }
    bool Running() const override { return running_; }
    bool CanStart() const override {
        return last_.has_value() && !runner_.Running() && !runner_.PortLent();
    }

signals:
    // A run began (true) or ended (false): the tester window's buttons follow it.
    void RunningChanged(bool running);

private:
    struct LastCommand {
        TCommSettings line;
        CommandRequest request;
        std::uint8_t address = 0;
    };
    void Repeat(int count, std::chrono::milliseconds pause);

    CommandRunner &runner_;
    std::optional<LastCommand> last_;
    bool running_ = false;
    bool stopping_ = false;
};
