#pragma once
// Shim data over a scripted machine and a clock the test moves, with the machine's status and
// weld records set directly, for the weld-data streams' tests. A pass runs the stream and then
// syncs the last-seen counters, as the shim's main loop does at the end of every pass.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "FakeClock.h"
#include "FakeMachine.h"
#include "KelvaneModule/Tarrowind/ShimStateMachine/ShimData.h"
#include "KelvaneModule/Tarrowind/TarrowindWeldDataStream.h"
#include "RecordingPublisher.h"

namespace KelvaneTest {

class WeldStreamFixture : public ::testing::Test {
  protected:
    using Status = KelvaneApi::KelvaneMachineStatus;
    using Weld = KelvaneApi::KelvaneMachineWeld;
    static constexpr uint32_t kArcDetected = 1u << Status::eFlagWeldingArcDetected;
    static constexpr uint32_t kArc = 1u << Status::eFlagWeldingArc;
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

    FakeClock clock;
    RecordingPublisher bus;
    ShimData data;
};

}  // namespace KelvaneTest
