#include "platform/time/precise_tick_timer.h"

#include <algorithm>

#ifdef Q_OS_LINUX
#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace {
// A zero interval would disarm the timer for good; the shortest tick is one millisecond.
std::chrono::milliseconds Usable(std::chrono::milliseconds interval) {
    return std::max(interval, std::chrono::milliseconds{1});
}
} // namespace

#ifdef Q_OS_LINUX

namespace {
timespec ToTimespec(std::chrono::microseconds interval) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(interval).count();
    return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}
} // namespace

PreciseTickTimer::PreciseTickTimer(std::chrono::milliseconds interval, QObject *parent)
    : TickTimer(parent), interval_(Usable(interval)) {
    fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error("timerfd_create failed");
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &PreciseTickTimer::OnExpired);
}

PreciseTickTimer::~PreciseTickTimer() {
    delete notifier_;
    close(fd_);
}

// Disarmed when disabled; when enabled the first tick comes one interval from now.
void PreciseTickTimer::Arm() {
    itimerspec setting{};
    if (enabled_)
        setting = {ToTimespec(Period()), ToTimespec(Period())};
    timerfd_settime(fd_, 0, &setting, nullptr);
    // Expirations of the old setting that are not read yet must not count under the new one.
    std::uint64_t stale = 0;
    while (read(fd_, &stale, sizeof stale) < 0 && errno == EINTR) {
    }
}

void PreciseTickTimer::OnExpired() {
    std::uint64_t expirations = 0;
    if (read(fd_, &expirations, sizeof expirations) != sizeof expirations)
        return;
    const auto ticks =
        std::min<std::uint64_t>(expirations, static_cast<std::uint64_t>(CatchUpLimit()));
    for (std::uint64_t i = 0; i < ticks && enabled_ && wanted_; ++i)
        emit Timer();
}

void PreciseTickTimer::SetTicksWanted(bool wanted) {
    if (wanted == wanted_)
        return;
    wanted_ = wanted;
    // Expirations that passed unwanted would have found the wait idle: they are dropped, and
    // the next tick comes at the next multiple of the interval.
    if (wanted)
        DropPendingTicks();
    notifier_->setEnabled(wanted);
}

void PreciseTickTimer::DropPendingTicks() {
    std::uint64_t skipped = 0;
    while (read(fd_, &skipped, sizeof skipped) < 0 && errno == EINTR) {
    }
}

#else

// A QTimer raises one timeout after a stall, however long: the ticks it missed are counted
// here against the steady clock, and raised up to CatchUpLimit() as the timerfd's are.
PreciseTickTimer::PreciseTickTimer(std::chrono::milliseconds interval, QObject *parent)
    : TickTimer(parent), interval_(Usable(interval)) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(interval_);
    connect(&timer_, &QTimer::timeout, this, &PreciseTickTimer::OnExpired);
}

PreciseTickTimer::~PreciseTickTimer() = default;

void PreciseTickTimer::Arm() {
    timer_.setInterval(interval_); // a QTimer counts whole milliseconds
    next_ = std::chrono::steady_clock::now() + Period();
    if (enabled_)
        timer_.start();
    else
        timer_.stop();
}

// A timeout a little early still raises its tick; the next is due a period after the one due.
void PreciseTickTimer::OnExpired() {
    const auto now = std::chrono::steady_clock::now();
    int due = 0;
    while (next_ <= now || due == 0) {
        next_ += Period();
        ++due;
    }
    if (!wanted_)
        return;
    const int ticks = std::min(due, CatchUpLimit());
    for (int i = 0; i < ticks && enabled_ && wanted_; ++i)
        emit Timer();
}

void PreciseTickTimer::SetTicksWanted(bool wanted) {
    if (wanted == wanted_)
        return;
    wanted_ = wanted;
    if (wanted)
        DropPendingTicks();
}

// The ticks that fell due meanwhile are dropped; the phase is kept.
void PreciseTickTimer::DropPendingTicks() {
    const auto now = std::chrono::steady_clock::now();
    while (next_ <= now)
        next_ += Period();
}

#endif

int PreciseTickTimer::CatchUpLimit() const {
    return std::max(MaxCatchUpTicks, static_cast<int>(CatchUpWindow / Period()));
}

std::chrono::microseconds PreciseTickTimer::Period() const {
    return fine_.count() > 0 ? fine_ : std::chrono::microseconds(interval_);
}

void PreciseTickTimer::SetInterval(std::chrono::milliseconds interval) {
    interval_ = Usable(interval);
    fine_ = std::chrono::microseconds{0};
    Arm();
}

// The shortest fine tick is 100 us: below that the thread would do little but wake.
void PreciseTickTimer::SetFineInterval(std::chrono::microseconds interval) {
    fine_ = std::max(interval, std::chrono::microseconds{100});
    interval_ = Usable(std::chrono::ceil<std::chrono::milliseconds>(fine_));
    Arm();
}

void PreciseTickTimer::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Arm();
}
