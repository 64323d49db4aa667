// Port control against a scripted serial component: opening, closing, both send paths with
// their RTS handling and waits, the reception buffer and its wrap rule, the USB click, and a
// component that closes itself because its device went away.

#include "fake_link_host.h"
#include "manual_tick_timer.h"
#include "pump_ticker.h"
#include "scripted_com_port.h"

#include "link/link_timers.h"
#include "link/port_control.h"
#include "link/receive_buffer.h"
#include "link/tick_waits.h"
#include "modbus/frame/modbus_frame.h"
#include "settings/comm_settings.h"

#include <QtTest>
#include <memory>

namespace {

ModbusFrame ReadRequest() {
    ModbusFrame frame = BuildReadFrame(1, 0);
    AppendCrc(frame);
    return frame;
}

// The longest request: 13 bytes.
ModbusFrame WriteTwoRequest() {
    ModbusFrame frame = BuildWriteTwoFrame(1, 0, 0x1234, 0x5678);
    AppendCrc(frame);
    return frame;
}

QByteArray Bytes(const ModbusFrame &frame) {
    const auto bytes = frame.Bytes();
    return QByteArray(reinterpret_cast<const char *>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

QByteArray Pattern(int size, int seed) {
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(static_cast<char>((i * 7 + seed) & 0xFF));
    return bytes;
}

// A component that records the order of its discards as well, and whose CTS can come on by
// itself, as a converter's does: no event says so.
class DiscardOrderPort : public ScriptedComPort {
public:
    QStringList discards;
    int ctsOnAtLook = 0; // 0: CTS as scripted
    mutable int ctsLooks = 0;
    bool neverDrains = false; // a byte stays in the queue for good
    std::uint32_t BytesUnsent() const override {
        const std::uint32_t used = ScriptedComPort::BytesUnsent();
        return neverDrains ? std::max(used, 1u) : used;
    }
    bool Cts() const override {
        ++ctsLooks;
        return ScriptedComPort::Cts() || (ctsOnAtLook > 0 && ctsLooks >= ctsOnAtLook);
    }
    void DiscardInput() override {
        discards << QStringLiteral("in");
        ScriptedComPort::DiscardInput();
    }
    void DiscardOutput() override {
        discards << QStringLiteral("out");
        ScriptedComPort::DiscardOutput();
    }
};

} // namespace

class TestPortControl : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openTakesSelectedComNumber_data();
    void openTakesSelectedComNumber();
    void openFailureWarnsOnceAndStaysOffline();
    void dtrFailureWarnsButStaysOnline();
    void closeClearsOnline();

    void sendOfflineReportsAndTouchesNothing();
    void transmissionDelayTicksBeforeQueueing_data();
    void transmissionDelayTicksBeforeQueueing();
    void directPathLeavesRtsOnAcrossReopen();
    void converterWaitsForCtsAndDrain_data();
    void converterWaitsForCtsAndDrain();
    void converterDrainWaitsForTheWire_data();
    void converterDrainWaitsForTheWire();
    void converterQueuesNothingWhenFrameDoesNotFit();
    void converterSeesDeviceStateWithoutEvents();

    void vanishedDeviceTakesPortOffline();
    void vanishingDuringTransmissionDelay();
    void vanishingWhileWaitingForCts();

    void triggerAvailAppends_data();
    void triggerAvailAppends();
    void wrapRuleOverwritesFromPositionOne();
    void eventLargerThanKilobyteTakenWhole();
    void clearReceiveBufferZeroesEverything_data();
    void clearReceiveBufferZeroesEverything();

    void usbClickWhileClosedDoesNothing();
    void usbClickDiscardsInThenOut();
    void usbClickFailureIsSilentAndSkipsOutput();

private:
    void Open();
    void DeliverAndPump(const QByteArray &bytes);

    std::unique_ptr<DiscardOrderPort> port_;
    std::unique_ptr<FakeLinkHost> host_;
    TCommSettings settings_; // the delays the link reads
    ManualTickTimer *delay_ = nullptr;
    ManualTickTimer *send_ = nullptr;
    ManualTickTimer *watchdog_ = nullptr;
    std::unique_ptr<LinkTimers> timers_;
    std::unique_ptr<PortLink> link_;
    std::unique_ptr<PumpTicker> ticker_;
};

void TestPortControl::init() {
    port_ = std::make_unique<DiscardOrderPort>();
    host_ = std::make_unique<FakeLinkHost>();
    settings_ = TCommSettings{};
    delay_ = new ManualTickTimer;
    send_ = new ManualTickTimer;
    watchdog_ = new ManualTickTimer;
    timers_ = std::make_unique<LinkTimers>(delay_, send_, watchdog_);
    link_ = std::make_unique<PortLink>(*port_, timers_->Waits(), *host_, settings_);
    ticker_ = std::make_unique<PumpTicker>();
    ticker_->Attach(send_);
    ticker_->Attach(watchdog_);
    ticker_->Start();
}

void TestPortControl::cleanup() {
    ticker_.reset();
    link_.reset();
    timers_.reset();
    host_.reset();
    port_.reset();
}

void TestPortControl::Open() {
    link_->Open();
    QVERIFY(link_->Online());
}

void TestPortControl::DeliverAndPump(const QByteArray &bytes) {
    port_->Deliver(bytes);
    QCoreApplication::processEvents();
}

void TestPortControl::openTakesSelectedComNumber_data() {
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("comNumber");
    QTest::newRow("Com1") << 0 << 1;
    QTest::newRow("Com3") << 2 << 3;
    QTest::newRow("Com8") << 7 << 8;
}

void TestPortControl::openTakesSelectedComNumber() {
    QFETCH(int, selected);
    QFETCH(int, comNumber);
    host_->selected = selected;
    link_->Open();
    QCOMPARE(port_->comNumber, comNumber);
    QVERIFY(port_->open);
    QVERIFY(port_->dtr);
    QVERIFY(link_->Online());
    QVERIFY(host_->warnings.isEmpty());
}

void TestPortControl::openFailureWarnsOnceAndStaysOffline() {
    Open();                // online is cleared before the attempt, whatever it was
    port_->SetOpen(false); // the port closes behind the link's back
    port_->failOpen = true;
    link_->Open();
    QVERIFY(!link_->Online());
    QCOMPARE(host_->warnings, QStringList{QString::fromLatin1(PortOpenFailedText)});
    QVERIFY(host_->errors.isEmpty());
}

void TestPortControl::dtrFailureWarnsButStaysOnline() {
    port_->failDtr = true;
    link_->Open();
    QVERIFY(link_->Online());
    QVERIFY(port_->open);
    QCOMPARE(host_->warnings, QStringList{QString::fromLatin1(PortOpenFailedText)});
}

void TestPortControl::closeClearsOnline() {
    Open();
    link_->Close();
    QVERIFY(!link_->Online());
    QVERIFY(!port_->open);
    link_->Close(); // closing a closed port is harmless
    QCOMPARE(port_->closeCount, 1);
}

void TestPortControl::sendOfflineReportsAndTouchesNothing() {
    settings_.TransmissionDelay = 100;
    host_->usb = true;
    QVERIFY(!link_->Send(ReadRequest().Bytes()));
    QCOMPARE(host_->errors, QStringList{QString::fromLatin1(OfflineText)});
    QVERIFY(port_->sent.isEmpty());
    QVERIFY(port_->rtsHistory.isEmpty());
    QCOMPARE(ticker_->Pumps(), 0); // no delay was waited
}

void TestPortControl::transmissionDelayTicksBeforeQueueing_data() {
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("ticksBeforeSend");
    QTest::newRow("0: no wait") << 0 << 0;
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("100") << 100 << 100;
    QTest::newRow("65537: low 16 bits") << 65537 << 1;
}

void TestPortControl::transmissionDelayTicksBeforeQueueing() {
    QFETCH(int, delay);
    QFETCH(int, ticksBeforeSend);
    Open();
    QCoreApplication::processEvents(); // the send timer leaves its start-up state
    const int ticksAtStart = ticker_->Delivered(send_);
    settings_.TransmissionDelay = delay;
    int ticksAtSend = -1;
    port_->onSend = [&](const QByteArray &) { ticksAtSend = ticker_->Delivered(send_); };
    QVERIFY(link_->Send(ReadRequest().Bytes()));
    QCOMPARE(ticksAtSend - ticksAtStart, ticksBeforeSend);
    QCOMPARE(port_->sent, QList<QByteArray>{Bytes(ReadRequest())});
}

void TestPortControl::directPathLeavesRtsOnAcrossReopen() {
    Open();
    QVERIFY(link_->Send(ReadRequest().Bytes()));
    QVERIFY(port_->rts);
    link_->Close();
    link_->Open();
    QVERIFY(port_->rts);
    QVERIFY(link_->Send(ReadRequest().Bytes()));
    QCOMPARE(port_->rtsHistory, (QList<bool>{true, true}));
    QCOMPARE(port_->sent.size(), 2);
}

// Converter path: RTS up, wait for CTS (at most one watchdog period), queue, wait for the
// output buffer to drain (at most another period), RTS down.
void TestPortControl::converterWaitsForCtsAndDrain_data() {
    QTest::addColumn<bool>("cts");
    QTest::addColumn<QList<int>>("fill");
    QTest::addColumn<int>("pumpsBeforeQueue");
    QTest::addColumn<int>("watchdogTicksBeforeQueue");
    QTest::addColumn<int>("watchdogTicksInDrain");
    QTest::newRow("CTS never, drains at once") << false << QList<int>{} << 10 << 10 << 0;
    QTest::newRow("CTS never, drains after 3 looks")
        << false << QList<int>{8, 8, 8} << 10 << 10 << 3;
    QTest::newRow("CTS never, never drains: second period")
        << false << QList<int>(50, 8) << 10 << 10 << 10;
    QTest::newRow("CTS on, no pump before queueing") << true << QList<int>{8, 2} << 0 << 0 << 2;
}

void TestPortControl::converterWaitsForCtsAndDrain() {
    QFETCH(bool, cts);
    QFETCH(QList<int>, fill);
    QFETCH(int, pumpsBeforeQueue);
    QFETCH(int, watchdogTicksBeforeQueue);
    QFETCH(int, watchdogTicksInDrain);
    Open();
    host_->usb = true;
    port_->cts = cts;
    int pumpsAtQueue = -1;
    int watchdogAtQueue = -1;
    bool rtsAtQueue = false;
    port_->onSend = [&](const QByteArray &) {
        pumpsAtQueue = ticker_->Pumps();
        watchdogAtQueue = ticker_->Delivered(watchdog_);
        rtsAtQueue = port_->rts;
        for (int used : std::as_const(fill))
            port_->outBuffUsedScript.push_back(static_cast<std::uint32_t>(used));
    };
    QVERIFY(link_->Send(ReadRequest().Bytes()));
    QCOMPARE(pumpsAtQueue, pumpsBeforeQueue);
    QCOMPARE(watchdogAtQueue, watchdogTicksBeforeQueue);
    QVERIFY(rtsAtQueue);
    QCOMPARE(ticker_->Delivered(watchdog_) - watchdogAtQueue, watchdogTicksInDrain);
    QCOMPARE(port_->sent, QList<QByteArray>{Bytes(ReadRequest())});
    QCOMPARE(port_->rtsHistory, (QList<bool>{true, false}));
}

// RTS may fall only once the frame's last bit has left the wire, however slow the line, and
// soon after; a queue that never empties holds RTS up for the frame's own wire time and one
// watchdog period, no longer. The port drains at wire speed by a clock of DelayTimer2 ticks: one
// pump is one millisecond, and the watchdog ticks every ResponseDelay pumps (10 ms, the default,
// so one period is 100 ms, shorter than the 108 ms a 13-byte frame takes at 1200 baud).
void TestPortControl::converterDrainWaitsForTheWire_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<bool>("neverDrains");
    QTest::addColumn<int>("wireMs"); // 13 bytes, rounded up

    QTest::newRow("1200 8N1") << 1200 << int(ParityCode::None) << false << 109;
    QTest::newRow("1200 8E1") << 1200 << int(ParityCode::Even) << false << 120;
    QTest::newRow("115200 8N1") << 115200 << int(ParityCode::None) << false << 2;
    QTest::newRow("1200 8N1, never drains") << 1200 << int(ParityCode::None) << true << 109;
    QTest::newRow("115200 8N1, never drains") << 115200 << int(ParityCode::None) << true << 2;
}

void TestPortControl::converterDrainWaitsForTheWire() {
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(bool, neverDrains);
    QFETCH(int, wireMs);
    const int responseDelayMs = 10;
    const int watchdogPeriodMs = WatchdogPeriodTicks * responseDelayMs;
    ticker_ = std::make_unique<PumpTicker>();
    ticker_->Attach(send_);
    ticker_->Attach(watchdog_, responseDelayMs);
    ticker_->Start();
    auto now = [this] { return std::chrono::milliseconds(ticker_->Delivered(send_)); };
    port_->wireClock = now;
    port_->neverDrains = neverDrains;
    port_->SetBaud(baud);
    port_->SetParity(static_cast<ParityCode>(parity));
    Open();
    host_->usb = true;
    port_->cts = true;
    std::chrono::milliseconds queuedAt{-1};
    std::chrono::milliseconds fellAt{-1};
    std::uint32_t unsentAtFall = 0;
    port_->onSend = [&](const QByteArray &) { queuedAt = now(); };
    port_->onRts = [&](bool on) {
        if (on)
            return;
        fellAt = now();
        unsentAtFall = port_->ScriptedComPort::BytesUnsent();
    };

    QVERIFY(link_->Send(WriteTwoRequest().Bytes()));
    QCOMPARE(port_->sent, QList<QByteArray>{Bytes(WriteTwoRequest())});
    QCOMPARE(port_->rtsHistory, (QList<bool>{true, false}));
    const auto held = (fellAt - queuedAt).count();
    if (!neverDrains) {
        QCOMPARE(unsentAtFall, 0u);
        QVERIFY2(held >= wireMs && held <= wireMs + 1, qPrintable(QString::number(held)));
    } else {
        // The watchdog's first tick after its restart comes within one tick interval.
        const int lowest = wireMs + watchdogPeriodMs - responseDelayMs;
        QVERIFY2(held >= lowest && held <= wireMs + watchdogPeriodMs + 1,
                 qPrintable(QString::number(held)));
    }
}

void TestPortControl::converterQueuesNothingWhenFrameDoesNotFit() {
    Open();
    host_->usb = true;
    port_->cts = true;
    port_->outBuffFree = 7; // one byte short of the 8-byte request
    QVERIFY(link_->Send(ReadRequest().Bytes()));
    QVERIFY(port_->sent.isEmpty());
    QCOMPARE(port_->rtsHistory, (QList<bool>{true, false}));
}

// CTS coming on and the driver's queue draining raise no event; the converter's waits look at
// them again by themselves, so the frame goes and RTS falls without waiting for any tick.
void TestPortControl::converterSeesDeviceStateWithoutEvents() {
    Open();
    host_->usb = true;
    ticker_->Stop();
    port_->ctsOnAtLook = 3;
    int watchdogAtQueue = -1;
    port_->onSend = [&](const QByteArray &) {
        watchdogAtQueue = ticker_->Delivered(watchdog_);
        port_->outBuffUsedScript = {8, 8, 8};
    };
    // Only a safety net: watchdog ticks a second apart end a wait that sleeps until an event.
    QTimer safetyNet;
    connect(&safetyNet, &QTimer::timeout, watchdog_, &ManualTickTimer::Fire);
    safetyNet.start(std::chrono::seconds(1));
    QVERIFY(link_->Send(ReadRequest().Bytes()));
    QCOMPARE(port_->ctsLooks, 3);
    QCOMPARE(watchdogAtQueue, 0);
    QCOMPARE(ticker_->Delivered(watchdog_), 0);
    QVERIFY(port_->outBuffUsedScript.empty());
    QCOMPARE(port_->sent, QList<QByteArray>{Bytes(ReadRequest())});
    QCOMPARE(port_->rtsHistory, (QList<bool>{true, false}));
}

void TestPortControl::vanishedDeviceTakesPortOffline() {
    Open();
    port_->SetOpen(false);
    emit port_->Vanished();
    QVERIFY(!link_->Online());
    QVERIFY(!link_->Send(ReadRequest().Bytes()));
    QCOMPARE(host_->errors, QStringList{QString::fromLatin1(OfflineText)});
    // A later opening is watched as well, once.
    link_->Open();
    QVERIFY(link_->Online());
    port_->SetOpen(false);
    emit port_->Vanished();
    QVERIFY(!link_->Online());
}

void TestPortControl::vanishingDuringTransmissionDelay() {
    Open();
    settings_.TransmissionDelay = 100;
    ticker_->onPump = [this](int pump) {
        if (pump == 50) {
            port_->SetOpen(false);
            emit port_->Vanished();
        }
    };
    QVERIFY(!link_->Send(ReadRequest().Bytes()));
    QVERIFY(port_->sent.isEmpty());
    QCOMPARE(host_->errors, QStringList{QString::fromLatin1(OfflineText)});
}

void TestPortControl::vanishingWhileWaitingForCts() {
    Open();
    host_->usb = true;
    ticker_->onPump = [this](int pump) {
        if (pump == 3) {
            port_->SetOpen(false);
            emit port_->Vanished();
        }
    };
    QVERIFY(link_->Send(ReadRequest().Bytes())); // the send sequence ran; nothing could be queued
    QVERIFY(port_->sent.isEmpty());
    QVERIFY(!port_->rts);
    QVERIFY(host_->errors.isEmpty());
}

void TestPortControl::triggerAvailAppends_data() {
    QTest::addColumn<QList<QByteArray>>("events");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("7 bytes") << QList<QByteArray>{QByteArray::fromHex("01030212 34B533")}
                             << QByteArray::fromHex("01030212 34B533");
    QTest::newRow("empty event") << QList<QByteArray>{QByteArray()} << QByteArray();
    QTest::newRow("3 then 4") << QList<QByteArray>{QByteArray::fromHex("010302"),
                                                   QByteArray::fromHex("1234B533")}
                              << QByteArray::fromHex("0103021234B533");
}

void TestPortControl::triggerAvailAppends() {
    QFETCH(QList<QByteArray>, events);
    QFETCH(QByteArray, stored);
    for (const QByteArray &event : std::as_const(events))
        DeliverAndPump(event);
    QVERIFY(link_->Buffer().dataArrived);
    QCOMPARE(link_->Buffer().count, stored.size());
    for (qsizetype k = 0; k < stored.size(); ++k)
        QCOMPARE(link_->Buffer().Byte(static_cast<std::int32_t>(k)),
                 static_cast<std::uint8_t>(stored[k]));
    QCOMPARE(link_->Buffer().bytes[static_cast<std::size_t>(stored.size()) + 1], 0);
    QVERIFY(port_->input.isEmpty()); // every reported byte taken once
}

void TestPortControl::wrapRuleOverwritesFromPositionOne() {
    const QByteArray first = Pattern(1000, 1);
    DeliverAndPump(first);
    QCOMPARE(link_->Buffer().count, 1000);
    DeliverAndPump(QByteArray(1, '\xEE'));
    QCOMPARE(link_->Buffer().count, 1);
    QCOMPARE(link_->Buffer().bytes[1], 0xEE);
    for (std::size_t p = 2; p <= 1000; ++p)
        QCOMPARE(link_->Buffer().bytes[p], static_cast<std::uint8_t>(first[p - 1]));
}

void TestPortControl::eventLargerThanKilobyteTakenWhole() {
    const QByteArray big = Pattern(2500, 3);
    DeliverAndPump(big);
    QVERIFY(port_->input.isEmpty());
    // Bytes 2001..2500 went to positions 1..500, bytes 1501..2000 are still at 501..1000.
    QCOMPARE(link_->Buffer().count, 500);
    for (std::size_t p = 1; p <= 1000; ++p) {
        const std::size_t arrival = p <= 500 ? 2000 + p : 1000 + p;
        QCOMPARE(link_->Buffer().bytes[p], static_cast<std::uint8_t>(big[arrival - 1]));
    }
}

void TestPortControl::clearReceiveBufferZeroesEverything_data() {
    QTest::addColumn<QList<int>>("bursts");
    QTest::newRow("wrapped past 1000") << QList<int>{1500};
    QTest::newRow("one reply") << QList<int>{7};
    QTest::newRow("a long burst after a short one") << QList<int>{5, 300};
    QTest::newRow("exactly full") << QList<int>{1000};
}

// Clearing rewrites only what was written since the last clearing; whatever the bursts, no
// byte of them may survive it, and a shorter reply after it must find zeros beyond its end.
void TestPortControl::clearReceiveBufferZeroesEverything() {
    QFETCH(QList<int>, bursts);
    for (int twice = 0; twice < 2; ++twice) {
        for (int size : std::as_const(bursts))
            DeliverAndPump(Pattern(size, 5));
        link_->Buffer().Clear();
        QVERIFY(!link_->Buffer().dataArrived);
        QCOMPARE(link_->Buffer().count, 0);
        for (std::size_t p = 1; p <= 1000; ++p)
            QCOMPARE(link_->Buffer().bytes[p], 0);
    }
    DeliverAndPump(Pattern(3, 9));
    for (std::size_t p = 4; p <= 1000; ++p)
        QCOMPARE(link_->Buffer().bytes[p], 0);
}

void TestPortControl::usbClickWhileClosedDoesNothing() {
    port_->input = "pending";
    link_->DiscardDriverBuffers();
    QVERIFY(port_->discards.isEmpty());
    QCOMPARE(port_->input, QByteArray("pending"));
}

void TestPortControl::usbClickDiscardsInThenOut() {
    Open();
    DeliverAndPump(QByteArray::fromHex("0103"));
    port_->input = "not yet taken";
    link_->DiscardDriverBuffers();
    QCOMPARE(port_->discards, (QStringList{"in", "out"}));
    QVERIFY(port_->input.isEmpty());
    QCOMPARE(link_->Buffer().count, 2); // the reception buffer keeps its contents
    QCOMPARE(link_->Buffer().Byte(1), 0x03);
}

void TestPortControl::usbClickFailureIsSilentAndSkipsOutput() {
    Open();
    port_->failFlushIn = true;
    link_->DiscardDriverBuffers();
    QCOMPARE(port_->discards, QStringList{"in"});
    QCOMPARE(port_->flushOutCount, 0);
    QVERIFY(host_->warnings.isEmpty());
    QVERIFY(host_->errors.isEmpty());
}

QTEST_GUILESS_MAIN(TestPortControl)
#include "test_port_control.moc"
