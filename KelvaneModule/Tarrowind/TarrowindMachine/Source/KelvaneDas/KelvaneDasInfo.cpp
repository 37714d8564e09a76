/*
 * Builds the identity snapshot from the machine node and steers the machine towards the requested
 * mode. GetInfo gathers numbers and texts, parses part numbers out of the texts and may then fill
 * in an empty asset text. Separately, each Update runs followMachineMode, a small state machine
 * kept in mActionSerial and mActionTimer1us: it starts at most one host action, waits for its
 * result, pauses, and goes on until the reported mode equals the requested one.
 */
#include "KelvaneDas/KelvaneDasInfo.h"

#include <cstdio>
#include <cstring>

#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasDataHost.h"
#include "DataAccessSystem/DasDataNode.h"
#include "DataAccessSystem/DasText.h"

namespace KelvaneDasApi {

using DasApi::DasData;
using DasApi::DasDataNode;
using KelvaneApi::KelvaneMachineCommon;
using KelvaneApi::KelvaneMachineInfo;

namespace {

constexpr size_t kTextLength = KelvaneMachineInfo::kTextSize - 1;

// Copies up to the first character below 32, at most kTextLength characters.
void copyText(char* out, const char* text) {
    size_t n = 0;
    // The cast matters where char is signed: a character above 127 would be negative there,
    // compare as below 32 and cut the text short.
    for (; n < kTextLength && static_cast<unsigned char>(text[n]) >= 32; ++n) out[n] = text[n];
    out[n] = '\0';
}

}  // namespace

const char* KelvaneDasInfo::GetInfoText(uint16_t symbol) const {
    // One buffer shared by all instances, so two results cannot be used side by side; GetInfo
    // copies each text before asking for the next.
    static char sText[KelvaneMachineInfo::kTextSize];
    sText[0] = '\0';
    const DasDataNode* node = configuredNode();
    if (node == nullptr) return sText;
    const CxString& text = node->GetDataSet().GetInformationTextByID(symbol);
    size_t n = 0;
    for (; n < kTextLength && n < text.size() && text[n] >= 32; ++n) sText[n] = static_cast<char>(text[n]);
    sText[n] = '\0';
    return sText;
}

bool KelvaneDasInfo::GetInfo(KelvaneMachineInfo& info, bool substitute) const {
    using I = KelvaneMachineInfo;
    // Cleared before any check, so a false return never leaves values of an earlier snapshot
    // behind.
    info = I{};
    const DasDataNode* node = GetSystemNode(0);
    if (node == nullptr || !node->NodeIsOpen() || (node->GetNodeValidFlags() & DAS_VALID_CONFIG) == 0)
        return false;
    const DAS_DATA_CONSTANT_T& constant = node->GetNodeConfig().Constant;
    info.mFlagArray[I::eFlagValid] = true;
    info.mCountArray[I::eCountTokenRevision] = constant.TokenRevision;
    info.mCountArray[I::eCountProductModelIndex] = mData.mProductModelIndex;

    static constexpr struct {
        I::NumberEnum number;
        uint16_t token;
    } kNumbers[] = {
        {I::eNumberAmperageClass, 2391},        {I::eNumberLinkedLineVoltage, 2392},
        {I::eNumberMaximumPeakCurrent, 2306},   {I::eNumberMaximumPresetCurrent, 2370},
        {I::eNumberMaximumPresetVoltage, 2373},
    };
    for (const auto& row : kNumbers) info.mNumberArray[row.number] = GetProductTokenNumber(row.token, 0.0);

    static constexpr struct {
        I::TextEnum text;
        uint16_t symbol;
    } kTexts[] = {
        {I::eTextMachineStockNumber, 1546},  {I::eTextMachineSerialNumber, 1548},
        {I::eTextNetworkSerialNumber, 1545}, {I::eTextBoardUniqueIdentifier, 1552},
        {I::eTextDataProgramSet, 1558},      {I::eTextDataStandardLibrary, 1537},
        {I::eTextDataCustomLibrary, 1538},
    };
    for (const auto& row : kTexts) copyText(info.mTextArray[row.text], GetInfoText(row.symbol));
    char revision[kDasRevisionTextSize + 1] = {};
    char firmware[32];
    // Part number and revision are joined without a separator, and copyText then cuts the result
    // to kTextLength characters.
    std::snprintf(firmware, sizeof firmware, "%u%s", static_cast<unsigned>(constant.PartNumber),
                  GetDasRevisionText(constant.PartRevision, revision));
    copyText(info.mTextArray[I::eTextPowerSourceFirmware], firmware);

    // Runs after all texts, firmware included, are in place, since it parses each of them. A text
    // that does not begin with a digit keeps its cleared entry.
    for (size_t i = 0; i < I::eTexts; ++i) {
        const char* text = info.mTextArray[i];
        I::InfoStruct& entry = info.mInformationArray[i];
        if (text[0] < '0' || text[0] > '9') continue;
        const CxString part(reinterpret_cast<const uint8_t*>(text),
                            reinterpret_cast<const uint8_t*>(text) + std::strlen(text));
        DasData::GetPartNumber(part, entry.PartNumber, entry.PartRevision);
    }

    char* asset = info.mTextArray[I::eTextNetworkSerialNumber];
    const char* serial = info.mTextArray[I::eTextMachineSerialNumber];
    // copyText stops below 32, so a first character of 32 or less is either the terminator or a
    // space; both count as empty. Coming after the parsing, this changes the text only and leaves
    // the mInformationArray entry alone.
    if (substitute && static_cast<unsigned char>(asset[0]) <= 32 &&
        static_cast<unsigned char>(serial[0]) > 32 && serial[0] != '_') {
        std::memcpy(asset, serial, KelvaneMachineInfo::kTextSize);
    }
    return true;
}

bool KelvaneDasInfo::RequestRefresh() {
    DasDataNode* node = configuredNode();
    if (node == nullptr) return false;
    node->GetHost().ClearStatus(DAS_HOST_STATUS_INFORMATION);
    return true;
}

void KelvaneDasInfo::Update() { followMachineMode(); }

// Settles the running action first, then decides whether a new one is needed. The request stays in
// mRequestedMachineMode across updates, so a change that takes several actions continues by
// itself.
void KelvaneDasInfo::followMachineMode() {
    const KelvaneMachineCommon::MachineModeEnum requested = mMachine.GetMachineMode(false);
    const KelvaneMachineCommon::MachineModeEnum actual = mMachine.GetMachineMode(true);
    const uint32_t elapsed = mMain.GetElapsedTime1us();
    // Stops at 0 instead of wrapping: 10000 left with 16000 elapsed gives 0. Counting down before
    // a new pause is set keeps the time already elapsed from shortening that pause.
    mActionTimer1us = mActionTimer1us > elapsed ? mActionTimer1us - elapsed : 0;

    if (mActionSerial != 0 && !mHostAction.HostActionIsActive(mActionSerial)) {
        // A result above eActionResultLocked and up to eActionResultProcessing matches neither
        // branch: the serial is kept and the result is asked for again at the next update.
        const KelvaneApi::ActionResultEnum result =
            KelvaneDasAction::GetActionResult(mHostAction.GetHostActionResult(mActionSerial));
        if (result <= KelvaneApi::eActionResultLocked) {
            mActionSerial = 0;
            mActionTimer1us = kActionPause1us;
        } else if (result > KelvaneApi::eActionResultProcessing) {
            mActionSerial = 0;
            mActionTimer1us = kActionEndPause1us;
        }
    }

    if (requested == KelvaneMachineCommon::eMachineModeNone ||
        actual == KelvaneMachineCommon::eMachineModeNone)
        return;
    if (requested == actual) {
        // The goal is reached, so the request is withdrawn; if it stayed, a later mode change made
        // elsewhere would be undone.
        mMachine.mRequestedMachineMode = KelvaneMachineCommon::eMachineModeNone;
        return;
    }
    if (mActionSerial != 0 || mActionTimer1us != 0 || mData.mSlotActionIsActive ||
        mHostAction.HostActionIsActive(0))
        return;

    uint32_t serial = 0;
    DAS_RESULT_T result = DAS_RESULT_NONE;
    // Setup and service are left before anything else is entered. From setup to service, the first
    // action passes false to leave setup; once normal is reported, a later update requests
    // service.
    if (actual == KelvaneMachineCommon::eMachineModeSetup) {
        result = mHostAction.RequestSetupModeAction(false, serial);
    } else if (actual == KelvaneMachineCommon::eMachineModeService) {
        result = mHostAction.RequestServiceModeAction(false, serial);
    } else if (actual == KelvaneMachineCommon::eMachineModeNormal &&
               requested == KelvaneMachineCommon::eMachineModeSetup) {
        result = mHostAction.RequestSetupModeAction(true, serial);
    } else if (actual == KelvaneMachineCommon::eMachineModeNormal &&
               requested == KelvaneMachineCommon::eMachineModeService) {
        result = mHostAction.RequestServiceModeAction(true, serial);
    } else {
        return;
    }
    // Serial 0 stands for no action in mActionSerial, so an accepted result without a serial could
    // not be followed and is retried after the short pause like a refusal.
    if ((result == DAS_RESULT_PENDING || result == DAS_RESULT_PROCESSING) && serial != 0) {
        mActionSerial = serial;
    } else {
        mActionTimer1us = kActionRetryPause1us;
    }
}

}  // namespace KelvaneDasApi
