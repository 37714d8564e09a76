/*
 * Drives the weld-data stream one pass at a time over scripted machine records and a clock the
 * test moves, then checks the JSON messages that reach a bus socket. One fixture puts an event
 * server and a recorder behind the stream and reads the start, sample and end channels apart from
 * each other. A second fixture puts a peer there that can stop reading, to see what the stream
 * drops and what it holds back. A parameterised suite runs status sequences with lost statuses,
 * outages and machine restarts, and regroups the messages by weld tag before comparing them.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BusRecorder.h"
#include "KelvaneLib/EventServer.h"
#include "KelvaneModule/Tarrowind/VirnWeldDataStream.h"
#include "LogCapture.h"
#include "StalledPeer.h"
#include "TempDir.h"
#include "WeldStreamFixture.h"

namespace {

using Kelvane::test::BusRecorder;
using Json = BusRecorder::Json;
using namespace std::chrono_literals;

// A key missing at one level makes the item null, and cJSON answers a lookup in null with null, so
// a wrong path or a null payload gives null instead of a crash.
const cJSON* at(const Json& payload, std::initializer_list<const char*> path) {
    const cJSON* item = payload.get();
    for (const char* key : path) {
        item = cJSON_GetObjectItemCaseSensitive(item, key);
    }
    return item;
}
// A missing or non-numeric item gives -12345, a value no expectation here uses, so the comparison
// fails and shows that the field was absent.
double number(const Json& payload, std::initializer_list<const char*> path) {
    const cJSON* item = at(payload, path);
    return cJSON_IsNumber(item) ? item->valuedouble : -12345.0;
}
std::string text(const Json& payload, std::initializer_list<const char*> path) {
    const cJSON* item = at(payload, path);
    return cJSON_IsString(item) ? item->valuestring : "<missing>";
}
// A unit-value pair of the payload, as "Unit=Value".
std::string pair(const Json& payload, std::initializer_list<const char*> path) {
    const cJSON* item = at(payload, path);
    const cJSON* unit = cJSON_GetObjectItemCaseSensitive(item, "Unit");
    const cJSON* value = cJSON_GetObjectItemCaseSensitive(item, "Value");
    if (!cJSON_IsString(unit) || !cJSON_IsNumber(value)) {
        return "<missing>";
    }
    char formatted[32];
    // %g keeps six significant digits and drops trailing zeros: 25.0 prints as 25, and a tiny
    // rounding error in a computed average does not fail the text comparison. Values that need
    // more precision are checked with number() instead.
    std::snprintf(formatted, sizeof formatted, "%g", value->valuedouble);
    return std::string(unit->valuestring) + "=" + formatted;
}

class VirnWeldDataStreamTest : public KelvaneTest::WeldStreamFixture {
  protected:
    // The server must listen before anyone connects, and the recorder must be connected before the
    // stream can publish, or the first messages could pass unrecorded. The ASSERTs end the setup
    // at the first step that fails.
    void SetUp() override {
        ASSERT_EQ(server.Start(busPath), 0);
        recorder = std::make_unique<BusRecorder>(
            busPath, std::vector<std::string>{"weld_trigger_start", "weld_trace_data", "weld_trigger_end"});
        ASSERT_TRUE(recorder->connected());
        stream.SetData(data);
        ASSERT_TRUE(stream.Start(busPath));
    }
    // Waits for the next message of one channel and gives null on a timeout. Reading one channel
    // leaves the others untouched, so a test may read a weld's end without having read its
    // samples.
    Json next(const char* channel, std::chrono::milliseconds timeout = 3s) {
        return recorder->next(channel, timeout);
    }
    // A weld of `samples` arc statuses and its weld record; its start and end messages.
    std::pair<Json, Json> weld(int samples) {
        for (int i = 0; i < samples; ++i) {
            arcPass(stream);
        }
        endPass(stream);
        Json start = next("weld_trigger_start");
        // Takes the samples off their channel too, so that a later call, or a test that goes on
        // reading, begins with its own weld's messages.
        for (int i = 0; i < samples; ++i) {
            EXPECT_NE(next("weld_trace_data"), nullptr);
        }
        return {start, next("weld_trigger_end")};
    }

    // Members are built in this order and destroyed in reverse: the directory exists before the
    // path in it is made, and the stream goes before the recorder, the server and the directory.
    Kelvane::test::TempDir dir;
    std::string busPath = dir.file("bus.unix");
    Kelvane::EventServer server;
    std::unique_ptr<BusRecorder> recorder;
    VirnWeldDataStream stream;
};

TEST_F(VirnWeldDataStreamTest, AWeldPublishesItsStartEachSampleAndItsEndWithTheMetrics) {
    EXPECT_EQ(clock.sleeps, 1) << "one pause, after the attempt that connected";
    // The 100 is the single pause in Start, which moves the test clock by 100 ms before the first
    // arc status is sampled.
    const int64_t startMs = 1767225600000 + 100;
    // Spaced evenly so that the averages are the middle values: 25 V, 210 A and 310 in/min.
    const double volts[] = {24, 25, 26}, amps[] = {200, 210, 220}, wfs[] = {300, 310, 320};
    for (int i = 0; i < 3; ++i) {
        arcPass(stream, volts[i], amps[i], wfs[i]);
    }
    // The record runs from 1.0 s to 3.5 s, so the duration is 2.5 s although three samples cover
    // only 0.3 s; its 4 kJ is published as 4000 J.
    endPass(stream, 1000000, 3500000, 4);

    Json start = next("weld_trigger_start");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(number(start, {"tag"}), 1);
    EXPECT_EQ(text(start, {"timestamp"}), "/Date(" + std::to_string(startMs) + ")/");
    EXPECT_EQ(number(start, {"samplePeriodus"}), 100000);
    EXPECT_EQ(number(start, {"activeMemory"}), 3);
    EXPECT_EQ(number(start, {"process"}), Kelvane::VIRN_PROCESS_ID_Pulse);
    EXPECT_EQ(number(start, {"wireSize"}), Kelvane::WireSize_035);
    EXPECT_EQ(number(start, {"alloy"}), 1);
    EXPECT_EQ(number(start, {"gas"}), 0);
    EXPECT_EQ(number(start, {"wireType"}), 0);
    EXPECT_EQ(text(start, {"FeederSide"}), "A");
    const char* columns[] = {"amps", "volts", "wfs", "gas", "heat", "motor"};
    const char* units[] = {"Amps", "Volts", "IPM", "CFH", "Watt", "Motor"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(text(start, {"data", columns[i]}), units[i]);
    }
    EXPECT_EQ(pair(start, {"settings", "CommandAmperage"}), "Amps=180");
    EXPECT_EQ(pair(start, {"settings", "CommandVoltage"}), "Volts=22.5");
    EXPECT_EQ(pair(start, {"settings", "CommandWFS"}), "IPM=300");
    EXPECT_EQ(pair(start, {"settings", "CommandArcControl"}), "Arc Control=10");
    EXPECT_EQ(pair(start, {"settings", "CommandArcLength"}), "=0");

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Json trace = next("weld_trace_data");
        ASSERT_NE(trace, nullptr);
        EXPECT_EQ(number(trace, {"sequence"}), i + 1);
        // The weld named as its start names it, so no sample can pass for another weld's.
        EXPECT_EQ(number(trace, {"tag"}), 1);
        EXPECT_EQ(text(trace, {"startTimestamp"}), text(start, {"timestamp"}));
        // arcPass moves the clock one status period after its pass, so sample i is stamped 100 * i
        // ms after the start, and the first sample shares the start's stamp.
        EXPECT_EQ(text(trace, {"timestamp"}), "/Date(" + std::to_string(startMs + 100 * i) + ")/");
        EXPECT_EQ(number(trace, {"data", "volts"}), volts[i]);
        EXPECT_EQ(number(trace, {"data", "amps"}), amps[i]);
        EXPECT_EQ(number(trace, {"data", "wfs"}), wfs[i]);
        EXPECT_EQ(number(trace, {"data", "gas"}), 35);
        EXPECT_EQ(number(trace, {"data", "heat"}), 4000);
        EXPECT_EQ(number(trace, {"data", "motor"}), 2.5);
    }

    Json end = next("weld_trigger_end");
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(number(end, {"tag"}), 1);
    EXPECT_EQ(text(end, {"startTimestamp"}), text(start, {"timestamp"}));
    EXPECT_EQ(pair(end, {"metrics", "ArcDuration"}), "Seconds=2.5");
    EXPECT_EQ(pair(end, {"metrics", "AverageVoltage"}), "Volts=25");
    EXPECT_EQ(pair(end, {"metrics", "AverageAmperage"}), "Amps=210");
    EXPECT_EQ(pair(end, {"metrics", "AverageWFS"}), "IPM=310");
    EXPECT_EQ(pair(end, {"metrics", "AverageGas"}), "CFH=35");
    EXPECT_EQ(text(end, {"metrics", "TotalDeposition", "Unit"}), "Grams");
    // 310 in/min for 2.5 s is about 12.92 in of wire; at 3650 in/lb and 453.5937 g/lb that is
    // about 1.605 g. The tolerance allows for a different order of the multiplications.
    EXPECT_NEAR(number(end, {"metrics", "TotalDeposition", "Value"}), deposition(310, 2.5), 1e-9);
    EXPECT_EQ(pair(end, {"metrics", "TotalEnergy"}), "Joules=4000");
    EXPECT_EQ(pair(end, {"metrics", "AverageMotor"}), "Motor=2.5");
    // No life record read yet: this weld's hours.
    EXPECT_NEAR(number(end, {"lifetimeArcHours"}), 2.5 / 3600, 1e-12);
    EXPECT_EQ(number(end, {"numberOfPacketsDropped"}), 0);

    // The next weld has the next tag and sums of its own; once the machine's life record was
    // read, its arc hours are the machine's.
    data.machineLife.mChangeCounter = 4;
    // The timer is in seconds: 9000 / 3600 gives the 2.5 hours expected below, far from the 0.1 s
    // that this second weld lasts itself.
    data.machineLife.mTimerArray[KelvaneApi::KelvaneMachineLife::eTimerArcs] = 9000;
    arcPass(stream, 30, 100, 200);
    endPass(stream, 0, 100000, 0.5);
    Json second = next("weld_trigger_start");
    Json secondTrace = next("weld_trace_data");
    ASSERT_NE(secondTrace, nullptr);
    Json secondEnd = next("weld_trigger_end");
    ASSERT_NE(secondEnd, nullptr);
    EXPECT_EQ(number(second, {"tag"}), 2);
    EXPECT_EQ(number(secondTrace, {"tag"}), 2);
    EXPECT_EQ(number(secondEnd, {"tag"}), 2);
    EXPECT_NE(text(second, {"timestamp"}), text(start, {"timestamp"}));
    EXPECT_EQ(text(secondTrace, {"startTimestamp"}), text(second, {"timestamp"}));
    EXPECT_EQ(text(secondEnd, {"startTimestamp"}), text(second, {"timestamp"}));
    EXPECT_EQ(pair(secondEnd, {"metrics", "AverageVoltage"}), "Volts=30");
    EXPECT_EQ(pair(secondEnd, {"metrics", "ArcDuration"}), "Seconds=0.1");
    EXPECT_EQ(pair(secondEnd, {"metrics", "TotalEnergy"}), "Joules=500");
    EXPECT_DOUBLE_EQ(number(secondEnd, {"lifetimeArcHours"}), 2.5);
}

// The voltages act as markers: 24 belongs to the only status that may be sampled in the first
// weld, while 77 and 99 belong to statuses that must leave no trace. Had one 77 been sampled as
// well, the average would be 50.5 instead of 24.
TEST_F(VirnWeldDataStreamTest, OnlyANewStatusWithTheArcFlagStartsOrSamplesAWeld) {
    // The cloud stream waits for the arc itself.
    deliverStatus(kArcDetected, 99);
    pass(stream);
    deliverStatus(0, 77);
    pass(stream);
    deliverStatus(kArc, 24);
    pass(stream);
    // The same record again (no new status), a status without the arc, one with the detection only.
    pass(stream);
    // With no flags given, deliverStatus still reports that the machine follows a weld. The weld
    // therefore stays open here and waits for its record.
    deliverStatus(0, 77);
    pass(stream);
    deliverStatus(kArcDetected, 99);
    pass(stream);
    endPass(stream);
    // A weld record while no weld is open ends nothing.
    endPass(stream);
    arcPass(stream, 55);
    endPass(stream);

    EXPECT_EQ(number(next("weld_trigger_start"), {"tag"}), 1);
    Json trace = next("weld_trace_data");
    EXPECT_EQ(number(trace, {"sequence"}), 1);
    EXPECT_EQ(number(trace, {"data", "volts"}), 24);
    Json end = next("weld_trigger_end");
    EXPECT_EQ(number(end, {"tag"}), 1);
    EXPECT_EQ(pair(end, {"metrics", "AverageVoltage"}), "Volts=24");
    EXPECT_EQ(number(next("weld_trigger_start"), {"tag"}), 2);
    trace = next("weld_trace_data");
    // The sequence starting again at 1 in the second message of this channel also shows that the
    // first weld had a single sample.
    EXPECT_EQ(number(trace, {"sequence"}), 1);
    EXPECT_EQ(number(trace, {"data", "volts"}), 55);
    EXPECT_EQ(number(next("weld_trigger_end"), {"tag"}), 2);
}

TEST_F(VirnWeldDataStreamTest, SamplesReadSenseVoltageWhenActiveAndPowerWhenNoHeatIsMeasured) {
    status().mFlagArray.set(Status::eFlagVoltSenseActive);
    deliverStatus(kArc, 24, 200);
    // deliverStatus has just written a heat input of 4000, so the zero must be set after it and
    // before the pass that samples the record.
    status().mNumberArray[Status::eNumberActualSenseVoltage] = 22;
    status().mNumberArray[Status::eNumberActualHeatInput] = 0;
    pass(stream);
    Json trace = next("weld_trace_data");
    EXPECT_EQ(number(trace, {"data", "volts"}), 22);
    // The power is taken from the sensed voltage, 22 * 200 = 4400, and not from the weld voltage,
    // which would give 24 * 200 = 4800.
    EXPECT_EQ(number(trace, {"data", "heat"}), 22 * 200);
}

TEST_F(VirnWeldDataStreamTest, ProcessIdFollowsTheProcessClassAndTheSlotsProgramSubType) {
    enum Slot { kNoSlots, kOtherSubType, kSubType0xC155 };
    struct Case {
        uint32_t processClass;
        bool synergic;
        Slot slot;
        int process;
        const char* commandVoltage;
    };
    // Classes other than 10 are set here by the class alone. Class 10 also depends on the other
    // two inputs: with sub type 0xC155 it gives 25 when synergic and 24 when not, otherwise 23 and
    // 0, and an empty slot list counts as any other sub type. Classes 14 and 15 send the preset
    // arc length, 4 in the fixture, in place of the command voltage.
    const Case cases[] = {
        {1, false, kOtherSubType, 5, "Volts=22.5"},    {2, false, kOtherSubType, 6, "Volts=22.5"},
        {3, false, kOtherSubType, 18, "Volts=22.5"},   {9, false, kOtherSubType, 10, "Volts=22.5"},
        {11, false, kOtherSubType, 2, "Volts=22.5"},   {12, false, kOtherSubType, 3, "Volts=22.5"},
        {14, false, kOtherSubType, 8, "Arc Length=4"}, {15, false, kOtherSubType, 11, "Arc Length=4"},
        {7, false, kOtherSubType, 255, "Volts=22.5"},  {10, true, kSubType0xC155, 25, "Volts=22.5"},
        {10, true, kOtherSubType, 23, "Volts=22.5"},   {10, false, kSubType0xC155, 24, "Volts=22.5"},
        {10, false, kOtherSubType, 0, "Volts=22.5"},   {10, true, kNoSlots, 23, "Volts=22.5"},
        {10, false, kNoSlots, 0, "Volts=22.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "class " << c.processClass << " synergic " << c.synergic << " slot " << c.slot);
        status().mCountArray[Status::eCountActiveProcess] = c.processClass;
        // The flag is written in both directions because the status record lives on from case to
        // case; setting it only when true would leave a former case's value in place.
        status().mFlagArray.set(Status::eFlagSynergic, c.synergic);
        data.memorySlotEntries.assign(c.slot == kNoSlots ? 0 : 16, MemorySlotEntry());
        if (c.slot == kSubType0xC155) {
            // 49493 is 0xC155 in decimal. The entries are assigned afresh for each case, so the
            // sub type does not carry over to the next one.
            data.memorySlotEntries.front().mADT_PGM_SUB_TYPE_ID = 49493;
        }
        // A whole weld per case, closed by its record, makes the next case open a new weld and
        // publish a start with the new settings.
        Json start = weld(1).first;
        EXPECT_EQ(number(start, {"process"}), c.process);
        EXPECT_EQ(pair(start, {"settings", "CommandVoltage"}), c.commandVoltage);
    }
}

TEST_F(VirnWeldDataStreamTest, MetricPresetWireSpeedIsSentInInchesPerMinute) {
    status().mNumberArray[Status::eNumberPresetWireSpeed] = 1000;
    data.currentGlobalMemorySlotSettings.set_MetricUnits(ShimData::QUORVANTINE_METRIC_MODE_VALUE);
    // 1000 cm/min / 2.54 = 393.7, sent as 394. The rounding is the stream's own, since pair()
    // would have printed 393.701.
    EXPECT_EQ(pair(weld(1).first, {"settings", "CommandWFS"}), "IPM=394");
    data.currentGlobalMemorySlotSettings.set_MetricUnits(ShimData::QUORVANTINE_IMPERIAL_MODE_VALUE);
    EXPECT_EQ(pair(weld(1).first, {"settings", "CommandWFS"}), "IPM=1000");
}

// The weld record and the weld's last arc status can come in one pass; the pass syncs both
// counters, so without a latch the record was lost and the next weld ran on as this one.
TEST_F(VirnWeldDataStreamTest, AWeldRecordInThePassOfAnArcStatusEndsTheWeldInTheNextPass) {
    arcPass(stream);
    deliverStatus(kArc);
    deliverWeldRecord(0, 200000, 1);
    // This pass sees both counters move. It publishes the second sample and only remembers the
    // record.
    pass(stream);
    EXPECT_EQ(number(next("weld_trace_data"), {"sequence"}), 1);
    EXPECT_EQ(number(next("weld_trace_data"), {"sequence"}), 2);
    clock.Advance(100ms);
    // Nothing new is delivered here and the previous pass has synced the counters, so only the
    // remembered record can end the weld.
    pass(stream);
    Json end = next("weld_trigger_end");
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(pair(end, {"metrics", "ArcDuration"}), "Seconds=0.2");
    arcPass(stream);
    EXPECT_EQ(number(next("weld_trigger_start"), {"tag"}), 1);
    EXPECT_EQ(number(next("weld_trigger_start"), {"tag"}), 2);
    EXPECT_EQ(number(next("weld_trace_data"), {"sequence"}), 1);
}

// The record's times are unsigned, so subtracting 3500000 from 1000000 would wrap to a huge
// duration; zero is expected instead, and with it zero deposition. The wire speed average comes
// from the samples and stays at 300.
TEST_F(VirnWeldDataStreamTest, AWeldRecordEndingBeforeItsStartGivesNoDurationAndNoDeposition) {
    arcPass(stream);
    endPass(stream, 3500000, 1000000, 4);
    Json end = next("weld_trigger_end");
    EXPECT_EQ(pair(end, {"metrics", "ArcDuration"}), "Seconds=0");
    EXPECT_EQ(pair(end, {"metrics", "TotalDeposition"}), "Grams=0");
    EXPECT_EQ(pair(end, {"metrics", "AverageWFS"}), "IPM=300");
}

TEST_F(VirnWeldDataStreamTest, AWeldInterruptedByALostMachineEndsWithTheSamplesSoFar) {
    stream.EndInterruptedWeld();  // no weld open: nothing
    for (int i = 0; i < 5; ++i) {
        arcPass(stream);
    }
    stream.EndInterruptedWeld();
    // The first call has closed the weld, so this one finds none open and must not publish a
    // second end.
    stream.EndInterruptedWeld();
    // A record that comes after the reconnection belongs to no open weld.
    endPass(stream);
    arcPass(stream);
    endPass(stream);

    EXPECT_EQ(number(next("weld_trigger_start"), {"tag"}), 1);
    Json end = next("weld_trigger_end");
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(number(end, {"tag"}), 1);
    // Without a weld record the duration comes from the samples: 5 periods of 0.1 s. The energy is
    // known only from the record, so it is reported as 0.
    EXPECT_EQ(pair(end, {"metrics", "ArcDuration"}), "Seconds=0.5");
    EXPECT_EQ(pair(end, {"metrics", "TotalEnergy"}), "Joules=0");
    EXPECT_EQ(pair(end, {"metrics", "AverageAmperage"}), "Amps=200");
    EXPECT_NEAR(number(end, {"metrics", "TotalDeposition", "Value"}), deposition(300, 0.5), 1e-9);
    EXPECT_EQ(number(next("weld_trigger_start"), {"tag"}), 2);
    EXPECT_EQ(number(next("weld_trigger_end"), {"tag"}), 2) << "the interrupted weld ends once";
}

TEST_F(VirnWeldDataStreamTest, StartGivesUpAfterAHundredAttemptsAPauseApart) {
    VirnWeldDataStream unconnected;
    unconnected.SetData(data);
    const auto before = clock.steady;
    // The fixture's own stream has already paused once in SetUp, so the count starts again from
    // zero for this second stream.
    clock.sleeps = 0;
    EXPECT_FALSE(unconnected.Start(dir.file("no-broker.unix")));
    EXPECT_EQ(clock.sleeps, 100);
    // 100 pauses of 100 ms make 10 s on the test clock, which the test does not spend in real
    // time.
    EXPECT_EQ(clock.steady - before, 10s);
    // Its weld messages are lost; the weld still runs its course.
    arcPass(unconnected);
    endPass(unconnected);
    arcPass(unconnected);
}

}  // namespace

// The tag counts from 1 again after a restart of the program: the weld after the restart must
// still be told from the weld before it by every record of it, its samples and its end included.
TEST_F(VirnWeldDataStreamTest, AfterARestartTheFirstWeldIsNamedApartFromTheFirstWeldBefore) {
    const auto [before, beforeEnd] = weld(2);
    ASSERT_NE(beforeEnd, nullptr);

    // A new stream object stands for the restarted program, as its tag count starts afresh. The
    // old stream stays alive but is given no more passes, so the messages read from here on are
    // the new one's.
    VirnWeldDataStream restarted;
    restarted.SetData(data);
    ASSERT_TRUE(restarted.Start(busPath));
    arcPass(restarted);
    arcPass(restarted);
    endPass(restarted);
    Json after = next("weld_trigger_start");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(number(after, {"tag"}), number(before, {"tag"}));
    // Both tags are 1, so the start's time stamp is what tells the welds apart; the two arc passes
    // before moved the clock by 200 ms.
    EXPECT_NE(text(after, {"timestamp"}), text(before, {"timestamp"}));
    for (int i = 0; i < 2; ++i) {
        Json trace = next("weld_trace_data");
        ASSERT_NE(trace, nullptr);
        EXPECT_EQ(text(trace, {"startTimestamp"}), text(after, {"timestamp"}));
    }
    Json afterEnd = next("weld_trigger_end");
    ASSERT_NE(afterEnd, nullptr);
    EXPECT_EQ(text(afterEnd, {"startTimestamp"}), text(after, {"timestamp"}));
    EXPECT_NE(text(afterEnd, {"startTimestamp"}), text(beforeEnd, {"startTimestamp"}));
}

namespace {

using KelvaneTest::SeenWeld;
using KelvaneTest::StreamCase;

// Gives -1 for text of another form, such as the "<missing>" of an absent field, so a missing
// stamp cannot match a real read time.
int64_t dateMs(const std::string& date) {
    long long ms = -1;
    return std::sscanf(date.c_str(), "/Date(%lld)/", &ms) == 1 ? ms : -1;
}

// The stream's bus socket with a broker that stops reading (stopped, or stuck) in the middle of
// a weld and reads again later.
class VirnWeldDataStreamStallTest : public KelvaneTest::WeldStreamFixture {
  protected:
    // The records the broker has been sent, in order: (channel, weld tag).
    std::vector<std::pair<std::string, int>> received(std::chrono::milliseconds wait = {}) {
        std::vector<std::pair<std::string, int>> records;
        for (Kelvane::CJsonPtr& message : broker.take(wait)) {
            const cJSON* header = cJSON_GetObjectItemCaseSensitive(message.get(), "header");
            const cJSON* tag = cJSON_GetObjectItemCaseSensitive(
                cJSON_GetObjectItemCaseSensitive(message.get(), "payload"), "tag");
            // A message without a header or a tag is kept as "?" or -1 and not skipped, so it
            // shows up as a mismatch in the comparisons.
            records.emplace_back(cJSON_IsString(header) ? header->valuestring : "?",
                                 cJSON_IsNumber(tag) ? tag->valueint : -1);
        }
        return records;
    }

    Kelvane::test::TempDir dir;
    // Listens from its construction, so it needs the directory declared above it and is ready
    // before the test starts the stream.
    KelvaneTest::StalledPeer broker{dir.file("bus.unix")};
    VirnWeldDataStream stream;
};

// The machine loop goes on while the broker does not read: what the full socket refuses is
// dropped, counted and logged once; the end of the weld it cut goes out before anything later,
// a weld begun while nothing went out is dropped whole, and the first weld begun once the broker
// reads again arrives whole.
TEST_F(VirnWeldDataStreamStallTest, ABrokerThatStopsReadingCostsWeldDataNotTheLoopAndMergesNoWelds) {
    ASSERT_TRUE(broker.listening());
    stream.SetData(data);
    ASSERT_TRUE(stream.Start(dir.file("bus.unix")));
    // A connection to a listening socket succeeds while it waits in the backlog, so Start can
    // return before the broker accepts it.
    ASSERT_TRUE(broker.accept());

    // Weld 1 until the socket is full and 20 samples more. Were a publish to block, the rescue
    // reads the socket empty after a while so that the test ends.
    Kelvane::test::LogCapture log;
    KelvaneTest::BlockedSendRescue rescue(broker);
    int samples = 0;
    // Stays -1 until the refusal is logged, becomes 0 in that pass and then counts the passes
    // after it. The loop so ends 20 samples after the first refusal, or at 20000 samples if the
    // socket never fills.
    int afterRefusal = -1;
    while (samples < 20000 && afterRefusal < 20) {
        arcPass(stream);
        ++samples;
        if (afterRefusal >= 0 || log.contains("the broker does not take it")) {
            ++afterRefusal;
        }
    }
    endPass(stream);
    // Weld 2, begun and ended while the broker still does not read.
    for (int i = 0; i < 3; ++i) {
        arcPass(stream, 31);
    }
    endPass(stream);
    // Both checks abort the test: if the rescue had emptied the socket, or if it had never filled,
    // the counts of arrived and dropped messages below would mean nothing.
    ASSERT_FALSE(rescue.passesDone()) << "a publish blocked while the broker did not read";
    ASSERT_EQ(afterRefusal, 20) << "the socket never filled in " << samples << " samples";
    EXPECT_EQ(log.count("the broker does not take it"), 1) << "logged once per stall";

    // The broker reads again: what it got of weld 1 is its start and its first samples.
    auto before = received();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.front(), std::make_pair(std::string("weld_trigger_start"), 1));
    int arrived = 0;
    for (const auto& record : before) {
        arrived += record == std::make_pair(std::string("weld_trace_data"), 1) ? 1 : 0;
    }
    // One start plus the samples make up the whole list, so weld 1's end has not gone out yet and
    // nothing of weld 2 slipped in.
    EXPECT_EQ(static_cast<size_t>(arrived) + 1, before.size()) << "only weld 1's start and samples";
    EXPECT_LT(arrived, samples);

    // Quiet passes: weld 1's end goes out; then weld 3, whole.
    for (int i = 0; i < 3; ++i) {
        pass(stream);
        clock.Advance(kStatusPeriod);
    }
    for (int i = 0; i < 4; ++i) {
        arcPass(stream, 27);
    }
    endPass(stream);
    std::vector<std::pair<std::string, int>> after;
    // Polls for up to 50 * 100 ms, until weld 3's end is the last record. The empty check comes
    // first because back() may not be called on an empty vector.
    for (int tries = 0; tries < 50 && (after.empty() || after.back().first != "weld_trigger_end" ||
                                       after.back().second != 3);
         ++tries) {
        for (auto& record : received(100ms)) after.push_back(record);
    }
    const std::vector<std::pair<std::string, int>> expected{
        {"weld_trigger_end", 1}, {"weld_trigger_start", 3}, {"weld_trace_data", 3}, {"weld_trace_data", 3},
        {"weld_trace_data", 3},  {"weld_trace_data", 3},    {"weld_trigger_end", 3}};
    EXPECT_EQ(after, expected);
    // Weld 1's samples that did not arrive, and weld 2 whole (start, 3 samples, end).
    const int dropped = samples - arrived + 5;
    EXPECT_EQ(log.count("Weld data on the bus flows again"), 1) << log.text();
    EXPECT_TRUE(log.contains("flows again: " + std::to_string(dropped) + " messages were dropped"))
        << log.text();
}

// Scripted status sequences: the welds the bus gets, told apart by their tags.
class VirnWeldSequenceTest : public VirnWeldDataStreamTest, public testing::WithParamInterface<StreamCase> {
  protected:
    // Rebuilds the welds from the three channels by tag. The script's expected welds set how many
    // messages to wait for, and the first timeout ends each loop, so a missing message costs one
    // wait and not one for each that should follow.
    std::vector<SeenWeld> published(const StreamCase& c) {
        std::map<int, SeenWeld> byTag;
        std::vector<int> tags;
        size_t samples = 0;
        for (const auto& weld : c.welds) {
            samples += static_cast<size_t>(weld.samples);
        }
        for (size_t i = 0; i < c.welds.size(); ++i) {
            Json start = next("weld_trigger_start");
            if (start == nullptr) break;
            tags.push_back(static_cast<int>(number(start, {"tag"})));
            byTag[tags.back()].startMs = dateMs(text(start, {"timestamp"}));
        }
        for (size_t i = 0; i < samples; ++i) {
            Json trace = next("weld_trace_data");
            if (trace == nullptr) break;
            // A tag without a start gets an entry here as well. It is never moved to the result,
            // so the check for an empty map at the end finds it.
            SeenWeld& weld = byTag[static_cast<int>(number(trace, {"tag"}))];
            weld.volts.push_back(number(trace, {"data", "volts"}));
            weld.sampleMs.push_back(dateMs(text(trace, {"timestamp"})));
        }
        for (size_t i = 0; i < c.welds.size(); ++i) {
            Json end = next("weld_trigger_end");
            if (end == nullptr) break;
            SeenWeld& weld = byTag[static_cast<int>(number(end, {"tag"}))];
            weld.seconds = number(end, {"metrics", "ArcDuration", "Value"});
            weld.averageVolts = number(end, {"metrics", "AverageVoltage", "Value"});
            // Joules on the bus, kilojoules in the expected welds.
            weld.kilojoules = number(end, {"metrics", "TotalEnergy", "Value"}) / 1000;
        }
        for (const char* channel : {"weld_trigger_start", "weld_trace_data", "weld_trigger_end"}) {
            // The expected number has been read by now, so a short wait is enough to catch a weld
            // that was split in two or an end sent twice.
            EXPECT_EQ(next(channel, 50ms), nullptr) << "a further message on " << channel;
        }
        std::vector<SeenWeld> welds;
        for (int tag : tags) {
            // Goes by the order in which the starts arrived. Erasing the entry means a tag that
            // started twice yields an empty weld the second time, which then fails on its sample
            // count.
            welds.push_back(byTag[tag]);
            byTag.erase(tag);
        }
        EXPECT_TRUE(byTag.empty()) << "samples or an end of a weld that never started";
        return welds;
    }
};

TEST_P(VirnWeldSequenceTest, EachWeldIsPublishedOnceWithItsOwnSamplesStampedWhenRead) {
    // The script sets each status's read stamp 2.5 s behind the clock of its pass, so a sample
    // stamped with its publishing time would fail the comparison.
    const std::vector<int64_t> readMs = runScript(stream, GetParam().steps);
    expectWelds(published(GetParam()), GetParam(), readMs);
}

// Weld A has 5 samples. It ends with 0.5 s and no energy when B's status shows up before A's
// record, but with the record's 0.45 s when both come in one pass. A record of A that arrives
// during B must leave B whole. The argument true asks for the energy to be checked as well.
INSTANTIATE_TEST_SUITE_P(HiddenWeldBoundary, VirnWeldSequenceTest,
                         testing::ValuesIn(KelvaneTest::hiddenWeldBoundaryCases(true)),
                         [](const testing::TestParamInfo<StreamCase>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(UnbrokenWeld, VirnWeldSequenceTest,
                         testing::ValuesIn(KelvaneTest::unbrokenWeldCases(true)),
                         [](const testing::TestParamInfo<StreamCase>& info) { return info.param.name; });
// The 30 lost steps move the clock by 3 s without a pass. The duration must still be the record's
// 0.45 s, neither the outage nor the number of samples.
INSTANTIATE_TEST_SUITE_P(OutageEnd, VirnWeldSequenceTest,
                         testing::ValuesIn(KelvaneTest::outageEndCases(true)),
                         [](const testing::TestParamInfo<StreamCase>& info) { return info.param.name; });
// No record of A ever comes, so its end carries 5 * 0.1 = 0.5 s and zero energy, whether or not
// weld B follows.
INSTANTIATE_TEST_SUITE_P(MachineRestart, VirnWeldSequenceTest,
                         testing::ValuesIn(KelvaneTest::machineRestartCases(true)),
                         [](const testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

}  // namespace
