#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "KelvaneLib/BusSocket.h"
#include "KelvaneLib/BusWire.h"
#include "KelvaneLib/ModuleWeldDataReceiver.h"
#include "KelvaneModule/Tarrowind/QuorvantineWeldDataStream.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "StalledPeer.h"
#include "WeldStreamFixture.h"

namespace {

using Kelvane::test::waitUntil;
using namespace std::chrono_literals;

// The bridge's receiver of the weld-data socket, one per test (and per bridge restart).
class LandedReceiver : public Kelvane::ModuleWeldDataReceiver {
  public:
    LandedReceiver() = default;
};

class QuorvantineWeldDataStreamTest : public KelvaneTest::WeldStreamFixture {
  protected:
    void SetUp() override {
        ASSERT_EQ(receiver->Start(socketPath), 0) << receiver->GetLastErrno();
        stream.SetData(data);
        ASSERT_TRUE(stream.Start(socketPath));
        ASSERT_TRUE(waitUntil([&] { return receiver->IsConnected(); }, 5s));
    }
    void TearDown() override {
        // The receiver's worker calls its virtual members; it is seen to have let go of the
        // closed connection before the receiver is destroyed.
        streamOwner.reset();
        if (receiver) {
            EXPECT_TRUE(waitUntil([&] { return !receiver->IsConnected(); }, 5s));
        }
    }
    // A weld of `samples` arc statuses with these volts, then its weld record.
    void weld(int samples, double volts) {
        for (int i = 0; i < samples; ++i) {
            arcPass(stream, volts);
        }
        endPass(stream);
    }
    bool endArrived(LandedReceiver& at) {
        return waitUntil([&] { return at.AreWeldEndMetricsAvailable(); }, 5s);
    }
    Kelvane::WeldTriggerStart& busStart(size_t index) {
        return bus.on("module_weld_trigger_start").at(index).as<Kelvane::WeldTriggerStart>();
    }
    Kelvane::WeldTriggerEnd& busEnd(size_t index) {
        return bus.on("module_weld_trigger_end").at(index).as<Kelvane::WeldTriggerEnd>();
    }

    Kelvane::test::TempDir dir;
    std::string socketPath = dir.file("weld.unix");
    std::unique_ptr<LandedReceiver> receiver = std::make_unique<LandedReceiver>();
    std::unique_ptr<QuorvantineWeldDataStream> streamOwner = std::make_unique<QuorvantineWeldDataStream>();
    QuorvantineWeldDataStream& stream = *streamOwner;
};

TEST_F(QuorvantineWeldDataStreamTest, AWeldReachesTheBridgeAndItsStartAndEndTheBus) {
    status().mFlagArray.set(Status::eFlagWireFeederSecondary);
    arcPass(stream, 24, 200, 300);
    arcPass(stream, 25, 210, 310);
    arcPass(stream, 26, 220, 320);
    testing::internal::CaptureStdout();
    endPass(stream, 1000000, 3500000, 4);
    // (Beside the wire table's log lines, which print there too while no logger is set up.)
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                testing::HasSubstr("API (at weld end) -- Number of welds so far: 1\n"));

    ASSERT_TRUE(endArrived(*receiver));
    EXPECT_EQ(receiver->GetWeldCounter(), 1u);
    EXPECT_EQ(receiver->GetProcessId(), Kelvane::VIRN_PROCESS_ID_Pulse);
    EXPECT_EQ(receiver->GetAlloyId(), 1);
    EXPECT_EQ(receiver->GetWireType(), 0);
    EXPECT_EQ(receiver->GetWireSize(), Kelvane::WireSize_035);
    EXPECT_EQ(receiver->GetGasId(), 0);
    EXPECT_EQ(receiver->GetActiveMemorySlotId(), 3);
    EXPECT_TRUE(receiver->GetIsActiveMemorySlotRightHandSide());
    EXPECT_DOUBLE_EQ(receiver->GetCommandAmps(), 180);
    EXPECT_DOUBLE_EQ(receiver->GetCommandVolts(), 225);
    EXPECT_DOUBLE_EQ(receiver->GetCommandWireFeedSpeed(), 300);
    EXPECT_DOUBLE_EQ(receiver->GetCommandArcControl(), 500 + 20 * 10);
    EXPECT_DOUBLE_EQ(receiver->GetCommandArcLength(), 500 + 50 * 4);
    // The last sample.
    EXPECT_DOUBLE_EQ(receiver->GetTraceVolts(), 26);
    EXPECT_DOUBLE_EQ(receiver->GetTraceAmps(), 220);
    EXPECT_DOUBLE_EQ(receiver->GetTraceWireFeedSpeed(), 320);
    EXPECT_DOUBLE_EQ(receiver->GetHeat(), 4000);
    EXPECT_DOUBLE_EQ(receiver->GetMotor(), 2.5);
    EXPECT_DOUBLE_EQ(receiver->GetAverageVolts(), 25);
    EXPECT_DOUBLE_EQ(receiver->GetAverageAmps(), 210);
    EXPECT_DOUBLE_EQ(receiver->GetAverageWireFeedSpeed(), 310);
    EXPECT_DOUBLE_EQ(receiver->GetAverageGas(), 35);
    EXPECT_NEAR(receiver->GetTotalDeposition(), deposition(310, 2.5), 1e-9);
    EXPECT_EQ(receiver->GetNumberOfPacketsDropped(), 0);

    // On the bus: the start and the end, not the samples.
    ASSERT_EQ(bus.messages.size(), 2u);
    Kelvane::WeldTriggerStart& start = busStart(0);
    EXPECT_EQ(start.get_tag(), 0) << "no weld had ended before";
    EXPECT_EQ(start.get_samplePeriodus(), 100000);
    EXPECT_EQ(start.get_timestamp().getTime().tv_sec, 1767225600);
    EXPECT_EQ(start.get_activeMemory(), 0);
    EXPECT_EQ(start.get_FeederSide(), "");
    EXPECT_EQ(start.get_data().get_volts(), "");
    EXPECT_EQ(start.get_settings().get_CommandVoltage().get_Unit(), "");
    EXPECT_EQ(start.get_settings().get_CommandVoltage().get_Value(), 225);
    Kelvane::WeldTriggerEnd& end = busEnd(0);
    EXPECT_EQ(end.get_tag(), 0);
    EXPECT_EQ(end.get_lifetimeArcHours(), 0);
    EXPECT_EQ(end.get_timestamp().getTime().tv_sec, 0);
    Kelvane::WeldMetrics& metrics = end.get_metrics();
    EXPECT_EQ(metrics.get_ArcDuration().get_Value(), 2.5);
    EXPECT_EQ(metrics.get_ArcDuration().get_Unit(), "");
    EXPECT_EQ(metrics.get_TotalEnergy().get_Value(), 0);
    EXPECT_EQ(metrics.get_AverageMotor().get_Value(), 0);

    receiver->ClearData();
    testing::internal::CaptureStdout();
    weld(1, 30);
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                testing::HasSubstr("API (at weld end) -- Number of welds so far: 2\n"));
    EXPECT_EQ(busStart(1).get_tag(), 1);
    ASSERT_TRUE(endArrived(*receiver));
    EXPECT_DOUBLE_EQ(receiver->GetAverageVolts(), 30);
}

TEST_F(QuorvantineWeldDataStreamTest, ProcessIdOfAMigWeldFollowsTheSynergicFlagOnly) {
    struct Case {
        uint32_t processClass;
        bool synergic;
        int process;
    };
    // The PC application knows no program sub-types: the slot's is not looked at.
    data.memorySlotEntries.front().mADT_PGM_SUB_TYPE_ID = 49493;
    const Case cases[] = {{10, true, 23}, {10, false, 0}, {7, true, 255}, {15, false, 11}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.processClass);
        status().mCountArray[Status::eCountActiveProcess] = c.processClass;
        status().mFlagArray.set(Status::eFlagSynergic, c.synergic);
        weld(1, 24);
        EXPECT_EQ(busStart(i).get_process(), c.process);
    }
}

TEST_F(QuorvantineWeldDataStreamTest, TheArcDetectionAloneStartsAWeld) {
    deliverStatus(kArcDetected, 19);
    pass(stream);
    ASSERT_EQ(bus.on("module_weld_trigger_start").size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return receiver->GetTraceVolts() == 19; }, 5s));
}

// Status records that fail to come while the arc burns are counted, one per 180 ms of the
// steady clock; setting the wall clock changes nothing.
TEST_F(QuorvantineWeldDataStreamTest, MissedStatusRecordsAreCountedOnTheSteadyClock) {
    // Passes every 10 ms for the given time, with a status record (no arc) every 100 ms from the
    // first pass on when `statuses` is set.
    auto quiet = [&](std::chrono::milliseconds span, bool statuses) {
        for (auto t = 10ms; t <= span; t += 10ms) {
            clock.Advance(10ms);
            if (statuses && t.count() % 100 == 10) {
                deliverStatus(0);
            }
            pass(stream);
        }
    };
    struct Case {
        const char* name;
        std::function<void()> gap;
        int dropped;
    };
    const Case cases[] = {
        {"400 ms without a status", [&] { quiet(300ms, false); }, 2},
        {"the same while a slot action runs",
         [&] {
             data.isPerformingAction = true;
             quiet(300ms, false);
             data.isPerformingAction = false;
         },
         0},
        {"the same with the wall clock set back an hour",
         [&] {
             quiet(150ms, false);
             clock.wall -= 1h;
             quiet(150ms, false);
         },
         2},
        {"statuses every 100 ms across wall clock steps of an hour",
         [&] {
             clock.wall -= 1h;
             quiet(500ms, true);
             clock.wall += 2h;
             quiet(500ms, true);
         },
         0},
        {"a second of burnback and postflow statuses", [&] { quiet(1000ms, true); }, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The last sample comes 100 ms before the gap begins.
        arcPass(stream);
        cases[i].gap();
        endPass(stream);
        EXPECT_EQ(busEnd(i).get_numberOfPacketsDropped(), cases[i].dropped);
    }
}

TEST_F(QuorvantineWeldDataStreamTest, ARestartedBridgeGetsTheNextWeld) {
    weld(2, 21);
    ASSERT_TRUE(endArrived(*receiver));
    // The bridge goes away between welds and a new one listens on the socket.
    receiver.reset();
    auto restarted = std::make_unique<LandedReceiver>();
    ASSERT_EQ(restarted->Start(socketPath), 0) << restarted->GetLastErrno();
    weld(2, 22);
    ASSERT_TRUE(endArrived(*restarted));
    EXPECT_EQ(restarted->GetWeldCounter(), 1u);
    EXPECT_DOUBLE_EQ(restarted->GetAverageVolts(), 22);
    restarted->ClearData();
    weld(1, 23);
    ASSERT_TRUE(endArrived(*restarted));
    EXPECT_EQ(restarted->GetWeldCounter(), 2u);
    EXPECT_DOUBLE_EQ(restarted->GetAverageVolts(), 23);
}

TEST_F(QuorvantineWeldDataStreamTest, AStreamThatCouldNotConnectJoinsABridgeThatCameLater) {
    QuorvantineWeldDataStream late;
    late.SetData(data);
    const std::string latePath = dir.file("late.unix");
    const auto before = clock.steady;
    clock.sleeps = 0;
    EXPECT_FALSE(late.Start(latePath));
    EXPECT_EQ(clock.sleeps, 100);
    EXPECT_EQ(clock.steady - before, 10s);

    LandedReceiver bridge;
    ASSERT_EQ(bridge.Start(latePath), 0) << bridge.GetLastErrno();
    arcPass(late, 27);
    endPass(late);
    ASSERT_TRUE(endArrived(bridge));
    EXPECT_DOUBLE_EQ(bridge.GetAverageVolts(), 27);
    EXPECT_EQ(clock.sleeps, 100) << "the weld start connects without waiting";
}

// The bridge's end of the socket, accepted by the test, read only when the test says so.
using StalledBridge = KelvaneTest::StalledPeer;

int droppedIn(const cJSON* end) {
    const cJSON* dropped = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(end, "payload"),
                                                            "numberOfPacketsDropped");
    return cJSON_IsNumber(dropped) ? dropped->valueint : -1;
}

// The bridge stops reading in the middle of a weld (stopped, or stuck): the module's passes go
// on once the bridge's socket is full, each refused sample is counted in the weld end, and the
// connection carries the next weld when the bridge reads again.
TEST_F(QuorvantineWeldDataStreamTest, ABridgeThatStopsReadingCostsSamplesNotTheModulesLoop) {
    const std::string stalledPath = dir.file("stalled.unix");
    StalledBridge bridge(stalledPath);
    ASSERT_TRUE(bridge.listening());
    QuorvantineWeldDataStream module;
    module.SetData(data);
    ASSERT_TRUE(module.Start(stalledPath));
    ASSERT_TRUE(bridge.accept());

    // Samples until the socket is full (the first refusal is logged), then some more. Were a
    // send to block, the rescue reads the socket empty after a while so that the test ends.
    Kelvane::test::LogCapture log;
    KelvaneTest::BlockedSendRescue rescue(bridge);
    int samples = 0;
    int afterRefusal = -1;
    while (samples < 20000 && afterRefusal < 20) {
        arcPass(module);
        ++samples;
        if (afterRefusal >= 0 || log.contains("the bridge does not read")) {
            ++afterRefusal;
        }
    }
    ASSERT_FALSE(rescue.passesDone()) << "a send blocked while the bridge did not read";
    ASSERT_EQ(afterRefusal, 20) << "the socket never filled in " << samples << " samples";
    EXPECT_EQ(log.count("the bridge does not read"), 1) << "logged once per stall";

    // The bridge reads again, before the weld ends.
    auto before = bridge.drain();
    ASSERT_EQ(before["module_weld_trigger_start"].size(), 1u);
    const int arrived = static_cast<int>(before["module_weld_trace_data"].size());
    EXPECT_LT(arrived, samples);
    endPass(module);
    auto ended = bridge.drain(5s);
    const auto& end = ended["module_weld_trigger_end"];
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(droppedIn(end[0].get()), samples - arrived) << "every sample arrived or is counted";
    EXPECT_EQ(busEnd(0).get_numberOfPacketsDropped(), samples - arrived);

    // The next weld goes over the same connection, whole.
    arcPass(module);
    arcPass(module);
    endPass(module);
    std::map<std::string, std::vector<Kelvane::CJsonPtr>> next;
    for (int tries = 0; tries < 50 && next["module_weld_trigger_end"].empty(); ++tries) {
        for (auto& [channel, records] : bridge.drain(100ms)) {
            for (auto& record : records) next[channel].push_back(std::move(record));
        }
    }
    EXPECT_EQ(next["module_weld_trigger_start"].size(), 1u);
    EXPECT_EQ(next["module_weld_trace_data"].size(), 2u);
    ASSERT_EQ(next["module_weld_trigger_end"].size(), 1u);
    EXPECT_EQ(droppedIn(next["module_weld_trigger_end"][0].get()), 0);
}

}  // namespace

namespace {

using KelvaneTest::SeenWeld;
using KelvaneTest::StreamCase;

const cJSON* field(const cJSON* item, std::initializer_list<const char*> path) {
    for (const char* key : path) {
        item = cJSON_GetObjectItemCaseSensitive(item, key);
    }
    return item;
}
double numberAt(const cJSON* item, std::initializer_list<const char*> path) {
    const cJSON* found = field(item, path);
    return cJSON_IsNumber(found) ? found->valuedouble : -12345.0;
}
int64_t dateMsAt(const cJSON* item, std::initializer_list<const char*> path) {
    const cJSON* found = field(item, path);
    long long ms = -1;
    return cJSON_IsString(found) && std::sscanf(found->valuestring, "/Date(%lld)/", &ms) == 1 ? ms : -1;
}

// Scripted status sequences: the welds the bridge gets over the socket, in the order sent (its
// records carry no weld number, so the order alone tells the welds apart).
class QuorvantineWeldSequenceTest : public KelvaneTest::WeldStreamFixture,
                                    public testing::WithParamInterface<StreamCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(bridge.listening());
        stream.SetData(data);
        ASSERT_TRUE(stream.Start(socketPath));
        ASSERT_TRUE(bridge.accept());
    }
    // Reads the records until the weld ends expected have come, then for 50 ms more.
    std::vector<SeenWeld> received(size_t expectedEnds) {
        std::vector<SeenWeld> welds;
        size_t ends = 0;
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto records = bridge.take(ends < expectedEnds ? 100ms : 50ms);
            if (records.empty() && ends >= expectedEnds) {
                break;
            }
            for (const auto& record : records) {
                const cJSON* payload = cJSON_GetObjectItemCaseSensitive(record.get(), "payload");
                const cJSON* header = cJSON_GetObjectItemCaseSensitive(record.get(), "header");
                const std::string channel = cJSON_IsString(header) ? header->valuestring : "?";
                if (channel == "module_weld_trigger_start") {
                    welds.emplace_back();
                    welds.back().startMs = dateMsAt(payload, {"timestamp"});
                    continue;
                }
                if (welds.empty()) {
                    ADD_FAILURE() << channel << " before any weld start";
                    continue;
                }
                if (channel == "module_weld_trace_data") {
                    welds.back().volts.push_back(numberAt(payload, {"data", "volts"}));
                    welds.back().sampleMs.push_back(dateMsAt(payload, {"timestamp"}));
                } else if (channel == "module_weld_trigger_end") {
                    EXPECT_EQ(welds.back().seconds, -1) << "a second end of one weld";
                    welds.back().seconds = numberAt(payload, {"metrics", "ArcDuration", "Value"});
                    welds.back().averageVolts = numberAt(payload, {"metrics", "AverageVoltage", "Value"});
                    ++ends;
                }
            }
        }
        return welds;
    }

    Kelvane::test::TempDir dir;
    std::string socketPath = dir.file("weld.unix");
    StalledBridge bridge{socketPath};
    QuorvantineWeldDataStream stream;
};

TEST_P(QuorvantineWeldSequenceTest, EachWeldReachesTheBridgeOnceWithItsOwnSamplesStampedWhenRead) {
    testing::internal::CaptureStdout();
    const std::vector<int64_t> readMs = runScript(stream, GetParam().steps);
    testing::internal::GetCapturedStdout();
    expectWelds(received(GetParam().welds.size()), GetParam(), readMs);
    // The bus gets each weld's start and end once as well.
    EXPECT_EQ(bus.on("module_weld_trigger_start").size(), GetParam().welds.size());
    EXPECT_EQ(bus.on("module_weld_trigger_end").size(), GetParam().welds.size());
}

INSTANTIATE_TEST_SUITE_P(HiddenWeldBoundary, QuorvantineWeldSequenceTest,
                         testing::ValuesIn(KelvaneTest::hiddenWeldBoundaryCases(false)),
                         [](const testing::TestParamInfo<StreamCase>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(UnbrokenWeld, QuorvantineWeldSequenceTest,
                         testing::ValuesIn(KelvaneTest::unbrokenWeldCases(false)),
                         [](const testing::TestParamInfo<StreamCase>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(OutageEnd, QuorvantineWeldSequenceTest,
                         testing::ValuesIn(KelvaneTest::outageEndCases(false)),
                         [](const testing::TestParamInfo<StreamCase>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(MachineRestart, QuorvantineWeldSequenceTest,
                         testing::ValuesIn(KelvaneTest::machineRestartCases(false)),
                         [](const testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

}  // namespace
