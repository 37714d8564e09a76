/*
 * Checks the static functions of KelvaneMachineTarrowindMain against the runtime's global records.
 * Setters are called and their values looked up in those records; feedback and control getters are
 * fed by stores filled by hand; and three lookups plus the operating state are checked as plain
 * mappings from numbers to status values. The records are shared by the whole process, so the
 * tests that write them begin with a reset call, and a new test has to do the same or it sees what
 * an earlier one left.
 */
#include <gtest/gtest.h>

#include <utility>

#include "KelvaneMachineTarrowindMain.h"
#include "MainClass/Base/MainDataControl.h"
#include "MainData/MainData.h"

namespace {

using KelvaneApi::KelvaneMachineCommon;
using KelvaneApi::KelvaneMachineTarrowindMain;

TEST(KelvaneMachineTarrowindMain, FieldsTheFacadeWrites) {
    ResetMainDataClass();
    EXPECT_TRUE(KelvaneMachineTarrowindMain::SetManualFaultCode(2101));
    EXPECT_EQ(KelvaneMachineTarrowindMain::GetManualFaultCode(), 2101);
    EXPECT_TRUE(KelvaneMachineTarrowindMain::SetManualFaultCode(9999));
    EXPECT_EQ(MainDataClassData.ManualFaultCode, 9999);
    // 9999 is the highest code kept. 10000 is replaced by 0 and the call still returns true, so
    // the result does not tell a caller that its number was dropped.
    EXPECT_TRUE(KelvaneMachineTarrowindMain::SetManualFaultCode(10000));
    EXPECT_EQ(MainDataClassData.ManualFaultCode, 0);

    // The second argument picks the field that takes the flags, and the other field is cleared in
    // the same call. After 0x34 goes to the second field, the 0x12 from the first call is gone, so
    // the two are never set together here.
    EXPECT_TRUE(KelvaneMachineTarrowindMain::SetIndicatorFlags(0x12, true));
    EXPECT_EQ(MainDataClassData.KelvaneQuorvantineIndicator, 0x12);
    EXPECT_EQ(MainDataClassData.KelvaneVirnIndicator, 0);
    EXPECT_TRUE(KelvaneMachineTarrowindMain::SetIndicatorFlags(0x34, false));
    EXPECT_EQ(MainDataClassData.KelvaneQuorvantineIndicator, 0);
    EXPECT_EQ(MainDataClassData.KelvaneVirnIndicator, 0x34);

    EXPECT_TRUE(KelvaneMachineTarrowindMain::SetOperatorIdCount(17));
    EXPECT_EQ(MainDataClassData.KelvaneIdCount, 17);

    EXPECT_TRUE(KelvaneMachineTarrowindMain::SetSystemControlFlags(0x5A, KelvaneApi::eSystemControlFlagSet1));
    // With false as the last argument the getter gives back what the setter stored; with true it
    // reads the control data received, which is a separate source.
    EXPECT_EQ(KelvaneMachineTarrowindMain::GetSystemControlFlags(KelvaneApi::eSystemControlFlagSet1, false),
              0x5A);
    // The end value of the enum is no stored set and has to read 0, not the 0x5A of the set before
    // it.
    EXPECT_EQ(KelvaneMachineTarrowindMain::GetSystemControlFlags(KelvaneApi::eSystemControlFlagSets, false),
              0);
    // No control burst received yet.
    EXPECT_EQ(KelvaneMachineTarrowindMain::GetSystemControlFlags(KelvaneApi::eSystemControlFlagSet1, true),
              0);

    KelvaneMachineTarrowindMain::SetStatisticTestValue(KelvaneMachineCommon::eStatisticsTest3, 77);
    EXPECT_EQ(MainDataTestValueArray[3], 77u);
    // The end value of the enum must not fall back to the first element: 88 would then show up at
    // index 0.
    KelvaneMachineTarrowindMain::SetStatisticTestValue(KelvaneMachineCommon::eStatisticsTests, 88);
    EXPECT_EQ(MainDataTestValueArray[0], 0u);
}

TEST(KelvaneMachineTarrowindMain, FeedbackIsZeroWhileNotHeld) {
    // After this reset no store is held, so the getters answer 0 rather than a stale value.
    ResetAllMainDataFeedbacks();
    EXPECT_EQ(KelvaneMachineTarrowindMain::GetStoragePresentCount(), 0);
    EXPECT_EQ(KelvaneMachineTarrowindMain::GetGasFlow(false), 0);
    EXPECT_EQ(KelvaneMachineTarrowindMain::GetGasFlow(true), 0);
    EXPECT_EQ(KelvaneMachineTarrowindMain::GetInputSignalFlags(), 0);
}

TEST(KelvaneMachineTarrowindMain, HeldFeedbackAndControlFields) {
    ResetAllMainDataFeedbacks();
    ResetMainDataControl();
    MAIN_DATA_FEEDBACK_T& feeder = MainDataFeedback[MAIN_DATA_FEEDBACK_WIRE_FEEDER];
    // Each entry pairs a field number with its value. A store also needs its count of entries and
    // a running Timer1ms: the values below are readable while the timer is 100 and no longer once
    // it is 0.
    feeder.Control16.Field[0] = {1118, 25};
    feeder.Control16.Field[1] = {1119, 35};
    feeder.Control16.Field[2] = {1127, 0x7};
    feeder.FieldCount = 3;
    feeder.Timer1ms = 100;
    // The storage count comes from the user interface's feedback and not from the wire feeder's,
    // so a second store has to be held for it.
    MAIN_DATA_FEEDBACK_T& panel = MainDataFeedback[MAIN_DATA_FEEDBACK_USER_INTERFACE];
    panel.Control16.Field[0] = {1117, 2};
    panel.FieldCount = 1;
    panel.Timer1ms = 100;
    // This is the received side of the system control flags: the getter returns this 0x81 when its
    // last argument is true.
    MainDataControl.Control16.Field[0] = {1123, 0x81};
    MainDataControl.FieldCount = 1;
    MainDataControl.Timer1ms = 100;
    EXPECT_EQ(KelvaneMachineTarrowindMain::GetGasFlow(false), 25);
    EXPECT_EQ(KelvaneMachineTarrowindMain::GetGasFlow(true), 35);
    EXPECT_EQ(KelvaneMachineTarrowindMain::GetInputSignalFlags(), 0x7);
    EXPECT_EQ(KelvaneMachineTarrowindMain::GetStoragePresentCount(), 2);
    EXPECT_EQ(KelvaneMachineTarrowindMain::GetSystemControlFlags(KelvaneApi::eSystemControlFlagSet1, true),
              0x81);
    // A store no longer held reads 0.
    feeder.Timer1ms = 0;
    EXPECT_EQ(KelvaneMachineTarrowindMain::GetGasFlow(false), 0);
}

using S = KelvaneApi::KelvaneMachineStatus;

TEST(KelvaneMachineTarrowindMain, OperatingState) {
    // In run mode 4102 these bits decide the state. Process with arc or weld ending is welding,
    // and process alone is contactor on. Without process, wire means jog while moving and purge
    // while still. An arc bit without process counts for nothing, so that case is idle even though
    // it is moving.
    constexpr uint32_t kProcess = 1u << 2, kArc = 1u << 3, kWire = 1u << 8, kWeldEnding = 1u << 13;
    // Outside run mode the mode alone decides: 4111 stays idle although its process bit is set.
    // 4095 and 4114 lie just outside the known modes and give undefined, as does 4097 inside them.
    struct Case {
        const char* name;
        uint32_t mode, status1;
        bool moving;
        uint32_t state;
    } cases[] = {
        {"run, process, weld ending", 4102, kProcess | kWeldEnding, false, S::eStateWelding},
        {"run, process, arc", 4102, kProcess | kArc, false, S::eStateWelding},
        {"run, process only", 4102, kProcess, true, S::eStateContactorOn},
        {"run, wire, still", 4102, kWire, false, S::eStatePurge},
        {"run, wire, moving", 4102, kWire, true, S::eStateJog},
        {"run, nothing", 4102, kArc, true, S::eStateIdle},
        {"reset", 4098, 0, false, S::eStatePowerOn},
        {"system", 4100, 0, false, S::eStatePowerOn},
        {"service", 4104, 0, false, S::eStateService},
        {"fault", 4105, 0, false, S::eStateError},
        {"setup", 4110, 0, false, S::eStateSetup},
        {"boot file", 4112, 0, false, S::eStateFirmwareUpdate},
        {"update", 4113, 0, false, S::eStateFirmwareUpdate},
        {"none", 4096, 0, false, S::eStateIdle},
        {"4111", 4111, kProcess, false, S::eStateIdle},
        {"active", 4097, 0, false, S::eStateUndefined},
        {"below", 4095, 0, false, S::eStateUndefined},
        {"above", 4114, 0, false, S::eStateUndefined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KelvaneMachineTarrowindMain::GetOperatingState(c.mode, c.status1, c.moving), c.state);
    }
}

TEST(KelvaneMachineTarrowindMain, ErrorClassProcessAndSequence) {
    // Separate ranges can share a class: 150 and 650 are both input power, 299 and 599 both
    // temperature. Numbers such as 99, 1250 and 2700 end up as internal.
    const std::pair<uint32_t, uint32_t> errors[] = {
        {0, S::eErrorClassNone},
        {99, S::eErrorClassInternal},
        {150, S::eErrorClassInputPower},
        {650, S::eErrorClassInputPower},
        {299, S::eErrorClassTemperature},
        {599, S::eErrorClassTemperature},
        {700, S::eErrorClassOutputPower},
        {999, S::eErrorClassOutputPower},
        {1000, S::eErrorClassSystemData},
        {1100, S::eErrorClassCommunication},
        {1250, S::eErrorClassInternal},
        {2501, S::eErrorClassDutyCycle},
        {2600, S::eErrorClassUserInterface},
        {2700, S::eErrorClassInternal},
    };
    for (const auto& e : errors)
        EXPECT_EQ(KelvaneMachineTarrowindMain::GetErrorClass(e.first), e.second) << e.first;

    // The numbers sit on the edges of the ranges, where an off-by-one would show. 4644 is Mig,
    // 4645 and 4646 are MigAlt, and 4647 is Mig again. 4620 is undefined although 4618 and 4627
    // are both Stick. Only 4608 means no process; a plain 0 is undefined.
    const std::pair<uint32_t, uint32_t> processes[] = {
        {4608, S::eProcessNone},        {4609, S::eProcessUndefined}, {4617, S::eProcessUndefined},
        {4618, S::eProcessStick},       {4620, S::eProcessUndefined}, {4627, S::eProcessStick},
        {4628, S::eProcessGouge},       {4629, S::eProcessTig},       {4641, S::eProcessTig},
        {4642, S::eProcessMig},         {4644, S::eProcessMig},       {4645, S::eProcessMigAlt},
        {4646, S::eProcessMigAlt},      {4647, S::eProcessMig},       {4651, S::eProcessMig},
        {4652, S::eProcessExtPulse},    {4653, S::eProcessPulse},     {4656, S::eProcessPulse},
        {4657, S::eProcessPulseAlt1},   {4658, S::eProcessPulseAlt2}, {4662, S::eProcessPulseAlt2},
        {4663, S::eProcessPulseAlt3},   {4664, S::eProcessUndefined}, {4677, S::eProcessUndefined},
        {4678, S::eProcessSubarc},      {4681, S::eProcessSubarc},    {4682, S::eProcessTest},
        {4683, S::eProcessCvAccessory}, {4684, S::eProcessUndefined}, {0, S::eProcessUndefined},
    };
    for (const auto& p : processes)
        EXPECT_EQ(KelvaneMachineTarrowindMain::GetProcess(p.first), p.second) << p.first;

    // 4863 and 4874 are the neighbours just outside the known sequences and must be undefined,
    // while 4864 is the explicit none.
    const std::pair<uint32_t, uint32_t> sequences[] = {
        {4864, S::eSequenceNone},      {4866, S::eSequenceRemote}, {4871, S::eSequenceVs},
        {4872, S::eSequenceDravel},    {4873, S::eSequenceDravel}, {4863, S::eSequenceUndefined},
        {4874, S::eSequenceUndefined},
    };
    for (const auto& q : sequences)
        EXPECT_EQ(KelvaneMachineTarrowindMain::GetSequence(q.first), q.second) << q.first;
}

}  // namespace
