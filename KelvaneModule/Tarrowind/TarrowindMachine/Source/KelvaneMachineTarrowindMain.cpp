/*
 * Reads and writes single values of the own node's data records and translates raw mode, error,
 * process and sequence numbers into the status enums. The readers go through a feedback store or
 * the held control message and give 0 when nothing is held, so a caller cannot tell an absent
 * value from a real zero. Most setters only store into MainDataClassData, from which
 * UpdateMainDataClassControl16 later builds the broadcast; nothing is sent from here. The
 * translators depend on their arguments alone.
 */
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
    // 9999 is kept, 10000 becomes 0. A 0 also withdraws a manual fault raised earlier, once
    // updateFaults runs in a mode that lets it.
    MainDataClassData.ManualFaultCode = code > kManualFaultCodeLimit ? 0 : code;
    return true;
}

uint16_t KelvaneMachineTarrowindMain::GetSystemControlFlags(SystemControlFlagSetEnum set, bool actual) {
    if (set != eSystemControlFlagSet1) return 0;
    if (!actual) return MainDataClassData.SystemControl;
    uint16_t value = 0;
    // The received word vanishes with the control message: after its hold time the answer is 0,
    // even while the own word is still set.
    return GetMainDataControlField16(kTokenSystemControl1, &value) ? value : 0;
}

bool KelvaneMachineTarrowindMain::SetSystemControlFlags(uint16_t flags, SystemControlFlagSetEnum set) {
    // The callee ignores a set other than 0 and an unchanged value; a real change also queues fast
    // repeats of the broadcast.
    SetMainDataSystemControlFlags(set, flags);
    return true;
}

bool KelvaneMachineTarrowindMain::SetIndicatorFlags(uint16_t flags, bool quorvantine) {
    // Which of the two fields is broadcast depends on bit 1 of SystemControl, not on
    // `quorvantine`.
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

uint32_t KelvaneMachineTarrowindMain::GetOperatingState(uint32_t mode, uint32_t status1, bool moving) {
    enum : uint32_t {
        kProcess = 1u << 2,
        kWire = 1u << 8,
        kWelding = 1u << 3 | 1u << 4 | 1u << 12 | 1u << 13
    };
    using S = KelvaneMachineStatus;
    switch (mode) {
        case 4098:
        case 4099:
        case 4100:
            return S::eStatePowerOn;
        case 4102:
            // Process is tested before wire, so wire feeding under an active process never reads
            // as jog or purge. In mode 4102, status1 0x104 gives contactor on, 0x10C gives
            // welding, and 0x100 gives jog or purge by `moving`.
            if ((status1 & kProcess) != 0)
                return (status1 & kWelding) != 0 ? S::eStateWelding : S::eStateContactorOn;
            if ((status1 & kWire) != 0) return moving ? S::eStateJog : S::eStatePurge;
            return S::eStateIdle;
        case 4104:
            return S::eStateService;
        case 4105:
            return S::eStateError;
        case 4110:
            return S::eStateSetup;
        case 4112:
        case 4113:
            return S::eStateFirmwareUpdate;
        // Listed instead of left to the default, so that a known mode without a state of its own
        // reads as idle and only an unknown number as undefined.
        case 4096:
        case 4101:
        case 4103:
        case 4106:
        case 4107:
        case 4108:
        case 4109:
        case 4111:
            return S::eStateIdle;
        default:
            return S::eStateUndefined;
    }
}

uint32_t KelvaneMachineTarrowindMain::GetErrorClass(uint32_t code) {
    using S = KelvaneMachineStatus;
    // Needs its own test, as 0 / 100 would reach the default and read as an internal error, which
    // is what codes 1 to 99 do.
    if (code == 0) return S::eErrorClassNone;
    // Integer division drops the last two digits: 1142 gives 11, communication; 1200 gives 12,
    // which has no case and reads as internal.
    switch (code / 100) {
        case 1:
        case 6:
            return S::eErrorClassInputPower;
        case 2:
        case 3:
        case 4:
        case 5:
            return S::eErrorClassTemperature;
        case 7:
        case 8:
        case 9:
            return S::eErrorClassOutputPower;
        case 10:
            return S::eErrorClassSystemData;
        case 11:
            return S::eErrorClassCommunication;
        case 25:
            return S::eErrorClassDutyCycle;
        case 26:
            return S::eErrorClassUserInterface;
        default:
            return S::eErrorClassInternal;
    }
}

uint32_t KelvaneMachineTarrowindMain::GetProcess(uint32_t process_symbol) {
    using S = KelvaneMachineStatus;
    struct Range {
        uint32_t first, last;
        S::ProcessEnum process;
    };
    // Both ends are inclusive and no ranges overlap, so their order does not matter. The gaps 4609
    // to 4617, 4620 and 4664 to 4677 read as undefined, like anything outside the table.
    static constexpr Range kRanges[] = {
        {4608, 4608, S::eProcessNone},      {4618, 4619, S::eProcessStick},
        {4621, 4627, S::eProcessStick},     {4628, 4628, S::eProcessGouge},
        {4629, 4641, S::eProcessTig},       {4642, 4644, S::eProcessMig},
        {4645, 4646, S::eProcessMigAlt},    {4647, 4651, S::eProcessMig},
        {4652, 4652, S::eProcessExtPulse},  {4653, 4656, S::eProcessPulse},
        {4657, 4657, S::eProcessPulseAlt1}, {4658, 4662, S::eProcessPulseAlt2},
        {4663, 4663, S::eProcessPulseAlt3}, {4678, 4681, S::eProcessSubarc},
        {4682, 4682, S::eProcessTest},      {4683, 4683, S::eProcessCvAccessory},
    };
    for (const Range& range : kRanges) {
        if (process_symbol >= range.first && process_symbol <= range.last) return range.process;
    }
    return S::eProcessUndefined;
}

uint32_t KelvaneMachineTarrowindMain::GetSequence(uint32_t sequence_symbol) {
    using S = KelvaneMachineStatus;
    // Relies on the first eight sequence enum values running from 0 in the order of the symbols:
    // 4866 gives 2. Reordering the enum would change the result without a compile error.
    if (sequence_symbol >= 4864 && sequence_symbol <= 4871) return sequence_symbol - 4864;
    if (sequence_symbol == 4872 || sequence_symbol == 4873) return S::eSequenceDravel;
    return S::eSequenceUndefined;
}

}  // namespace KelvaneApi
