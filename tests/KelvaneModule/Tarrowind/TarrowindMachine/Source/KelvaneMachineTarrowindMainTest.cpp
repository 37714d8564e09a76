#include "KelvaneMachineTarrowindMain.h"

#include <gtest/gtest.h>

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
    EXPECT_TRUE(KelvaneMachineTarrowindMain::SetManualFaultCode(10000));
    EXPECT_EQ(MainDataClassData.ManualFaultCode, 0);

    EXPECT_TRUE(KelvaneMachineTarrowindMain::SetIndicatorFlags(0x12, true));
    EXPECT_EQ(MainDataClassData.KelvaneQuorvantineIndicator, 0x12);
    EXPECT_EQ(MainDataClassData.KelvaneVirnIndicator, 0);
    EXPECT_TRUE(KelvaneMachineTarrowindMain::SetIndicatorFlags(0x34, false));
    EXPECT_EQ(MainDataClassData.KelvaneQuorvantineIndicator, 0);
    EXPECT_EQ(MainDataClassData.KelvaneVirnIndicator, 0x34);

    EXPECT_TRUE(KelvaneMachineTarrowindMain::SetOperatorIdCount(17));
    EXPECT_EQ(MainDataClassData.KelvaneIdCount, 17);

    EXPECT_TRUE(KelvaneMachineTarrowindMain::SetSystemControlFlags(0x5A, KelvaneApi::eSystemControlFlagSet1));
    EXPECT_EQ(KelvaneMachineTarrowindMain::GetSystemControlFlags(KelvaneApi::eSystemControlFlagSet1, false), 0x5A);
    EXPECT_EQ(KelvaneMachineTarrowindMain::GetSystemControlFlags(KelvaneApi::eSystemControlFlagSets, false), 0);
    // No control burst received yet.
    EXPECT_EQ(KelvaneMachineTarrowindMain::GetSystemControlFlags(KelvaneApi::eSystemControlFlagSet1, true), 0);

    KelvaneMachineTarrowindMain::SetStatisticTestValue(KelvaneMachineCommon::eStatisticsTest3, 77);
    EXPECT_EQ(MainDataTestValueArray[3], 77u);
    KelvaneMachineTarrowindMain::SetStatisticTestValue(KelvaneMachineCommon::eStatisticsTests, 88);
    EXPECT_EQ(MainDataTestValueArray[0], 0u);
}

TEST(KelvaneMachineTarrowindMain, FeedbackIsZeroWhileNotHeld) {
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
    feeder.Control16.Field[0] = {1118, 25};
    feeder.Control16.Field[1] = {1119, 35};
    feeder.Control16.Field[2] = {1127, 0x7};
    feeder.FieldCount = 3;
    feeder.Timer1ms = 100;
    MAIN_DATA_FEEDBACK_T& panel = MainDataFeedback[MAIN_DATA_FEEDBACK_USER_INTERFACE];
    panel.Control16.Field[0] = {1117, 2};
    panel.FieldCount = 1;
    panel.Timer1ms = 100;
    MainDataControl.Control16.Field[0] = {1123, 0x81};
    MainDataControl.FieldCount = 1;
    MainDataControl.Timer1ms = 100;
    EXPECT_EQ(KelvaneMachineTarrowindMain::GetGasFlow(false), 25);
    EXPECT_EQ(KelvaneMachineTarrowindMain::GetGasFlow(true), 35);
    EXPECT_EQ(KelvaneMachineTarrowindMain::GetInputSignalFlags(), 0x7);
    EXPECT_EQ(KelvaneMachineTarrowindMain::GetStoragePresentCount(), 2);
    EXPECT_EQ(KelvaneMachineTarrowindMain::GetSystemControlFlags(KelvaneApi::eSystemControlFlagSet1, true), 0x81);
    // A store no longer held reads 0.
    feeder.Timer1ms = 0;
    EXPECT_EQ(KelvaneMachineTarrowindMain::GetGasFlow(false), 0);
}

}  // namespace
