// The container against the simulated welding machine on the fake clock: the machine's time table
// follows the simulator's clock (with its jumps, wrap and restart), a scripted weld runs its
// samples, and the snapshots read what the machine reports. Nothing of the node model is set by
// hand: every value travels the host, the engine, the loop and the router.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "KelvaneDas/KelvaneDas.h"
#include "MainInterface/MainTextDisplayHost.h"
#include "MainNetwork/MainNetwork.h"
#include "NodeTestRig.h"
#include "PowerSourceScript.h"
#include "WeldingMachine.h"

namespace Kelvane::test {
namespace {

using KelvaneApi::KelvaneMachine;
using KelvaneApi::KelvaneMachineInfo;
using KelvaneApi::KelvaneMachineInput;
using KelvaneApi::KelvaneMachineLife;
using KelvaneApi::KelvaneMachinePartList;
using KelvaneApi::KelvaneMachineProgramList;
using KelvaneApi::KelvaneMachineStatus;
using KelvaneApi::KelvaneMachineWeld;
using KelvaneDasApi::KelvaneDasPartList;
using S = KelvaneApi::KelvaneMachineStatus;

constexpr AN_LS_ID_T kNode = 0x0100;

// The machine object as the facade keeps it over its container: the time bases come from the
// status component, and an item is valid by the facade's rules.
class ContainerMachine : public KelvaneMachine {
  public:
    MachineModeEnum GetMachineMode(bool actual) const override {
        return actual ? eMachineModeNormal : mRequestedMachineMode;
    }
    uint64_t GetZeroTimeOffset() const override { return das->mStatus.GetZeroTimeOffset(); }
    uint64_t GetResetTimeOffset() const override { return das->mStatus.GetResetTimeOffset(); }
    bool ItemDataIsValid(ItemEnum item) const override {
        const DasApi::DasDataNode* node = DasApi::DasData::sInstance.GetSystemNode(1, 0);
        const bool status = das->mData.mConfigurationIsValid && das->mData.mRefreshVirnCount != 0 &&
                            GetResetTimeOffset() != 0 && GetZeroTimeOffset() != 0 &&
                            das->mHostAction.GetProductTokenValue(290, 0) == 0;
        KelvaneApi::KelvaneMachineWeld weld;
        switch (item) {
            case eItemInfo:
            case eItemInput:
            case eItemProgramList:
                return true;
            case eItemPartList:
                return das->mPartList.GetFlag(KelvaneDasPartList::eFlagFieldDataValid);
            case eItemStatus:
                return status;
            case eItemWeld:
                das->mWeld.GetWeld(weld);
                return status && weld.mCountArray[KelvaneMachineWeld::eCountCycle] != 0;
            case eItemLife:
                return status && node != nullptr && (node->GetNodeValidFlags() & DAS_VALID_LIFE) != 0;
            default:
                return false;
        }
    }

    const KelvaneDasApi::KelvaneDas* das = nullptr;
};

MachineSimulator::Options weldingMachineOptions() {
    MachineSimulator::Options options;
    options.router.statusPeriod1us = 250000;
    options.master.enabled = true;
    options.master.idCount = 3;  // the power source, the module and the wire feeder
    options.master.statusPeriod1us = 250000;
    options.moduleWords.feederNode = 2;
    return options;
}

// The module joined to the simulated welding machine; the container brings node 0 on line itself
// and the host's events reach it.
class KelvaneDasMachineTest : public ::testing::Test {
  protected:
    explicit KelvaneDasMachineTest(const MachineSimulator::Options& options = weldingMachineOptions())
        : rig(true, options), das(1, machine) {
        sTest = this;
        machine.das = &das;
        role = useWeldingMachine(rig.machine(), script);
        SetDasEventSignalFunction([](AN_LS_ID_T id, uint8_t event, uint16_t value) {
            if (sTest != nullptr && id == kNode) sTest->das.SignalEvent(event, value);
        });
        SetMainSystemDasAutoConnect(1);
    }
    ~KelvaneDasMachineTest() override {
        SetDasEventSignalFunction(nullptr);
        sTest = nullptr;
    }

    DasApi::DasDataNode* node() const { return DasApi::DasData::sInstance.GetSystemNode(1, 0); }
    // Passes with a container update each until `until` holds, at most `milliseconds`.
    bool run(uint32_t milliseconds, const std::function<bool()>& until = {}) {
        const bool held = rig.run(milliseconds, [&] {
            das.Update(false);
            noteStatus();
            return until && until();
        });
        return held || !until;
    }
    bool statusIsValid() const { return machine.ItemDataIsValid(KelvaneMachine::eItemStatus); }
    uint64_t now1us() const { return rig.clock.elapsed1us(); }
    uint32_t machineUptime() const { return weldingMachineUptime(*role, now1us()); }
    // Wall-clock time minus the machine's uptime, as the module sees it now.
    int64_t trueOffset1us() const {
        return rig.clock.systemTime1us() - static_cast<int64_t>(uint64_t{machineUptime()} * 1000);
    }
    // Time-table refreshes taken, from now on.
    uint32_t refreshes() const { return das.mData.mRefreshVirnCount; }
    bool runRefreshes(uint32_t count) {
        const uint32_t target = refreshes() + count;
        return run(200 * count + 1000, [&] { return refreshes() >= target; });
    }

    // Counts the new statuses with the arc on, each a sample of the weld for the module.
    void noteStatus() {
        const uint32_t counter = machine.mChangeCounter[KelvaneMachine::eItemStatus];
        KelvaneMachineStatus status;
        if (counter != lastStatusCounter && das.mStatus.GetStatus(status) &&
            status.mFlagArray[S::eFlagWeldingArc]) {
            arcStatuses++;
        }
        lastStatusCounter = counter;
    }

    NodeRig rig;
    uint32_t lastStatusCounter = 0;
    uint32_t arcStatuses = 0;
    std::shared_ptr<PowerSourceScript> script = std::make_shared<PowerSourceScript>();
    ContainerMachine machine;
    KelvaneDasApi::KelvaneDas das;
    std::shared_ptr<WeldingMachineRole> role;
    static inline KelvaneDasMachineTest* sTest = nullptr;
};

TEST_F(KelvaneDasMachineTest, TheTimeBaseFollowsTheMachinesClock) {
    ASSERT_TRUE(run(15000, [&] { return statusIsValid(); }));
    // The first sample stands in until the first round of samples is done; then the smallest
    // offset of those: each at most the loop's latency above the true one.
    const uint64_t first = das.mStatus.GetZeroTimeOffset();
    EXPECT_NEAR(static_cast<double>(first), static_cast<double>(trueOffset1us()), 5000.0);
    ASSERT_TRUE(runRefreshes(11));
    const uint64_t zero = das.mStatus.GetZeroTimeOffset();
    EXPECT_LE(zero, first);
    EXPECT_EQ(das.mStatus.GetResetTimeOffset(), zero);
    EXPECT_NEAR(static_cast<double>(zero), static_cast<double>(trueOffset1us()), 5000.0);
    KelvaneMachineStatus status;
    ASSERT_TRUE(das.mStatus.GetStatus(status));
    EXPECT_NEAR(static_cast<double>(status.mTimeArray[S::eTimeStatus]),
                static_cast<double>(rig.clock.systemTime1us()), 120000.0);
    EXPECT_NEAR(static_cast<double>(status.mTimeArray[S::eTimeUptime]), machineUptime() * 1000.0, 120000.0);

    // The machine's clock steps 150 ms ahead: the zero time jumps with its console line.
    testing::internal::CaptureStdout();
    role->uptimeJumps.push_back({now1us(), machineUptime() + 150});
    ASSERT_TRUE(runRefreshes(25));
    const std::string out = testing::internal::GetCapturedStdout();
    std::smatch jump;
    ASSERT_TRUE(std::regex_search(
        out, jump,
        std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d KMT: Zero time updated by -(\d+) microseconds\.\n)")))
        << out;
    EXPECT_NEAR(std::stod(jump[1].str()), 150000.0, 2000.0);
    const uint64_t jumped = das.mStatus.GetZeroTimeOffset();
    EXPECT_NEAR(static_cast<double>(zero - jumped), 150000.0, 2000.0);
    EXPECT_EQ(das.mStatus.GetResetTimeOffset(), zero);

    // 3 ms ahead: a millisecond per ten refreshes while more than 1.5 ms apart, then still.
    role->uptimeJumps.push_back({now1us(), machineUptime() + 3});
    ASSERT_TRUE(runRefreshes(11));
    EXPECT_EQ(jumped - das.mStatus.GetZeroTimeOffset(), 1000u);
    ASSERT_TRUE(runRefreshes(25));
    const uint64_t settled = jumped - das.mStatus.GetZeroTimeOffset();
    EXPECT_GE(settled, 2000u);
    EXPECT_LE(settled, 3000u);
    ASSERT_TRUE(runRefreshes(20));
    EXPECT_EQ(jumped - das.mStatus.GetZeroTimeOffset(), settled);
}

// The life counters are read before the time base is set, while their item is not yet valid. The
// module follows the machine's welds once every item has been told, so they are told with the
// first status: not a life read later.
TEST_F(KelvaneDasMachineTest, TheLifeCountersReadBeforeTheTimeBaseAreToldWithTheFirstStatus) {
    ASSERT_TRUE(run(15000, [&] { return machine.mChangeCounter[KelvaneMachine::eItemStatus] != 0; }));
    ASSERT_NE(node()->GetNodeValidFlags() & DAS_VALID_LIFE, 0);
    EXPECT_NE(machine.mChangeCounter[KelvaneMachine::eItemLife], 0u);
}

TEST_F(KelvaneDasMachineTest, TheMachinesUptimeWrapsForwardAndARestartSamplesAnew) {
    role->uptimeStart1ms = 0xFFFFFFFFu - 4000;
    ASSERT_TRUE(run(15000, [&] { return statusIsValid(); }));
    ASSERT_EQ(das.mData.mStatusRolloverCounter, 0u);
    const uint64_t zero = das.mStatus.GetZeroTimeOffset();
    ASSERT_TRUE(run(5000, [&] { return das.mData.mStatusRolloverCounter == 1; }));
    ASSERT_TRUE(run(1000));
    // Uptimes go on rising past 2^32 ms; the time base stays where it was.
    EXPECT_GT(das.mStatus.GetStatusUptime(), (uint64_t{1} << 32) * 1000);
    EXPECT_NEAR(static_cast<double>(das.mStatus.GetStatusUptime()),
                ((uint64_t{1} << 32) + machineUptime()) * 1000.0, 200000.0);
    EXPECT_EQ(das.mStatus.GetZeroTimeOffset(), zero);

    // The power source starts again: its uptime falls to 500 ms, which is no wrap.
    // Its statuses are stamped from its own first sample at once.
    role->uptimeJumps.push_back({now1us(), 500});
    ASSERT_TRUE(run(1000, [&] { return das.mStatus.GetStatusUptime() < 2000000u; }));
    EXPECT_EQ(das.mData.mStatusRolloverCounter, 0u);
    EXPECT_TRUE(statusIsValid());
    EXPECT_NEAR(static_cast<double>(das.mStatus.GetZeroTimeOffset()), static_cast<double>(trueOffset1us()),
                5000.0);
    EXPECT_NEAR(static_cast<double>(das.mStatus.GetStatusTimestamp()),
                static_cast<double>(rig.clock.systemTime1us()), 120000.0);
}

// The power source starts again in the middle of a weld, too quickly for the link to be lost: its
// uptime falls, and its next weld comes early in the new uptime, before the cut weld's start in
// the old. That weld is recorded with its own start and end.
TEST_F(KelvaneDasMachineTest, AWeldCutByTheMachinesRestartIsDroppedAndItsNextWeldIsRecorded) {
    ASSERT_TRUE(run(15000, [&] { return statusIsValid(); }));
    WeldScript weld;
    weld.start1us = now1us() + 500000;
    role->weld = weld;
    ASSERT_TRUE(run(3000, [&] { return das.mData.mTrackWeldIsActive; }));
    ASSERT_TRUE(run(500));

    role->uptimeJumps.push_back({now1us(), 500});
    weld.start1us = now1us() + 4000000;
    role->weld = weld;
    ASSERT_TRUE(run(1000, [&] { return das.mStatus.GetStatusUptime() < 2000000u; }));
    EXPECT_FALSE(das.mData.mTrackWeldIsActive);

    ASSERT_TRUE(run(10000, [&] { return machine.mChangeCounter[KelvaneMachine::eItemWeld] != 0; }));
    KelvaneMachineWeld recorded;
    ASSERT_TRUE(das.mWeld.GetWeld(recorded));
    using W = KelvaneMachineWeld;
    EXPECT_EQ(recorded.mCountArray[W::eCountCycle], 1u);
    const double length1us =
        static_cast<double>(recorded.mTimeArray[W::eTimeWeldEnd] - recorded.mTimeArray[W::eTimeWeldStart]);
    EXPECT_NEAR(length1us, 2000000.0, 105000.0);
    EXPECT_NEAR(static_cast<double>(recorded.mTimeArray[W::eTimeWeldStart]),
                static_cast<double>(das.mStatus.GetZeroTimeOffset()) + 500000.0 + 4000000.0, 110000.0);
}

// The value the simulated machine's time table holds for a token (0xDEAD: none).
uint16_t timeTableToken(MachineSimulator& simulator, uint16_t wanted) {
    const size_t first = powerSourceDescription().tables[kPowerSourceTimeTable].fields.size();
    const auto& tokens = weldingTimeTableTokens();
    for (size_t i = 0; i < tokens.size(); i++) {
        if (tokens[i] == wanted)
            return simulator.powerSource()
                .values[PowerSourceRole::key(kPowerSourceTimeTable, 0, static_cast<uint8_t>(first + i))];
    }
    return uint16_t{0xDEAD};
}

// Welds taking turns: each lasts its samples and draws its amps from the cycles, in the time table
// and in the life counters alike.
TEST(WeldingMachineScript, EverySecondWeldCanDifferInLengthAndAmps) {
    const auto weld = parseWeldScript("amps 200\nsamples 20\nstart 1\nsamples-cycle 20,5\namps-cycle 200,150\n");
    ASSERT_TRUE(weld);
    EXPECT_EQ(weld->samplesOf(2), 20u);
    EXPECT_EQ(weld->samplesOf(3), 5u);
    EXPECT_DOUBLE_EQ(weld->ampsOf(3), 150.0);
    EXPECT_DOUBLE_EQ(parseWeldScript("amps 180\n")->ampsOf(3), 180.0);

    MachineSimulator simulator;
    auto script = std::make_shared<PowerSourceScript>();
    auto role = useWeldingMachine(simulator, script);
    role->weld = *weld;
    role->weld->every1us = 10000000;
    auto token = [&](uint16_t wanted) { return timeTableToken(simulator, wanted); };
    struct Row {
        uint64_t at1us;
        uint16_t status1;
        uint16_t amps;  // tenths
        uint32_t welds;
    } const rows[] = {
        {2500000, 0x001D, 2000, 0},  {11400000, 0x001D, 1500, 1}, {11600000, 0x0001, 0, 2},
        {22500000, 0x001D, 2000, 2}, {23100000, 0x0001, 0, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.at1us);
        simulator.tick(row.at1us);
        EXPECT_EQ(token(1024), row.status1);
        EXPECT_EQ(token(1280), row.amps);
        EXPECT_EQ(role->life[2], row.welds);
    }
    EXPECT_EQ(role->life[1], 5u);  // arc seconds: 2, 1 and 2
}

// A stopped simulator (SIGSTOP) finds its clock moved on: a weld it stood still in for the bound
// is told once it runs again, with the samples given before, so that those given after the hold
// are known; a shorter stall, or one with the arc off, tells nothing.
TEST(WeldingMachineScript, AHoldInAWeldIsToldWithTheSamplesGivenBeforeIt) {
    MachineSimulator simulator;
    auto role = useWeldingMachine(simulator, std::make_shared<PowerSourceScript>());
    WeldScript weld;
    weld.start1us = 1000000;
    weld.samples = 50;
    weld.every1us = 10000000;
    role->weld = weld;
    std::vector<std::tuple<uint32_t, uint32_t, uint64_t>> held;
    role->onHeld = [&](uint32_t number, uint32_t samples, uint64_t held1us) {
        held.emplace_back(number, samples, held1us);
    };
    std::vector<std::pair<uint32_t, uint32_t>> told;
    role->onWeldSamples = [&](uint32_t number, uint32_t samples) { told.emplace_back(number, samples); };
    // A read of the time table's uptime, as the module sends it.
    const auto read = [&](uint64_t at1us) {
        simulator.tick(at1us);
        answerPowerSourceCommand(simulator.powerSource(), {0x05, 1, 0, 17, kPowerSourceTimeTable, 0, 0, 0});
    };
    for (uint64_t at1us : {1000000, 1100000, 1200000}) read(at1us);
    read(3100000);  // 1.9 s later
    EXPECT_TRUE(held.empty());
    read(5200000);  // 2.1 s later
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0], std::make_tuple(1u, 4u, uint64_t{2100000}));
    simulator.tick(6100000);
    simulator.tick(9000000);
    simulator.tick(11050000);  // the next weld began in this stall
    EXPECT_EQ(held.size(), 1u);
    EXPECT_EQ(told, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 5}}));
}

TEST_F(KelvaneDasMachineTest, AScriptedWeldIsTrackedAndRecordedOnce) {
    WeldScript weld;
    weld.volts = 25.0;
    weld.amps = 200.0;
    weld.heat = 50.0;
    weld.samples = 21;
    weld.gas = 0.2;
    weld.shieldingGas = 1125;
    weld.process = 4663;
    weld.presetArcControl = -5;
    weld.virtualSlot = 64513;
    ASSERT_TRUE(run(15000, [&] { return statusIsValid(); }));
    weld.start1us = now1us() + 500000;
    role->weld = weld;
    std::vector<std::pair<uint32_t, uint32_t>> told;
    role->onWeldSamples = [&](uint32_t number, uint32_t samples) { told.emplace_back(number, samples); };

    // During the weld the status shows it, with the values the machine reports.
    ASSERT_TRUE(run(3000, [&] { return das.mData.mTrackWeldIsActive; }));
    ASSERT_TRUE(run(1000, [&] { return now1us() > weld.start1us + 1000000; }));
    ASSERT_TRUE(das.mData.mTrackWeldIsActive);
    KelvaneMachineStatus status;
    ASSERT_TRUE(das.mStatus.GetStatus(status));
    EXPECT_EQ(status.mCountArray[S::eCountOperatingState], S::eStateWelding);
    EXPECT_EQ(status.mCountArray[S::eCountActiveProcess], S::eProcessPulseAlt3);
    EXPECT_EQ(status.mCountArray[S::eCountActiveSlot], 64513u);
    EXPECT_EQ(status.mCountArray[S::eCountActiveMemory], 1u);
    EXPECT_EQ(status.mCountArray[S::eCountGasType], 1125u);
    EXPECT_TRUE(status.mFlagArray[S::eFlagWeldingArc] && status.mFlagArray[S::eFlagWeldingActive]);
    EXPECT_FALSE(status.mFlagArray[S::eFlagWireFeederSecondary]);
    struct Number {
        S::NumberEnum number;
        double value;
    } const numbers[] = {
        {S::eNumberActualWeldVoltage, 25.0},
        {S::eNumberActualWeldCurrent, 200.0},
        {S::eNumberActualWireSpeed, 300.0},
        {S::eNumberActualHeatInput, 50.0},
        {S::eNumberActualGasFlow, 13107 / 65535.0},
        {S::eNumberPresetCurrent, 200.0},
        {S::eNumberPresetVoltage, 24.0},
        {S::eNumberPresetWireSpeed, 300.0},
        {S::eNumberPresetArcControl, -5.0},
        {S::eNumberPresetWireSize, 0.035},  // inches: the machine describes its mils
        {S::eNumberPresetStickDig, -1000000.0},
        {S::eNumberActualWireFeedCurrent, -1000000.0},
    };
    for (const Number& n : numbers) EXPECT_DOUBLE_EQ(status.mNumberArray[n.number], n.value) << n.number;
    EXPECT_EQ(status.mTimeArray[S::eTimeWeldStart], das.mData.mZeroTime1us + das.mData.mTrackNextStart1us);

    ASSERT_TRUE(run(4000, [&] { return machine.mChangeCounter[KelvaneMachine::eItemWeld] != 0; }));
    ASSERT_TRUE(run(2000));
    EXPECT_EQ(machine.mChangeCounter[KelvaneMachine::eItemWeld], 1u);
    KelvaneMachineWeld recorded;
    ASSERT_TRUE(das.mWeld.GetWeld(recorded));
    using W = KelvaneMachineWeld;
    EXPECT_EQ(recorded.mCountArray[W::eCountCycle], 1u);
    // About 20 samples of 100 ms integrated, the first only starting the weld.
    EXPECT_NEAR(recorded.mNumberArray[W::eNumberTotalPowerEnergy], 10.0, 0.6);
    EXPECT_NEAR(recorded.mNumberArray[W::eNumberTotalHeatEnergy], 100.0, 6.0);
    const double length1us =
        static_cast<double>(recorded.mTimeArray[W::eTimeWeldEnd] - recorded.mTimeArray[W::eTimeWeldStart]);
    EXPECT_NEAR(length1us, 2100000.0, 5000.0);
    // Stamped on the module's clock where the machine's uptime put the arc's start.
    EXPECT_NEAR(static_cast<double>(recorded.mTimeArray[W::eTimeWeldStart]),
                static_cast<double>(das.mStatus.GetZeroTimeOffset()) + role->uptimeStart1ms * 1000.0 +
                    static_cast<double>(weld.start1us),
                5000.0);
    EXPECT_FALSE(recorded.mFlagArray[W::eFlagVoltSenseActive]);
    // The machine tells as many samples as the module took in: one each time-table read it
    // answered with the arc on, at least one every 100 ms.
    EXPECT_GE(arcStatuses, 20u);
    EXPECT_EQ(told, (std::vector<std::pair<uint32_t, uint32_t>>{{1, arcStatuses}}));

    // The machine counted the weld in its life counters, which the life snapshot reads.
    ASSERT_TRUE(run(3000, [&] {
        KelvaneMachineLife life;
        das.mLife.GetLife(life);
        return life.mCountArray[KelvaneMachineLife::eCountWelds] == 1;
    }));
    KelvaneMachineLife life;
    ASSERT_TRUE(das.mLife.GetLife(life));
    EXPECT_EQ(life.mCountArray[KelvaneMachineLife::eCountArcs], 1u);
    EXPECT_EQ(life.mTimerArray[KelvaneMachineLife::eTimerArcs], 3u);
    EXPECT_TRUE(machine.ItemDataIsValid(KelvaneMachine::eItemLife));
}

// Every count, flag and number of the status snapshot from its own token of the time table (or
// the feeder's gas flow words), as the machine sends them.
TEST_F(KelvaneDasMachineTest, TheStatusSnapshotTakesEachValueFromItsToken) {
    constexpr uint16_t kProcess = 1u << 2, kArc = 1u << 3, kWeld = 1u << 4, kSynergic = 1u << 5,
                       kSecondary = 1u << 7;
    role->tokens = {{1308, 2501},  {1024, kProcess | kWeld | kSynergic},
                    {1025, 0x40},  {1044, 4102},
                    {1072, 1},     {1537, 4663},
                    {1538, 4871},  {1071, 0x51},
                    {1122, 64513}, {1794, 7},
                    {1795, 9},     {1084, 100},
                    {1045, 3},     {1047, 12},
                    {1792, 4360},  {1923, 2},
                    {1281, 250},   {1280, 2000},
                    {1539, 180},   {1290, 41},
                    {1085, 100},   {1118, 13107},
                    {1119, 65535}};
    ASSERT_TRUE(run(15000, [&] { return statusIsValid() && das.mData.mTrackWeldIsActive; }));
    KelvaneMachineStatus snapshot;
    ASSERT_TRUE(das.mStatus.GetStatus(snapshot));
    const uint32_t* count = snapshot.mCountArray;
    EXPECT_EQ(count[S::eCountOperatingState], S::eStateWelding);
    EXPECT_EQ(count[S::eCountErrorClass], S::eErrorClassDutyCycle);
    EXPECT_EQ(count[S::eCountWireFeederLevel], S::eFeatureLevelAdvanced);
    EXPECT_EQ(count[S::eCountActiveSlot], 64513u);
    EXPECT_EQ(count[S::eCountActiveMemory], 1u);
    EXPECT_EQ(count[S::eCountActiveProcess], S::eProcessPulseAlt3);
    EXPECT_EQ(count[S::eCountActiveSequence], S::eSequenceVs);
    EXPECT_EQ(count[S::eCountWireType], 7u);
    EXPECT_EQ(count[S::eCountGasType], 9u);
    EXPECT_EQ(count[S::eCountProductFeatureFlags], 0x51u);
    EXPECT_EQ(count[S::eCountProductOperatingMode], 4102u);
    EXPECT_EQ(count[S::eCountProductErrorCode], 2501u);
    EXPECT_EQ(count[S::eCountProductStatus2Flags], 0x40u);
    EXPECT_EQ(count[S::eCountProductRefreshTime], 100u);
    EXPECT_EQ(count[S::eCountProductMemorySlot], 3u);
    EXPECT_EQ(count[S::eCountProductProgramSlot], 12u);
    EXPECT_EQ(count[S::eCountProductProgramGroupID], 4360u);
    EXPECT_EQ(count[S::eCountProductProgramSubTypeID], 2u);
    EXPECT_EQ(count[S::eCountProductProcessID], 4663u);
    EXPECT_EQ(count[S::eCountProductSequenceID], 4871u);

    const auto& flag = snapshot.mFlagArray;
    EXPECT_TRUE(flag[S::eFlagValid] && flag[S::eFlagErrorActive] && flag[S::eFlagSynergic]);
    EXPECT_TRUE(flag[S::eFlagWeldingOutputPowerEnabled] && flag[S::eFlagWeldingArc] &&
                flag[S::eFlagWeldingActive]);
    EXPECT_TRUE(flag[S::eFlagPushPullGunConnected] && flag[S::eFlagPushPullGunActive] &&
                flag[S::eFlagPushPullGunWireSpeed]);
    EXPECT_FALSE(flag[S::eFlagWireFeederDual] || flag[S::eFlagCurrentSetsWireSpeed] ||
                 flag[S::eFlagVoltSenseActive]);

    // Numbers in the units the machine describes its fields in.
    EXPECT_DOUBLE_EQ(snapshot.mNumberArray[S::eNumberActualWeldVoltage], 25.0);
    EXPECT_DOUBLE_EQ(snapshot.mNumberArray[S::eNumberActualWeldCurrent], 200.0);
    EXPECT_DOUBLE_EQ(snapshot.mNumberArray[S::eNumberPresetCurrent], 180.0);
    EXPECT_DOUBLE_EQ(snapshot.mNumberArray[S::eNumberTemperature3], 41.0);
    for (S::NumberEnum absent :
         {S::eNumberActualWireFeedCurrent, S::eNumberPresetStickDig, S::eNumberPresetInductance})
        EXPECT_DOUBLE_EQ(snapshot.mNumberArray[absent], -1000000.0) << absent;
    EXPECT_DOUBLE_EQ(snapshot.mNumberArray[S::eNumberActualGasFlow], 0.2);
    EXPECT_NE(das.mData.mTrackNextStart1us, 0u);
    EXPECT_EQ(snapshot.mTimeArray[S::eTimeWeldStart], das.mData.mZeroTime1us + das.mData.mTrackNextStart1us);

    // Push-pull needs all of 0x51; the secondary feeder takes it off.
    auto sampleWith = [&](uint16_t flags) {
        return run(1000, [&] {
            das.mStatus.GetStatus(snapshot);
            return snapshot.mCountArray[S::eCountProductFeatureFlags] == flags;
        });
    };
    role->tokens[1071] = 0x11;
    ASSERT_TRUE(sampleWith(0x11));
    EXPECT_FALSE(snapshot.mFlagArray[S::eFlagPushPullGunConnected]);
    role->tokens[1071] = 0x53;
    role->tokens[1024] = kArc | kSecondary;
    ASSERT_TRUE(sampleWith(0x53));
    EXPECT_TRUE(snapshot.mFlagArray[S::eFlagPushPullGunConnected]);
    EXPECT_FALSE(snapshot.mFlagArray[S::eFlagPushPullGunActive]);
    EXPECT_TRUE(snapshot.mFlagArray[S::eFlagWireFeederDual] &&
                snapshot.mFlagArray[S::eFlagWireFeederSecondary]);
    EXPECT_DOUBLE_EQ(snapshot.mNumberArray[S::eNumberActualGasFlow], 1.0);
}

TEST_F(KelvaneDasMachineTest, TheSecondFeederOfADualFeederWelds) {
    WeldScript weld;
    weld.sideB = true;
    weld.gas = 1.0;
    role->featureFlags = 0x11;  // advanced
    ASSERT_TRUE(run(15000, [&] { return statusIsValid(); }));
    weld.start1us = now1us();
    role->weld = weld;
    ASSERT_TRUE(run(2000, [&] { return das.mData.mTrackWeldIsActive; }));
    ASSERT_TRUE(run(300));
    KelvaneMachineStatus status;
    ASSERT_TRUE(das.mStatus.GetStatus(status));
    EXPECT_EQ(status.mCountArray[S::eCountWireFeederLevel], S::eFeatureLevelAdvanced);
    EXPECT_TRUE(status.mFlagArray[S::eFlagWireFeederDual] && status.mFlagArray[S::eFlagWireFeederSecondary]);
    EXPECT_DOUBLE_EQ(status.mNumberArray[S::eNumberActualGasFlow], 1.0);
    // The right gun's trigger and advance are held while the second feeder welds.
    KelvaneMachineInput input;
    das.mInput.GetInput(input, false);
    EXPECT_EQ(input.mSignalArray[KelvaneMachineInput::eSignalRightTrigger].ActiveState,
              KelvaneMachineInput::eStateActive);
    EXPECT_EQ(input.mSignalArray[KelvaneMachineInput::eSignalLeftTrigger].ActiveState,
              KelvaneMachineInput::eStateInactive);
}

TEST_F(KelvaneDasMachineTest, TheSnapshotsReadWhatTheMachineReports) {
    const uint32_t life[6] = {12, 3600, 10, 3000, 2, 100000};
    std::copy(std::begin(life), std::end(life), role->life);
    script->status.validProgramSlots = 350;
    script->status.standardProgramSlots = 400;
    role->torchInputs = 0x0003;
    ASSERT_TRUE(run(15000, [&] {
        return statusIsValid() && machine.ItemDataIsValid(KelvaneMachine::eItemLife) &&
               (node()->GetNodeValidFlags() & DAS_VALID_INFORMATION) != 0;
    }));

    using I = KelvaneMachineInfo;
    KelvaneMachineInfo info;
    ASSERT_TRUE(das.mInfo.GetInfo(info, true));
    EXPECT_STREQ(info.mTextArray[I::eTextMachineStockNumber], "K4321-7");
    EXPECT_STREQ(info.mTextArray[I::eTextMachineSerialNumber], "100234");
    EXPECT_STREQ(info.mTextArray[I::eTextNetworkSerialNumber], "ASSET 7");
    EXPECT_STREQ(info.mTextArray[I::eTextBoardUniqueIdentifier], "BOARD 1234");
    EXPECT_STREQ(info.mTextArray[I::eTextDataProgramSet], "654321B");
    EXPECT_STREQ(info.mTextArray[I::eTextDataStandardLibrary], "LIB 3.2");
    EXPECT_STREQ(info.mTextArray[I::eTextDataCustomLibrary], "CUSTOM 1");
    EXPECT_STREQ(info.mTextArray[I::eTextPowerSourceFirmware], "123456AB3");
    EXPECT_EQ(info.mInformationArray[I::eTextPowerSourceFirmware].PartRevision, 1091u);
    EXPECT_EQ(info.mInformationArray[I::eTextDataProgramSet].PartNumber, 654321u);
    EXPECT_EQ(info.mInformationArray[I::eTextDataProgramSet].PartRevision, 64u);

    using L = KelvaneMachineLife;
    KelvaneMachineLife lifeSnapshot;
    ASSERT_TRUE(das.mLife.GetLife(lifeSnapshot));
    EXPECT_EQ(lifeSnapshot.mCountArray[L::eCountArcs], 12u);
    EXPECT_EQ(lifeSnapshot.mCountArray[L::eCountWelds], 10u);
    EXPECT_EQ(lifeSnapshot.mCountArray[L::eCountResetSettings], 2u);
    EXPECT_EQ(lifeSnapshot.mTimerArray[L::eTimerArcs], 3600u);
    EXPECT_EQ(lifeSnapshot.mTimerArray[L::eTimerWelds], 3000u);
    EXPECT_EQ(lifeSnapshot.mTimeArray[L::eTimeResetSettings], 6000000000000ull);

    // The wire feeder's input flags: the left gun valid with its trigger alone, then with advance.
    using N = KelvaneMachineInput;
    KelvaneMachineInput input;
    das.mInput.GetInput(input, false);
    EXPECT_EQ(input.mSignalArray[N::eSignalLeftTrigger].ActiveState, N::eStateInactive);
    EXPECT_EQ(input.mSignalArray[N::eSignalRightTrigger].ActiveState, N::eStateInvalid);
    role->torchInputs = 0x0007;
    ASSERT_TRUE(run(1000, [&] {
        das.mInput.GetInput(input, false);
        return input.mSignalArray[N::eSignalLeftTrigger].ActiveState == N::eStateActive;
    }));
    EXPECT_EQ(input.mSignalArray[N::eSignalLeftAdvance].ActiveState, N::eStateActive);
    das.mInput.GetInput(input, true);
    EXPECT_NE(input.mSignalArray[N::eSignalLeftTrigger].ChangeCounter, 0u);
    das.mInput.GetInput(input, true);
    for (const N::SignalStruct& signal : input.mSignalArray) EXPECT_EQ(signal.ChangeCounter, 0u);

    auto programs = std::make_unique<KelvaneMachineProgramList>();
    ASSERT_TRUE(das.mProgramList.GetProgramList(*programs));
    EXPECT_EQ(programs->mFieldEntryCount, 300u);
    EXPECT_EQ(programs->mValidProgramCount, 350u);
    EXPECT_EQ(programs->mStandardProgramCount, 350u);

    // The part list: the power source, the module's own node and the wire feeder.
    ASSERT_TRUE(run(5000, [&] { return machine.ItemDataIsValid(KelvaneMachine::eItemPartList); }));
    KelvaneMachinePartList parts;
    ASSERT_TRUE(das.mPartList.GetPartList(parts));
    ASSERT_EQ(parts.mFieldEntryCount, 3u);
    EXPECT_EQ(parts.mInformationArray[0].PartNumber, 123456u);
    EXPECT_EQ(parts.mInformationArray[0].DeviceClass, 24u);
    EXPECT_EQ(parts.mInformationArray[2].PartNumber, 234567u);
    EXPECT_EQ(parts.mInformationArray[2].PartRevision, 64u);
    EXPECT_EQ(parts.mInformationArray[2].DeviceClass, 28u);
    EXPECT_EQ(das.mPartList.GetCount(KelvaneDasPartList::eCountCommandMessageTimeouts), 0u);
}

// The module's two served texts, as the text provider of the facade gives them.
std::u16string gTexts[2];

uint16_t serveText(uint32_t symbol, uint32_t offset, uint16_t* out, uint32_t capacity) {
    if (symbol != 50199 && symbol != 50200) return 0;
    const std::u16string& text = gTexts[symbol - 50199];
    uint32_t count = 0;
    for (; offset + count < text.size() && count < capacity; count++) out[count] = text[offset + count];
    if (count < capacity) out[count++] = 0;
    return static_cast<uint16_t>(count);
}

MachineSimulator::Options machineWithDisplay() {
    MachineSimulator::Options options = weldingMachineOptions();
    options.master.idCount = 5;
    UiNodeRole ui;
    ui.enabled = true;
    ui.node = 4;
    ui.broadcasting = false;
    options.uis = {ui};
    return options;
}

class KelvaneDasMachineTextTest : public KelvaneDasMachineTest {
  protected:
    KelvaneDasMachineTextTest() : KelvaneDasMachineTest(machineWithDisplay()) {
        SetMainTextDisplayHostText16Function(serveText);
    }
    ~KelvaneDasMachineTextTest() override { SetMainTextDisplayHostText16Function(nullptr); }
};

TEST_F(KelvaneDasMachineTextTest, TheMachineReadsBackTheModulesTextsAndReportsChanges) {
    std::vector<std::pair<uint16_t, std::string>> changes;
    role->onText = [&](uint16_t symbol, const std::u16string& text) {
        changes.emplace_back(symbol, utf8OfUtf16(text));
    };
    gTexts[0] = u"Cloud: connected";
    gTexts[1] = u"";
    ASSERT_TRUE(run(5000, [&] { return role->texts.size() == 2; }));
    gTexts[1] = u"Operator J\u00f6rg";
    ASSERT_TRUE(run(3000, [&] { return role->texts[50200] == gTexts[1]; }));
    run(2000);
    const std::vector<std::pair<uint16_t, std::string>> expected = {
        {50199, "Cloud: connected"}, {50200, ""}, {50200, "Operator J\xC3\xB6rg"}};
    EXPECT_EQ(changes, expected);
}

TEST(WeldingMachineScript, ParsesTheWeldFileAndRefusesMalformedLines) {
    const auto weld = parseWeldScript(
        "# steady MIG\n"
        "volts 24.0\n amps 200   # A\n"
        "wire-speed 300\nwire 0.035\n\n"
        "side B\nsamples 30\nstart 2.5\npreset-arc-control -12\nprocess 4645\n"
        "feature-flags 0x13\narc-seconds 360000\nheat 4.8\nshielding-gas 1125\n");
    ASSERT_TRUE(weld);
    EXPECT_DOUBLE_EQ(weld->volts, 24.0);
    EXPECT_DOUBLE_EQ(weld->amps, 200.0);
    EXPECT_DOUBLE_EQ(weld->wireSpeedIpm, 300.0);
    EXPECT_DOUBLE_EQ(weld->wireDiameterIn, 0.035);
    EXPECT_TRUE(weld->sideB);
    EXPECT_EQ(weld->samples, 30u);
    EXPECT_EQ(weld->start1us, 2500000u);
    EXPECT_EQ(weld->presetArcControl, -12);
    EXPECT_EQ(weld->process, 4645);
    EXPECT_EQ(weld->featureFlags, uint16_t{0x13});
    EXPECT_EQ(weld->lifeArcSeconds, 360000u);
    EXPECT_DOUBLE_EQ(weld->heat, 4.8);
    EXPECT_EQ(weld->shieldingGas, 1125);
    EXPECT_FALSE(parseWeldScript("volts 24\n")->featureFlags);

    struct Bad {
        const char* text;
        const char* error;
    } const bad[] = {
        {"volts\n", "line 1: needs one key and one value"},
        {"volts 24 25\n", "line 1: needs one key and one value"},
        {"# ok\nvolt 24\n", "line 2: unknown key: volt"},
        {"amps 2OO\n", "line 1: not a number: 2OO"},
        {"gas 1.5\n", "line 1: out of range: gas"},
        {"shielding-gas 65536\n", "line 1: out of range: shielding-gas"},
        {"samples 0\n", "line 1: out of range: samples"},
        {"volts nan\n", "line 1: not a number: nan"},
        {"side C\n", "line 1: side is A or B"},
        {"samples-cycle 20,0\n", "line 1: samples-cycle: 1 to 300 each"},
        {"amps-cycle 200,x\n", "line 1: amps-cycle: 0 to 6553.5 each"},
    };
    for (const Bad& b : bad) {
        std::string error;
        EXPECT_FALSE(parseWeldScript(b.text, &error)) << b.text;
        EXPECT_EQ(error, b.error) << b.text;
    }
}

// The machine's words as the simulator holds them, without a module: the time table's tokens by
// field and the feeder's burst.
TEST(WeldingMachineScript, TheWeldRunsOnTheSimulatorsClock) {
    MachineSimulator simulator;
    auto script = std::make_shared<PowerSourceScript>();
    auto role = useWeldingMachine(simulator, script);
    WeldScript weld;
    weld.start1us = 1000000;
    weld.samples = 20;
    weld.every1us = 10000000;
    role->weld = weld;
    auto token = [&](uint16_t wanted) { return timeTableToken(simulator, wanted); };
    struct Row {
        uint64_t at1us;
        int16_t startStop;
        uint16_t status1;
        uint16_t volts;
        uint32_t welds;
    } const rows[] = {
        {500000, 0, 0x0001, 0, 0},      {1000000, 1, 0x001D, 240, 0},   {2500000, 1500, 0x001D, 240, 0},
        {3000000, -1, 0x0001, 0, 1},    {5000000, -2000, 0x0001, 0, 1}, {11000500, 1, 0x001D, 240, 1},
        {13100000, -100, 0x0001, 0, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.at1us);
        simulator.tick(row.at1us);
        EXPECT_EQ(static_cast<int16_t>(token(1085)), row.startStop);
        EXPECT_EQ(token(1024), row.status1);
        EXPECT_EQ(token(1281), row.volts);
        EXPECT_EQ(role->life[2], row.welds);
        EXPECT_EQ(uint32_t{token(1082)} | uint32_t{token(1083)} << 16, 5000 + row.at1us / 1000);
    }
    EXPECT_EQ(role->life[1], 4u);
    EXPECT_EQ(simulator.powerSource().node->life[2], 2u);
    // Node 0's constant table names its device class and the time table's format.
    const auto constants =
        answerPowerSourceCommand(simulator.powerSource(), {0x05, 1, 0, 3, 1, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(constants);
    std::map<uint16_t, uint16_t> pairs;
    for (size_t at = 4; at + 4 <= constants->size(); at += 4)
        pairs[(*constants)[at] | (*constants)[at + 1] << 8] = (*constants)[at + 2] | (*constants)[at + 3]
                                                                                         << 8;
    EXPECT_EQ(pairs.count(290), 1u);
    EXPECT_EQ(pairs[292], 24);
    // The uptime wraps through 2^32 ms; a jump sets it anew.
    role->uptimeJumps = {{20000000, 0xFFFFFFF0u}, {30000000, 500}};
    simulator.tick(20000100);
    EXPECT_EQ(token(1083), 0xFFFF);
    simulator.tick(20000100 + 16000);
    EXPECT_EQ(token(1082), 0);
    EXPECT_EQ(token(1083), 0);
    simulator.tick(30000000);
    EXPECT_EQ(token(1082), 500);
}

}  // namespace
}  // namespace Kelvane::test
