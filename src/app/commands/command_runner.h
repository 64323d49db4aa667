#pragma once
// What every test command shares, without a window: take the line settings, open the port
// afresh, run one register transaction, and give the caller back. The tester window's buttons,
// the address scan and the command-line program all run their commands through it.
//
// The waits inside a command pump the event loop, so whatever serves that loop may try to start
// a second command meanwhile; the runner refuses it, since it would share the retry count and
// the reception buffer of its session with the first.

#include "modbus/master_session.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class ComPort;
class EngineHost;
class LinkHost;
class LinkTimers;
struct TCommSettings;

enum class CommandKind : std::uint8_t {
    Read,       // 03h, one register
    Write,      // 06h
    WriteMulti, // 10h, one register
    WriteTwo,   // 10h, two registers
};

struct CommandRequest {
    CommandKind kind = CommandKind::Read;
    std::uint16_t reg = 0;
    std::uint16_t value1 = 0;
    std::uint16_t value2 = 0;
};

struct CommandResult {
    bool sent = false;       // the port opened and the transaction ran
    bool accepted = false;   // the reply was accepted (or the user pressed Ignore)
    std::uint16_t value = 0; // a read's value, when accepted
};

class CommandRunner {
public:
    // The slave address is read when the transaction starts, after the port has reopened.
    using AddressSource = std::function<std::uint8_t()>;
    // Told true just before the transaction and false right after it.
    using TransactionObserver = std::function<void(bool running)>;

    // The runner's session drives the port for the hosts; without timers it builds the
    // platform's precise ones.
    CommandRunner(ComPort &port, LinkHost &linkHost, EngineHost &engineHost,
                  std::unique_ptr<LinkTimers> timers = nullptr);

    MasterSession &Session() { return session_; }
    const MasterSession &Session() const { return session_; }

    void SetTransactionObserver(TransactionObserver observer) { observer_ = std::move(observer); }

    // Runs one command with the given line settings; does nothing while one runs already.
    CommandResult Run(const TCommSettings &line, const CommandRequest &request,
                      const AddressSource &address);
    // The same, but with the port open runs the session instead of one transaction: a series
    // of transactions on one opening (the repeat test, the address scan). False when the port
    // did not open, the caller went away first, a command runs already or the port is lent.
    bool RunSession(const TCommSettings &line, const std::function<void()> &session);
    // One transaction on the port the session has open. The Received line starts empty, so that
    // it never shows an earlier transaction's reply beside this one's request.
    CommandResult Transact(const CommandRequest &request, std::uint8_t address);
    // The last session found a port that would not open.
    bool PortRefused() const { return refused_; }
    // The command asked for could not go out because the port would not open: the Transmit
    // line keeps the frame that last left, and the records keep the attempt with the reason.
    void NoteRefusedOpening(const CommandRequest &request, std::uint8_t address = 0);
    // Within a session: each wait for the next transaction's reply lasts `limit`, counted from
    // now, instead of a command's ten response delays. The session's end puts the command's
    // watchdog back.
    void LimitReplyWait(std::chrono::microseconds limit);
    bool Running() const { return running_; }

    // Another part of the program is to be alone on the port (the monitor, which must never
    // hear the tester's requests on the bus it watches): the port closes, and no command opens
    // it until it comes back. False, and nothing changes, while a command runs.
    bool LendPort();
    void TakePortBack() { lent_ = false; }
    bool PortLent() const { return lent_; }

    // The caller is going away while a command waits: the port closes, so no further request
    // goes out, and the waits ahead of the command run out at once.
    void Abandon();
    bool Abandoned() const { return abandoned_; }

private:
    void TakeLineSettings(const TCommSettings &line);
    void ReopenPort();

    MasterSession session_;
    TransactionObserver observer_;
    bool running_ = false;
    bool abandoned_ = false;
    bool lent_ = false;
    bool refused_ = false;
};
