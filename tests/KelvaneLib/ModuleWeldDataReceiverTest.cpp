#include "ModuleWeldDataReceiver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "BusWire.h"
#include "ChildProcess.h"
#include "EventClient.h"
#include "LogCapture.h"
#include "RawBusClient.h"
#include "TempDir.h"

namespace {

using Kelvane::ModuleWeldDataReceiver;
using Kelvane::test::RawBusClient;
using Kelvane::test::TempDir;
using Kelvane::test::waitUntil;
using namespace std::chrono_literals;

Kelvane::WeldTriggerStart triggerStart(int process, int gas) {
    Kelvane::WeldTriggerStart start;
    start.set_process(process);
    start.set_gas(gas);
    start.set_wireType(4);
    start.set_wireSize(5);
    start.set_alloy(6);
    start.get_settings().set_ActiveSlotId(2);
    start.get_settings().set_IsActiveSlotRightHandSide(1);
    start.get_settings().get_CommandVoltage().set_Value(21.5);
    start.get_settings().get_CommandWFS().set_Value(300);
    return start;
}

Kelvane::WeldTriggerEnd triggerEnd(double averageAmps) {
    Kelvane::WeldTriggerEnd end;
    end.set_numberOfPacketsDropped(3);
    end.get_metrics().get_AverageAmperage().set_Value(averageAmps);
    end.get_metrics().get_TotalDeposition().set_Value(12.5);
    return end;
}

// The publish text of a payload, as the sending module writes it.
std::string publishText(const std::string& channel, Kelvane::KelvaneDataTypeBase& payload) {
    cJSON* packaged = nullptr;
    EXPECT_EQ(payload.Package(&packaged), 0);
    Kelvane::CJsonPtr message = Kelvane::makePublish(channel, packaged);
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(message.get()), cJSON_free);
    return text.get();
}

class ModuleWeldDataReceiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Welds an earlier test left untaken.
        while (receiver.GetOldestWeldSerial() != 0) {
            receiver.ClearData();
        }
        receiver.ClearData();
        ASSERT_EQ(receiver.Start(path), 0) << receiver.GetLastErrno();
    }
    void TearDown() override {
        receiver.Stop();
        EXPECT_FALSE(receiver.IsConnected());
        EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the socket file goes at the stop";
    }
    // Waits until the sender has gone; the socket stays for the next one.
    bool senderGone() {
        return waitUntil([&] { return !receiver.IsConnected(); }, 5s) && ::access(path.c_str(), F_OK) == 0;
    }

    ModuleWeldDataReceiver& receiver = ModuleWeldDataReceiver::GetSingleton();
    TempDir dir;
    std::string path = dir.file("w.unix");
};

TEST_F(ModuleWeldDataReceiverTest, BusClientSenderFeedsTheWeldValues) {
    const size_t counter = receiver.GetWeldCounter();
    {
        Kelvane::EventClient sender("KelvaneModule");
        ASSERT_EQ(sender.Connect(path), 0);
        ASSERT_TRUE(waitUntil([&] { return receiver.IsConnected(); }, 5s));
        auto start = triggerStart(7, 3);
        ASSERT_EQ(sender.Publish("module_weld_trigger_start", start), 0);
        ASSERT_TRUE(waitUntil([&] { return receiver.GetWeldCounter() == counter + 1; }, 5s));
        EXPECT_EQ(receiver.GetProcessId(), 7);
        EXPECT_EQ(receiver.GetGasId(), 3);
        EXPECT_EQ(receiver.GetWireType(), 4);
        EXPECT_EQ(receiver.GetActiveMemorySlotId(), 2);
        EXPECT_TRUE(receiver.GetIsActiveMemorySlotRightHandSide());
        EXPECT_DOUBLE_EQ(receiver.GetCommandVolts(), 21.5);
        EXPECT_DOUBLE_EQ(receiver.GetCommandWireFeedSpeed(), 300);
        EXPECT_TRUE(receiver.AreWeldStartMetricsAvailable());
        EXPECT_FALSE(receiver.AreWeldEndMetricsAvailable());

        Kelvane::WeldTraceData trace;
        trace.get_data().set_amps(150);
        trace.get_data().set_motor(1.5);
        ASSERT_EQ(sender.Publish("module_weld_trace_data", trace), 0);
        // The bus channel name is not one of the socket's.
        auto ignored = triggerStart(9, 9);
        ASSERT_EQ(sender.Publish("weld_trigger_start", ignored), 0);
        auto end = triggerEnd(160);
        ASSERT_EQ(sender.Publish("module_weld_trigger_end", end), 0);
        ASSERT_TRUE(waitUntil([&] { return receiver.AreWeldEndMetricsAvailable(); }, 5s));
        EXPECT_DOUBLE_EQ(receiver.GetTraceAmps(), 150);
        EXPECT_DOUBLE_EQ(receiver.GetMotor(), 1.5);
        EXPECT_DOUBLE_EQ(receiver.GetAverageAmps(), 160);
        EXPECT_DOUBLE_EQ(receiver.GetTotalDeposition(), 12.5);
        EXPECT_EQ(receiver.GetNumberOfPacketsDropped(), 3);
        EXPECT_EQ(receiver.GetProcessId(), 7);
        EXPECT_EQ(receiver.GetWeldCounter(), counter + 1);
    }
    ASSERT_TRUE(senderGone());

    receiver.ClearData();
    EXPECT_EQ(receiver.GetProcessId(), -1);
    EXPECT_EQ(receiver.GetWireSize(), -1);
    EXPECT_EQ(receiver.GetGasId(), -1);
    EXPECT_EQ(receiver.GetTraceAmps(), 0);
    EXPECT_FALSE(receiver.AreWeldStartMetricsAvailable());
    EXPECT_EQ(receiver.GetWeldCounter(), counter + 1);
}

TEST_F(ModuleWeldDataReceiverTest, UndecodableEndLeavesTheEndValuesAlone) {
    RawBusClient sender(path);
    ASSERT_TRUE(sender.connected());
    auto good = triggerEnd(100);
    ASSERT_TRUE(sender.send(publishText("module_weld_trigger_end", good)));
    ASSERT_TRUE(waitUntil([&] { return receiver.AreWeldEndMetricsAvailable(); }, 5s));

    auto bad = triggerEnd(999);
    std::string text = publishText("module_weld_trigger_end", bad);
    size_t key = text.find(R"("AverageMotor")");
    ASSERT_NE(key, std::string::npos);
    text.replace(key, 14, R"("AverageMotorX")");
    ASSERT_TRUE(sender.send(text));
    ASSERT_TRUE(waitUntil([&] { return receiver.GetLastErrno() == 74; }, 5s));
    EXPECT_DOUBLE_EQ(receiver.GetAverageAmps(), 100);
    EXPECT_TRUE(receiver.AreWeldEndMetricsAvailable());
    sender.close();
    ASSERT_TRUE(senderGone());
}

// A module that restarts connects anew: the receiver serves one sender at a time, each in turn,
// for as long as it runs; a sender that comes while another is served waits its turn.
TEST_F(ModuleWeldDataReceiverTest, EachSenderIsServedInTurnUntilTheStop) {
    EXPECT_EQ(receiver.Start(path), -1) << "a worker already waits for its sender";
    EXPECT_EQ(receiver.GetLastErrno(), EBUSY);
    const size_t counter = receiver.GetWeldCounter();
    auto first = std::make_unique<RawBusClient>(path);
    ASSERT_TRUE(waitUntil([&] { return receiver.IsConnected(); }, 5s));
    EXPECT_EQ(receiver.Start(path), 0);
    EXPECT_EQ(receiver.GetLastErrno(), 114);
    auto weldOne = triggerStart(1, 1);
    ASSERT_TRUE(first->send(publishText("module_weld_trigger_start", weldOne)));
    ASSERT_TRUE(waitUntil([&] { return receiver.GetWeldCounter() == counter + 1; }, 5s));

    // The next module connects before the first has gone (a restart that outran the old
    // connection's close): its start waits until the first leaves.
    RawBusClient second(path);
    ASSERT_TRUE(second.connected());
    auto weldTwo = triggerStart(2, 1);
    ASSERT_TRUE(second.send(publishText("module_weld_trigger_start", weldTwo)));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(receiver.GetWeldCounter(), counter + 1) << "one sender at a time";
    first.reset();
    ASSERT_TRUE(waitUntil([&] { return receiver.GetWeldCounter() == counter + 2; }, 5s));
    receiver.ClearData();  // weld one taken: the second sender's is the oldest now
    EXPECT_EQ(receiver.GetProcessId(), 2);
    EXPECT_TRUE(receiver.IsConnected());

    // A sender that left for good: the socket waits for the next.
    second.close();
    ASSERT_TRUE(senderGone());
    for (int process : {3, 4}) {
        SCOPED_TRACE(process);
        receiver.ClearData();  // the weld before is taken
        Kelvane::EventClient module("KelvaneModule");
        ASSERT_EQ(module.Connect(path), 0);
        auto start = triggerStart(process, 1);
        ASSERT_EQ(module.Publish("module_weld_trigger_start", start), 0);
        ASSERT_TRUE(waitUntil([&] { return receiver.GetProcessId() == process; }, 5s));
        module.Disconnect();
        ASSERT_TRUE(senderGone());
    }
    EXPECT_EQ(receiver.GetWeldCounter(), counter + 4);

    // The stop closes a sender that is still there, and the socket; a new start serves again.
    RawBusClient last(path);
    ASSERT_TRUE(waitUntil([&] { return receiver.IsConnected(); }, 5s));
    receiver.Stop();
    EXPECT_FALSE(receiver.IsConnected());
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    EXPECT_FALSE(RawBusClient(path).connected()) << "nothing listens after the stop";
    ASSERT_EQ(receiver.Start(path), 0) << receiver.GetLastErrno();
    RawBusClient again(path);
    ASSERT_TRUE(again.connected());
    receiver.ClearData();  // weld four taken
    auto weldFive = triggerStart(5, 1);
    ASSERT_TRUE(again.send(publishText("module_weld_trigger_start", weldFive)));
    ASSERT_TRUE(waitUntil([&] { return receiver.GetProcessId() == 5; }, 5s));
}

// A stop while nobody has connected yet, and one right after a sender connected, end the worker
// without a sender's help (the worker may be anywhere between its accept and its receive).
TEST(ModuleWeldDataReceiverStop, StopsWhereverTheWorkerIs) {
    TempDir dir;
    const std::string path = dir.file("w.unix");
    auto& receiver = ModuleWeldDataReceiver::GetSingleton();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(receiver.Start(path), 0) << receiver.GetLastErrno();
        std::unique_ptr<RawBusClient> sender;
        if (round % 2 == 1) {
            sender = std::make_unique<RawBusClient>(path);
            ASSERT_TRUE(sender->connected());
        }
        receiver.Stop();
        EXPECT_FALSE(receiver.IsConnected());
        EXPECT_NE(::access(path.c_str(), F_OK), 0);
    }
}

// A reader that takes the welds while the sender streams them: each weld it takes is later than
// the one before, and each of its values is that weld's; every weld is either taken or counted as
// dropped.
TEST_F(ModuleWeldDataReceiverTest, EachWeldTakenShowsItsOwnValuesInOrder) {
    constexpr int kWelds = 300;
    const size_t counter = receiver.GetWeldCounter();
    const uint32_t droppedBefore = receiver.GetNumberOfWeldsDropped();
    Kelvane::EventClient sender("KelvaneModule");
    ASSERT_EQ(sender.Connect(path), 0);
    ASSERT_TRUE(waitUntil([&] { return receiver.IsConnected(); }, 5s));

    std::atomic<bool> done{false};
    int stale = 0;
    int taken = 0;
    int last = 0;
    std::thread reader([&] {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            // Read before looking at the queue: once it is set every weld has come, so an empty
            // queue then is the end, while one found empty before it may have filled since.
            const bool allSent = done;
            if (!receiver.AreWeldStartMetricsAvailable()) {
                if (allSent) {
                    break;
                }
                continue;
            }
            const uint32_t serial = receiver.GetOldestWeldSerial();
            const int weld = receiver.GetProcessId();
            const double wireFeedSpeed = receiver.GetCommandWireFeedSpeed();
            const int gas = receiver.GetGasId();
            // Taken only while it is still the oldest, so no value read was of another weld; one
            // the full queue dropped meanwhile is counted there.
            if (receiver.ClearData(serial)) {
                stale += weld <= last ? 1 : 0;
                stale += wireFeedSpeed != weld ? 1 : 0;
                stale += gas != weld ? 1 : 0;
                last = weld;
                ++taken;
            }
        }
    });
    for (int weld = 1; weld <= kWelds; ++weld) {
        auto start = triggerStart(weld, weld);
        start.get_settings().get_CommandWFS().set_Value(weld);
        ASSERT_EQ(sender.Publish("module_weld_trigger_start", start), 0);
    }
    EXPECT_TRUE(waitUntil([&] { return receiver.GetWeldCounter() == counter + kWelds; }, 10s));
    done = true;
    reader.join();
    EXPECT_EQ(stale, 0) << "of " << taken << " welds taken";
    EXPECT_EQ(last, kWelds);
    EXPECT_EQ(taken + static_cast<int>(receiver.GetNumberOfWeldsDropped() - droppedBefore), kWelds);
    sender.Disconnect();
    ASSERT_TRUE(senderGone());
}

// Welds that nobody takes: the oldest go first, counted, and the last eight wait in order.
TEST(ModuleWeldDataReceiverQueue, AFullQueueDropsTheOldestWeldAndCountsIt) {
    auto& receiver = ModuleWeldDataReceiver::GetSingleton();
    while (receiver.GetOldestWeldSerial() != 0) {
        receiver.ClearData();
    }
    const uint32_t droppedBefore = receiver.GetNumberOfWeldsDropped();
    for (int weld = 1; weld <= 11; ++weld) {
        receiver.SetWeldData(triggerStart(weld, 0));
        receiver.SetWeldData(triggerEnd(100 + weld));
    }
    EXPECT_EQ(receiver.GetNumberOfWeldsDropped() - droppedBefore, 3u);
    for (int weld = 4; weld <= 11; ++weld) {
        SCOPED_TRACE(weld);
        ASSERT_TRUE(receiver.AreWeldStartMetricsAvailable());
        ASSERT_TRUE(receiver.AreWeldEndMetricsAvailable());
        EXPECT_EQ(receiver.GetProcessId(), weld);
        EXPECT_DOUBLE_EQ(receiver.GetAverageAmps(), 100 + weld);
        receiver.ClearData();
    }
    EXPECT_EQ(receiver.GetOldestWeldSerial(), 0u);
    EXPECT_EQ(receiver.GetProcessId(), -1);
}

// A reader whose weld the full queue drops between reading it and taking it takes nothing: the
// weld after it, never read, stays the oldest.
TEST(ModuleWeldDataReceiverQueue, TakingAWeldTheFullQueueDroppedLeavesTheNextOne) {
    auto& receiver = ModuleWeldDataReceiver::GetSingleton();
    while (receiver.GetOldestWeldSerial() != 0) {
        receiver.ClearData();
    }
    receiver.SetWeldData(triggerStart(1, 0));
    const uint32_t read = receiver.GetOldestWeldSerial();
    ASSERT_EQ(receiver.GetProcessId(), 1);
    for (int weld = 2; weld <= 9; ++weld) {
        receiver.SetWeldData(triggerStart(weld, 0));
    }
    ASSERT_EQ(receiver.GetProcessId(), 2) << "the full queue dropped the weld read";

    EXPECT_FALSE(receiver.ClearData(read));
    EXPECT_EQ(receiver.GetProcessId(), 2);
    EXPECT_EQ(receiver.GetOldestWeldSerial(), read + 1);
    EXPECT_TRUE(receiver.ClearData(read + 1));
    EXPECT_EQ(receiver.GetProcessId(), 3);
    while (receiver.GetOldestWeldSerial() != 0) {
        receiver.ClearData();
    }
}

// A reader that fed a weld of its own takes it by the serial its start got, wherever it waits: an
// older weld another reader has still to take stays the oldest.
TEST(ModuleWeldDataReceiverQueue, AWeldTakenByItsSerialLeavesTheOlderOnes) {
    auto& receiver = ModuleWeldDataReceiver::GetSingleton();
    while (receiver.GetOldestWeldSerial() != 0) {
        receiver.ClearData();
    }
    const uint32_t older = receiver.SetWeldData(triggerStart(1, 0));
    const uint32_t own = receiver.SetWeldData(triggerStart(2, 0));
    receiver.SetWeldData(triggerEnd(102));
    ASSERT_EQ(own, older + 1);
    EXPECT_EQ(receiver.GetWeld(own).start.processId, 2);

    EXPECT_TRUE(receiver.ClearData(own));
    EXPECT_EQ(receiver.GetWeld(own).serial, 0u);
    EXPECT_FALSE(receiver.ClearData(own));
    EXPECT_EQ(receiver.GetOldestWeldSerial(), older);
    EXPECT_EQ(receiver.GetProcessId(), 1);
    EXPECT_FALSE(receiver.AreWeldEndMetricsAvailable()) << "the end was the taken weld's";
    EXPECT_TRUE(receiver.ClearData(older));
    EXPECT_EQ(receiver.GetProcessId(), -1) << "the values are cleared with the last weld";
}

// An end whose start never came (dropped, or sent before the module restarted) stands alone: it
// closes no later weld, and the start after it keeps its own end.
TEST(ModuleWeldDataReceiverQueue, AnEndWithoutItsStartStandsAlone) {
    auto& receiver = ModuleWeldDataReceiver::GetSingleton();
    while (receiver.GetOldestWeldSerial() != 0) {
        receiver.ClearData();
    }
    receiver.SetWeldData(triggerEnd(50));
    receiver.SetWeldData(triggerStart(2, 0));
    EXPECT_FALSE(receiver.AreWeldStartMetricsAvailable());
    EXPECT_TRUE(receiver.AreWeldEndMetricsAvailable());
    EXPECT_DOUBLE_EQ(receiver.GetAverageAmps(), 50);
    receiver.ClearData();
    EXPECT_TRUE(receiver.AreWeldStartMetricsAvailable());
    EXPECT_FALSE(receiver.AreWeldEndMetricsAvailable()) << "the lone end is not the second weld's";
    receiver.SetWeldData(triggerEnd(60));
    EXPECT_EQ(receiver.GetProcessId(), 2);
    EXPECT_DOUBLE_EQ(receiver.GetAverageAmps(), 60);
    receiver.ClearData();
}

// A receiver whose accepts fail on demand, as when the process has no descriptor left.
class FailingAccepts : public ModuleWeldDataReceiver {
public:
    FailingAccepts() {
        acceptSender = [this](int listeningFd) {
            if (failuresLeft > 0) {
                --failuresLeft;
                ++failed;
                return -EMFILE;
            }
            return AcceptSender(listeningFd);
        };
    }
    ~FailingAccepts() override { Stop(); }  // before the counters go
    std::atomic<int> failuresLeft{0};
    std::atomic<int> failed{0};
};

// Accepts that fail (no descriptor left) neither end the worker nor flood the log: each run of
// failures is logged once and waited out, and the next sender is served. Stop ends the waiting.
TEST(ModuleWeldDataReceiverAccept, FailedAcceptsAreRetriedAndTheNextSenderIsServed) {
    Kelvane::test::LogCapture log;
    TempDir dir;
    const std::string path = dir.file("w.unix");
    FailingAccepts receiver;
    receiver.failuresLeft = 5;
    ASSERT_EQ(receiver.Start(path), 0) << receiver.GetLastErrno();
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        RawBusClient sender(path);  // waits in the backlog while the accepts fail
        ASSERT_TRUE(sender.connected());
        auto start = triggerStart(run, 1);
        ASSERT_TRUE(sender.send(publishText("module_weld_trigger_start", start)));
        ASSERT_TRUE(waitUntil([&] { return receiver.GetWeldCounter() == static_cast<size_t>(run); }, 10s))
            << "failed accepts: " << receiver.failed;
        EXPECT_EQ(receiver.failuresLeft, 0);
        EXPECT_EQ(receiver.GetLastErrno(), EMFILE);
        EXPECT_EQ(log.count("Weld-data socket: accept failed"), run) << "once per run of failures";
        EXPECT_EQ(log.count("accepting again after 5 failed accepts"), run);
        receiver.failuresLeft = 5;
        sender.close();
        ASSERT_TRUE(waitUntil([&] { return !receiver.IsConnected(); }, 5s));
    }
    // A stop while the worker waits out a failure ends it at once.
    receiver.failuresLeft = 1000000;
    ASSERT_TRUE(waitUntil([&] { return receiver.failed >= 12; }, 10s));
    const auto stopping = std::chrono::steady_clock::now();
    receiver.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 2s);
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

// The end of one weld and the start of the next arrive before the reader looks: both ends are
// read, in order, and the next weld's start survives the first end being taken.
TEST_F(ModuleWeldDataReceiverTest, BackToBackWeldsBothReportTheirEnds) {
    const size_t counter = receiver.GetWeldCounter();
    RawBusClient sender(path);
    ASSERT_TRUE(sender.connected());
    for (int weld : {1, 2}) {
        auto start = triggerStart(weld, 0);
        auto end = triggerEnd(100 + weld);
        ASSERT_TRUE(sender.send(publishText("module_weld_trigger_start", start)));
        ASSERT_TRUE(sender.send(publishText("module_weld_trigger_end", end)));
    }
    ASSERT_TRUE(waitUntil([&] { return receiver.GetWeldCounter() == counter + 2; }, 5s));

    ASSERT_TRUE(receiver.AreWeldEndMetricsAvailable());
    EXPECT_DOUBLE_EQ(receiver.GetAverageAmps(), 101);
    receiver.ClearData();
    EXPECT_TRUE(receiver.AreWeldStartMetricsAvailable()) << "the second weld has started";
    EXPECT_EQ(receiver.GetProcessId(), 2);
    ASSERT_TRUE(waitUntil([&] { return receiver.AreWeldEndMetricsAvailable(); }, 5s));
    EXPECT_DOUBLE_EQ(receiver.GetAverageAmps(), 102);
    EXPECT_EQ(receiver.GetNumberOfPacketsDropped(), 3);
    receiver.ClearData();
    EXPECT_FALSE(receiver.AreWeldEndMetricsAvailable()) << "each end is read once";
    EXPECT_FALSE(receiver.AreWeldStartMetricsAvailable());
    EXPECT_EQ(receiver.GetProcessId(), -1);
    EXPECT_DOUBLE_EQ(receiver.GetAverageAmps(), 0);
    sender.close();
    ASSERT_TRUE(senderGone());
}

// A weld the bridge feeds itself while the module's weld arrives on the socket: each keeps its
// own start, samples and end, and the readers of the machine's queue see only the module's.
TEST_F(ModuleWeldDataReceiverTest, AnOwnWeldIsFedAndTakenByItsSerialApartFromTheMachinesWelds) {
    RawBusClient sender(path);
    ASSERT_TRUE(sender.connected());
    const uint32_t machine = receiver.GetNextWeldSerial();
    const uint32_t own = receiver.StartOwnWeld(triggerStart(4, 3));
    EXPECT_EQ(receiver.GetOldestWeldSerial(), 0u) << "not one of the machine's";

    auto start = triggerStart(7, 2);
    ASSERT_TRUE(sender.send(publishText("module_weld_trigger_start", start)));
    ASSERT_TRUE(waitUntil([&] { return receiver.GetOldestWeldSerial() == machine; }, 5s));
    Kelvane::WeldTraceData ownSample;
    ownSample.get_data().set_amps(120);
    EXPECT_TRUE(receiver.SetWeldData(own, ownSample));
    Kelvane::WeldTraceData machineSample;
    machineSample.get_data().set_amps(150);
    ASSERT_TRUE(sender.send(publishText("module_weld_trace_data", machineSample)));
    ASSERT_TRUE(waitUntil([&] { return receiver.GetTraceAmps() == 150; }, 5s));
    EXPECT_TRUE(receiver.SetWeldData(own, triggerEnd(99)));
    EXPECT_FALSE(receiver.SetWeldData(own, triggerEnd(98))) << "one end a weld";
    auto end = triggerEnd(160);
    ASSERT_TRUE(sender.send(publishText("module_weld_trigger_end", end)));
    ASSERT_TRUE(waitUntil([&] { return receiver.AreWeldEndMetricsAvailable(); }, 5s));

    EXPECT_EQ(receiver.GetQueuedWelds(), 1u);
    EXPECT_NE(own, machine);
    EXPECT_NE(own, 0xFFFFFFFFu);
    struct Want {
        uint32_t serial;
        int process;
        double averageAmps, sampleAmps;
    };
    for (const Want& want : {Want{own, 4, 99, 120}, Want{machine, 7, 160, 150}}) {
        SCOPED_TRACE(want.process);
        const auto weld = receiver.GetWeld(want.serial);
        EXPECT_EQ(weld.serial, want.serial);
        EXPECT_EQ(weld.start.processId, want.process);
        EXPECT_DOUBLE_EQ(weld.end.averageAmps, want.averageAmps);
        ASSERT_EQ(weld.trace.size(), 1u);
        EXPECT_DOUBLE_EQ(weld.trace[0].amps, want.sampleAmps);
    }

    EXPECT_TRUE(receiver.ClearData(own));
    EXPECT_EQ(receiver.GetWeld(own).serial, 0u);
    EXPECT_FALSE(receiver.SetWeldData(own, ownSample)) << "a weld taken is fed no more";
    EXPECT_EQ(receiver.GetOldestWeldSerial(), machine) << "the machine's weld stays";
    EXPECT_EQ(receiver.GetProcessId(), 7);
    receiver.ClearData();
    sender.close();
    ASSERT_TRUE(senderGone());
}

TEST(ModuleWeldDataReceiverStart, RegularFileAtThePathIsLeftAlone) {
    TempDir dir;
    const std::string path = dir.file("w.unix");
    ASSERT_TRUE(Kelvane::test::writeFile(path, "data"));
    auto& receiver = ModuleWeldDataReceiver::GetSingleton();
    EXPECT_EQ(receiver.Start(path), -1);
    EXPECT_EQ(receiver.GetLastErrno(), EEXIST);
    EXPECT_EQ(Kelvane::test::readFile(path), "data");
}

TEST(ModuleWeldDataReceiverSet, SetWeldDataUpdatesLikeAReceivedMessage) {
    auto& receiver = ModuleWeldDataReceiver::GetSingleton();
    while (receiver.GetOldestWeldSerial() != 0) {
        receiver.ClearData();
    }
    receiver.ClearData();
    const size_t counter = receiver.GetWeldCounter();
    receiver.SetWeldData(triggerStart(5, 2));
    receiver.SetWeldData(triggerEnd(77));
    EXPECT_EQ(receiver.GetProcessId(), 5);
    EXPECT_EQ(receiver.GetWeldCounter(), counter + 1);
    EXPECT_DOUBLE_EQ(receiver.GetAverageAmps(), 77);
    EXPECT_TRUE(receiver.AreWeldEndMetricsAvailable());
}

}  // namespace

namespace {

Kelvane::DateTime wallAt(int64_t ms) {
    return Kelvane::DateTime(
        Kelvane::Timespec64(1765560000 + ms / 1000, static_cast<int32_t>(ms % 1000) * 1000000), false);
}

void stampedStart(ModuleWeldDataReceiver& receiver, int process, int64_t atMs) {
    auto start = triggerStart(process, 0);
    start.set_timestamp(wallAt(atMs));
    receiver.SetWeldData(start);
}

void stampedTrace(ModuleWeldDataReceiver& receiver, double wfs, int64_t atMs) {
    Kelvane::WeldTraceData trace;
    trace.set_timestamp(wallAt(atMs));
    trace.get_data().set_wfs(wfs);
    receiver.SetWeldData(trace);
}

class OwnReceiver : public ModuleWeldDataReceiver {};

}  // namespace

// Each weld keeps its own samples, placed by the module's stamps: a reader behind takes each
// weld's sample nearest a place in it, whatever came later; a sample while no weld is open goes
// with none.
TEST(ModuleWeldDataReceiverTrace, EachWeldKeepsItsOwnSamplesAndGivesTheNearest) {
    OwnReceiver receiver;
    stampedTrace(receiver, 5, 0);  // no weld open
    stampedStart(receiver, 1, 1000);
    for (int i = 0; i < 10; ++i) {
        stampedTrace(receiver, 100 + i, 1000 + 100 * i);
    }
    receiver.SetWeldData(triggerEnd(1));
    stampedStart(receiver, 2, 5000);
    stampedTrace(receiver, 300, 5000);
    stampedTrace(receiver, 301, 5400);
    EXPECT_DOUBLE_EQ(receiver.GetTraceWireFeedSpeed(), 301) << "the getter shows the latest sample";

    const uint32_t first = receiver.GetOldestWeldSerial();
    ModuleWeldDataReceiver::TraceSample sample;
    struct Case {
        uint32_t serial;
        double place;
        double wfs;
    };
    const Case cases[] = {
        {0, -1.0, 100}, {0, 0.0, 100},         {0, 0.34, 103},        {0, 0.36, 104},
        {0, 9.0, 109},  {first + 1, 0.1, 300}, {first + 1, 0.3, 301},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.serial) + " at " + std::to_string(c.place));
        ASSERT_TRUE(receiver.GetTraceSampleNear(c.serial, c.place, sample));
        EXPECT_DOUBLE_EQ(sample.wireFeedSpeed, c.wfs);
    }
    EXPECT_EQ(receiver.GetWeld(first).trace.size(), 10u) << "the sample before the weld is not its own";
    EXPECT_FALSE(receiver.GetTraceSampleNear(first + 7, 0, sample)) << "no such weld";
    receiver.ClearData();
    ASSERT_TRUE(receiver.GetTraceSampleNear(0, 0, sample));
    EXPECT_DOUBLE_EQ(sample.wireFeedSpeed, 300) << "the next weld's own";
    EXPECT_FALSE(receiver.GetTraceSampleNear(first, 0, sample)) << "the weld taken";
}

// A long weld keeps a bounded number of samples that still cover it from start to end.
TEST(ModuleWeldDataReceiverTrace, ALongWeldKeepsBoundedSamplesOverItsWholeLength) {
    OwnReceiver receiver;
    stampedStart(receiver, 1, 0);
    const int samples = 3 * static_cast<int>(ModuleWeldDataReceiver::kMaxTraceSamplesPerWeld);
    for (int i = 0; i < samples; ++i) {
        stampedTrace(receiver, i, 10 * i);
    }
    const auto weld = receiver.GetOldestWeld();
    EXPECT_LT(weld.trace.size(), ModuleWeldDataReceiver::kMaxTraceSamplesPerWeld);
    EXPECT_GT(weld.trace.size(), ModuleWeldDataReceiver::kMaxTraceSamplesPerWeld / 4);
    ModuleWeldDataReceiver::TraceSample sample;
    ASSERT_TRUE(receiver.GetTraceSampleNear(0, 0, sample));
    EXPECT_DOUBLE_EQ(sample.wireFeedSpeed, 0);
    ASSERT_TRUE(receiver.GetTraceSampleNear(0, samples / 100.0, sample));
    EXPECT_GT(sample.wireFeedSpeed, samples - 10) << "the end of the weld is still covered";
}

// The wait for a record ends when a start or an end comes, or at its time-out; samples do not
// end it.
TEST(ModuleWeldDataReceiverTrace, AWaitForARecordEndsWhenOneComes) {
    OwnReceiver receiver;
    const uint64_t seen = receiver.GetRecordCount();
    EXPECT_FALSE(receiver.WaitForWeldRecord(seen, 20ms));
    stampedTrace(receiver, 1, 0);
    EXPECT_FALSE(receiver.WaitForWeldRecord(seen, 1ms)) << "a sample is no record";
    std::thread sender([&] {
        std::this_thread::sleep_for(10ms);
        receiver.SetWeldData(triggerEnd(1));
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(receiver.WaitForWeldRecord(seen, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    sender.join();
    EXPECT_TRUE(receiver.WaitForWeldRecord(seen, 0ms)) << "one came since";
}
