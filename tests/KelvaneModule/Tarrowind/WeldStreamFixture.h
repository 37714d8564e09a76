#pragma once
// Shim data over a scripted machine and a clock the test moves, with the machine's status and
// weld records set directly, for the weld-data streams' tests. A pass runs the stream and then
// syncs the last-seen counters, as the shim's main loop does at the end of every pass.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "FakeClock.h"
#include "FakeMachine.h"
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimData.h"
#include "KelvaneModule/Tarrowind/TarrowindWeldDataStream.h"
#include "RecordingPublisher.h"

namespace KelvaneTest {

// One pass of a scripted status sequence: a status of weld A or of weld B (the machine holding
// that weld), a status lost on the link, a pass with nothing new, the machine's weld record, a
// status without an arc that came with A's record, or a status without an arc of a machine that
// follows no weld and has no record to give (it started again in the middle of one).
enum class StreamStep { ArcA, ArcB, Lost, Quiet, RecordA, RecordAWithArcB, RecordB, RecordAWithNoArc, Untracked };

// A weld as the streams should report it.
struct ExpectedWeld {
    double volts;
    int samples;
    double seconds;
    double kilojoules;  // -1: not reported in this mode
};

struct StreamCase {
    const char* name;
    std::vector<StreamStep> steps;
    std::vector<ExpectedWeld> welds;
};
inline void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

// A weld as a stream reported it: its start's time stamp, each sample's volts and time stamp,
// and its end's figures.
struct SeenWeld {
    int64_t startMs = 0;
    std::vector<double> volts;
    std::vector<int64_t> sampleMs;
    double seconds = -1;
    double averageVolts = -1;
    double kilojoules = -1;
};

// Weld A and weld B of the scripted sequences: figures apart, so a sample of one counted in the
// other shows; their weld records run 0.45 s and 1.2 s, apart from any count of samples.
namespace scripted {
inline constexpr double kVoltsA = 24, kVoltsB = 31;
inline constexpr uint64_t kRecordA_us = 450000, kRecordB_us = 1200000;
inline constexpr double kKilojoulesA = 4, kKilojoulesB = 7;
}  // namespace scripted

class WeldStreamFixture : public ::testing::Test {
  protected:
    using Status = KelvaneApi::KelvaneMachineStatus;
    using Weld = KelvaneApi::KelvaneMachineWeld;
    static constexpr uint32_t kArcDetected = 1u << Status::eFlagWeldingArcDetected;
    static constexpr uint32_t kArc = 1u << Status::eFlagWeldingArc;
    // A status of a machine that follows no weld; every other status is of one that does, as it
    // is while it welds (an arc comes with a weld followed).
    static constexpr uint32_t kUntracked = 1u << 31;
    static constexpr std::chrono::milliseconds kStatusPeriod{100};

    WeldStreamFixture() : data(std::make_unique<FakeMachine>(), clock) {
        data.client = &bus;
        // Steel E70 wire of 0.035 in: 3650 in/lb.
        status().mCountArray[Status::eCountWireType] = 100;
        status().mNumberArray[Status::eNumberPresetWireSize] = 0.035;
        status().mCountArray[Status::eCountGasType] = 120;
        status().mCountArray[Status::eCountActiveProcess] = 12;
        status().mCountArray[Status::eCountActiveMemory] = 3;
        status().mNumberArray[Status::eNumberPresetCurrent] = 180;
        status().mNumberArray[Status::eNumberPresetVoltage] = 22.5;
        status().mNumberArray[Status::eNumberPresetArcLength] = 4;
        status().mNumberArray[Status::eNumberPresetWireSpeed] = 300;
        status().mNumberArray[Status::eNumberPresetArcControl] = 10;
    }

    Status& status() { return data.machineStatus; }

    // A new status record with these flags (bit = 1 << FlagEnum) and readings.
    void deliverStatus(uint32_t flags, double volts = 24, double amps = 200, double wfs = 300) {
        for (unsigned bit = Status::eFlagWeldingArcDetected; bit <= Status::eFlagWeldingArc; ++bit) {
            status().mFlagArray.set(bit, (flags >> bit) & 1u);
        }
        status().mFlagArray.set(Status::eFlagWeldingCurrentDetected, (flags & kUntracked) == 0);
        status().mNumberArray[Status::eNumberActualWeldVoltage] = volts;
        status().mNumberArray[Status::eNumberActualWeldCurrent] = amps;
        status().mNumberArray[Status::eNumberActualWireSpeed] = wfs;
        status().mNumberArray[Status::eNumberActualGasFlow] = 35;
        status().mNumberArray[Status::eNumberActualHeatInput] = 4000;
        status().mNumberArray[Status::eNumberActualWireFeedCurrent] = 2.5;
        ++data.current_status_counter;
    }
    // A new weld record: start and end in microseconds, heat energy in kilojoules.
    void deliverWeldRecord(uint64_t startUs, uint64_t endUs, double kilojoules) {
        data.machineWeld.mTimeArray[Weld::eTimeWeldStart] = startUs;
        data.machineWeld.mTimeArray[Weld::eTimeWeldEnd] = endUs;
        data.machineWeld.mNumberArray[Weld::eNumberTotalHeatEnergy] = kilojoules;
        ++data.current_weld_counter;
    }
    void pass(TarrowindWeldDataStream& stream) {
        stream.Update();
        data.last_status_counter = data.current_status_counter;
        data.last_weld_counter = data.current_weld_counter;
    }
    // One status period of a burning arc: a sample.
    void arcPass(TarrowindWeldDataStream& stream, double volts = 24, double amps = 200, double wfs = 300) {
        deliverStatus(kArc, volts, amps, wfs);
        pass(stream);
        clock.Advance(kStatusPeriod);
    }
    // The arc goes off and the machine's weld record follows in the next pass.
    void endPass(TarrowindWeldDataStream& stream, uint64_t startUs = 1000000, uint64_t endUs = 3500000,
                 double kilojoules = 4) {
        deliverWeldRecord(startUs, endUs, kilojoules);
        pass(stream);
    }
    // Pounds per foot of the fixture's wire.
    static double wireWeight() { return 12.0 / 3650.0; }
    static double deposition(double averageWfs, double seconds) {
        return averageWfs * (1.0 / 60) * wireWeight() * (1.0 / 12) * seconds * 453.5937;
    }

    // The machine's time base on the module's wall clock, and how long before the pass that takes
    // it each status was read: published late, it still carries its read.
    static constexpr uint64_t kMachineBaseUs = 1767225000000000;
    static constexpr uint64_t kReadAheadUs = 2500000;

    // Runs the sequence through the stream; the read time of each arc status, in milliseconds.
    std::vector<int64_t> runScript(TarrowindWeldDataStream& stream, const std::vector<StreamStep>& steps) {
        using namespace scripted;
        std::vector<int64_t> readMs;
        uint64_t uptime = 20000000;
        uint64_t startA = 0, startB = 0;
        const auto statusOf = [&](uint64_t& start, double volts) {
            if (start == 0) {
                start = uptime - 30000;
            }
            deliverStatus(kArc, volts);
            times(uptime, start);
            readMs.push_back(static_cast<int64_t>(readTimeUs() / 1000));
        };
        const auto recordOf = [&](uint64_t start, uint64_t length, double kilojoules) {
            deliverWeldRecord(kMachineBaseUs + start, kMachineBaseUs + start + length, kilojoules);
        };
        for (StreamStep step : steps) {
            uptime += 100000;
            switch (step) {
                case StreamStep::ArcA:
                    statusOf(startA, kVoltsA);
                    break;
                case StreamStep::ArcB:
                    statusOf(startB, kVoltsB);
                    break;
                case StreamStep::RecordAWithArcB:
                    recordOf(startA, kRecordA_us, kKilojoulesA);
                    statusOf(startB, kVoltsB);
                    break;
                case StreamStep::RecordA:
                    recordOf(startA, kRecordA_us, kKilojoulesA);
                    break;
                case StreamStep::RecordAWithNoArc:
                    recordOf(startA, kRecordA_us, kKilojoulesA);
                    deliverStatus(0);
                    times(uptime, startA);
                    break;
                case StreamStep::RecordB:
                    recordOf(startB, kRecordB_us, kKilojoulesB);
                    break;
                case StreamStep::Untracked:
                    deliverStatus(kUntracked);
                    times(uptime, 0);
                    break;
                case StreamStep::Lost:
                case StreamStep::Quiet:
                    break;
            }
            if (step != StreamStep::Lost) {
                pass(stream);
            }
            clock.Advance(kStatusPeriod);
        }
        return readMs;
    }
    // The status's stamps at this machine uptime, while it holds a weld begun at `weldStartUs`.
    void times(uint64_t uptimeUs, uint64_t weldStartUs) {
        status().mTimeArray[Status::eTimeUptime] = uptimeUs;
        status().mTimeArray[Status::eTimeStatus] = kMachineBaseUs + uptimeUs;
        status().mTimeArray[Status::eTimeWeldStart] = kMachineBaseUs + weldStartUs;
        const auto wallUs =
            std::chrono::duration_cast<std::chrono::microseconds>(clock.wall.time_since_epoch()).count();
        status().mTimeArray[Status::eTimeStatusRead] = static_cast<uint64_t>(wallUs) - kReadAheadUs;
    }
    uint64_t readTimeUs() { return status().mTimeArray[Status::eTimeStatusRead]; }

    // Each weld once, none merged, each sample stamped with its status's read.
    static void expectWelds(const std::vector<SeenWeld>& seen, const StreamCase& c,
                            const std::vector<int64_t>& readMs) {
        ASSERT_EQ(seen.size(), c.welds.size());
        size_t sample = 0;
        for (size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "weld " << i);
            const ExpectedWeld& want = c.welds[i];
            ASSERT_EQ(seen[i].volts.size(), static_cast<size_t>(want.samples));
            for (double volts : seen[i].volts) {
                EXPECT_EQ(volts, want.volts);
            }
            EXPECT_DOUBLE_EQ(seen[i].averageVolts, want.volts);
            EXPECT_NEAR(seen[i].seconds, want.seconds, 1e-9);
            if (want.kilojoules >= 0) {
                EXPECT_DOUBLE_EQ(seen[i].kilojoules, want.kilojoules);
            }
            ASSERT_LE(sample + seen[i].sampleMs.size(), readMs.size());
            EXPECT_EQ(seen[i].startMs, readMs[sample]);
            for (int64_t ms : seen[i].sampleMs) {
                EXPECT_EQ(ms, readMs[sample++]);
            }
        }
    }

    FakeClock clock;
    RecordingPublisher bus;
    ShimData data;
};

// The sequences in which lost statuses hid weld A's end and weld B's start: B seen before A's
// weld record, A's record in the pass of B's first status, A's record never coming.
inline std::vector<StreamCase> hiddenWeldBoundaryCases(bool withEnergy) {
    using S = StreamStep;
    const double cut = withEnergy ? 0 : -1;
    const double a = withEnergy ? scripted::kKilojoulesA : -1;
    const double b = withEnergy ? scripted::kKilojoulesB : -1;
    const ExpectedWeld cutA{scripted::kVoltsA, 5, 0.5, cut};
    const ExpectedWeld recordedA{scripted::kVoltsA, 5, 0.45, a};
    const ExpectedWeld wholeB{scripted::kVoltsB, 5, 1.2, b};
    const std::vector<S> a5 = {S::ArcA, S::ArcA, S::ArcA, S::ArcA, S::ArcA};
    const std::vector<S> gap(10, S::Lost);
    const auto join = [](std::initializer_list<std::vector<S>> parts) {
        std::vector<S> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    return {
        {"NewStartSeenFirst",
         join({a5,
               gap,
               {S::ArcB, S::ArcB, S::ArcB, S::RecordA, S::ArcB, S::ArcB, S::Quiet, S::RecordB, S::Quiet}}),
         {cutA, wholeB}},
        {"EndSeenFirst",
         join({a5,
               gap,
               {S::RecordAWithArcB, S::ArcB, S::ArcB, S::ArcB, S::ArcB, S::Quiet, S::RecordB, S::Quiet}}),
         {recordedA, wholeB}},
        {"BothHidden",
         join({a5, gap, {S::ArcB, S::ArcB, S::ArcB, S::ArcB, S::ArcB, S::Quiet, S::RecordB, S::Quiet}}),
         {cutA, wholeB}},
    };
}

// Sequences that must not be cut: a clean link, and statuses lost in the middle of one weld.
inline std::vector<StreamCase> unbrokenWeldCases(bool withEnergy) {
    using S = StreamStep;
    const double a = withEnergy ? scripted::kKilojoulesA : -1;
    const double b = withEnergy ? scripted::kKilojoulesB : -1;
    return {
        {"CleanLink",
         {S::ArcA, S::ArcA, S::ArcA, S::ArcA, S::ArcA, S::Quiet, S::RecordA, S::Quiet, S::ArcB, S::ArcB,
          S::ArcB, S::Quiet, S::RecordB, S::Quiet},
         {{scripted::kVoltsA, 5, 0.45, a}, {scripted::kVoltsB, 3, 1.2, b}}},
        {"LostInsideOneWeld",
         {S::ArcA, S::ArcA, S::ArcA, S::Lost, S::Lost, S::Lost, S::Lost, S::Lost, S::ArcA, S::ArcA, S::ArcA,
          S::Quiet, S::RecordA, S::Quiet},
         {{scripted::kVoltsA, 6, 0.45, a}}},
    };
}

// The link to the machine lost for 3 s in the middle of weld A, no weld after it: the first
// status after the link's return ends A by its record, in that pass, whether A stopped during the
// outage or ran on after it.
inline std::vector<StreamCase> outageEndCases(bool withEnergy) {
    using S = StreamStep;
    const double a = withEnergy ? scripted::kKilojoulesA : -1;
    std::vector<S> stopped = {S::ArcA, S::ArcA, S::ArcA, S::ArcA, S::ArcA};
    stopped.insert(stopped.end(), 30, S::Lost);
    std::vector<S> ranOn = stopped;
    stopped.push_back(S::RecordAWithNoArc);
    ranOn.insert(ranOn.end(), {S::ArcA, S::ArcA, S::ArcA, S::RecordAWithNoArc});
    return {
        {"StoppedInTheOutage", stopped, {{scripted::kVoltsA, 5, 0.45, a}}},
        {"RanOnAfterTheOutage", ranOn, {{scripted::kVoltsA, 8, 0.45, a}}},
    };
}

// The machine starts again in the middle of weld A, too quickly for the link to be lost: it
// follows no weld afterwards and has no record of A. Its first status ends A with the samples so
// far, whether or not another weld follows.
inline std::vector<StreamCase> machineRestartCases(bool withEnergy) {
    using S = StreamStep;
    const double cut = withEnergy ? 0 : -1;
    const double b = withEnergy ? scripted::kKilojoulesB : -1;
    const ExpectedWeld cutA{scripted::kVoltsA, 5, 0.5, cut};
    const std::vector<S> a5 = {S::ArcA, S::ArcA, S::ArcA, S::ArcA, S::ArcA};
    std::vector<S> alone = a5;
    alone.insert(alone.end(), {S::Untracked, S::Quiet, S::Untracked, S::Quiet});
    std::vector<S> beforeB = a5;
    beforeB.insert(beforeB.end(), {S::Untracked, S::Quiet, S::ArcB, S::ArcB, S::ArcB, S::Quiet, S::RecordB, S::Quiet});
    return {
        {"NoWeldAfter", alone, {cutA}},
        {"AWeldAfter", beforeB, {cutA, {scripted::kVoltsB, 3, 1.2, b}}},
    };
}

}  // namespace KelvaneTest
