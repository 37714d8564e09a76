#include "KelvaneMachineTarrowindMain.h"

#include "MainClass/Base/MainDataControl.h"
#include "MainData/MainData.h"

namespace KelvaneApi {

namespace {

enum : uint16_t {
    kTokenFileSystemPresent = 1117,
    kTokenGasFlow1 = 1118,
    kTokenGasFlow2 = 1119,
    kTokenSystemControl1 = 1123,
    kTokenInputFlags = 1127,
};

constexpr uint16_t kManualFaultCodeLimit = 9999;

uint16_t feedback(uint8_t store, uint16_t token) {
    uint16_t value = 0;
    return GetMainDataFeedbackField16(store, token, &value) ? value : 0;
}

}  // namespace

uint16_t KelvaneMachineTarrowindMain::GetStoragePresentCount() {
    return feedback(MAIN_DATA_FEEDBACK_USER_INTERFACE, kTokenFileSystemPresent);
}

uint16_t KelvaneMachineTarrowindMain::GetGasFlow(bool secondary) {
    return feedback(MAIN_DATA_FEEDBACK_WIRE_FEEDER, secondary ? kTokenGasFlow2 : kTokenGasFlow1);
}

uint16_t KelvaneMachineTarrowindMain::GetInputSignalFlags() {
    return feedback(MAIN_DATA_FEEDBACK_WIRE_FEEDER, kTokenInputFlags);
}

uint16_t KelvaneMachineTarrowindMain::GetManualFaultCode() { return MainDataClassData.ManualFaultCode; }

bool KelvaneMachineTarrowindMain::SetManualFaultCode(uint16_t code) {
    MainDataClassData.ManualFaultCode = code > kManualFaultCodeLimit ? 0 : code;
    return true;
}

uint16_t KelvaneMachineTarrowindMain::GetSystemControlFlags(SystemControlFlagSetEnum set, bool actual) {
    if (set != eSystemControlFlagSet1) return 0;
    if (!actual) return MainDataClassData.SystemControl;
    uint16_t value = 0;
    return GetMainDataControlField16(kTokenSystemControl1, &value) ? value : 0;
}

bool KelvaneMachineTarrowindMain::SetSystemControlFlags(uint16_t flags, SystemControlFlagSetEnum set) {
    SetMainDataSystemControlFlags(set, flags);
    return true;
}

bool KelvaneMachineTarrowindMain::SetIndicatorFlags(uint16_t flags, bool quorvantine) {
    MainDataClassData.KelvaneQuorvantineIndicator = quorvantine ? flags : 0;
    MainDataClassData.KelvaneVirnIndicator = quorvantine ? 0 : flags;
    return true;
}

bool KelvaneMachineTarrowindMain::SetOperatorIdCount(uint16_t count) {
    MainDataClassData.KelvaneIdCount = count;
    return true;
}

void KelvaneMachineTarrowindMain::SetStatisticTestValue(KelvaneMachineCommon::StatisticsTestEnum test,
                                                         uint32_t value) {
    if (test < KelvaneMachineCommon::eStatisticsTests) MainDataTestValueArray[test] = value;
}

}  // namespace KelvaneApi
