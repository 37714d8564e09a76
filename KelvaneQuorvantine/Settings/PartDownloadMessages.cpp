// The parsers of the part download bodies (messages 0x10 and 0x20), one per record, kept together
// because they read one wire format. Offsets are into the body; numbers are little-endian, floats
// IEEE-754 single precision, texts fixed-width and padded with blanks.

#include "KelvaneQuorvantine/Settings/PartDownloadMessages.h"

#include <cstdio>

#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/BytePacking.h"
#include "KelvaneQuorvantine/Settings/PartSettings.h"
#include "KelvaneQuorvantine/Settings/WeldLimits.h"
#include "KelvaneQuorvantine/Settings/WeldSettings.h"
#include "KelvaneQuorvantine/WeldModes.h"

namespace {

constexpr int kTextFieldWidth = 20;
// Both the weld label and the weld class name.
constexpr int kWeldLabelOffset = 193;

WORD wordAt(const uint8_t* body, int offset) { return GetUInt(body[offset + 1], body[offset]); }

float floatAt(const uint8_t* body, int offset) { return ConvertBytesToFloat(body + offset); }

bool bit(uint8_t byte, int number) { return ((byte >> number) & 1) != 0; }

}  // namespace

bool WeldLimits::ReceiveWeldConfigMessage(const uint8_t* body, int length) {
    if (body == nullptr || length < Quorvantine::kWeldConfigurationMinLength) {
        return false;
    }
    bSPFaultPercentage = body[6];
    bSAFaultPercentage = body[7];
    bNGAFaultPercentage = body[8];
    bSPWarningPercentage = body[9];
    bSAWarningPercentage = body[10];
    bNGAWarningPercentage = body[11];
    bStartDelay = body[12];
    bEndDelay = body[13];
    bMode = body[14];

    bCspEnabled = bit(body[15], 0);
    bVspEnabled = bit(body[15], 1);
    bWspEnabled = bit(body[15], 2);
    bGspEnabled = bit(body[15], 3);
    bCsaEnabled = bit(body[17], 0);
    bVsaEnabled = bit(body[17], 1);
    bWsaEnabled = bit(body[17], 2);
    bGsaEnabled = bit(body[17], 3);
    bOsaEnabled = bit(body[17], 4);
    bPWEnabled = bit(body[17], 5);
    bPPSEnabled = bit(body[17], 6);
    bPIEnabled = bit(body[18], 0);
    bSFEnabled = bit(body[18], 1);
    bASEnabled = bit(body[18], 2);
    bADEnabled = bit(body[18], 3);
    bAVEnabled = bit(body[18], 4);
    bACEnabled = bit(body[18], 5);
    bCbEnabled = bit(body[18], 6);
    bVbEnabled = bit(body[18], 7);

    // Every window sends its upper limit before its lower one.
    fCspULimit = floatAt(body, 19);
    fCspLLimit = floatAt(body, 23);
    fVspULimit = floatAt(body, 27);
    fVspLLimit = floatAt(body, 31);
    fWspULimit = floatAt(body, 35);
    fWspLLimit = floatAt(body, 39);
    fGspULimit = floatAt(body, 43);
    fGspLLimit = floatAt(body, 47);

    // Pulse modes send the PPS and PW windows where the others send the current and voltage
    // margins; what a layout does not carry keeps its value.
    if (IsPulseMode(bMode)) {
        fCsaULimit = floatAt(body, 55);
        fCsaLLimit = floatAt(body, 59);
        fPPSULimit = floatAt(body, 63);
        fPPSLLimit = floatAt(body, 67);
        fVsaULimit = floatAt(body, 71);
        fVsaLLimit = floatAt(body, 75);
        fPWULimit = floatAt(body, 79);
        fPWLLimit = floatAt(body, 83);
    } else {
        fCsaULimit = floatAt(body, 55);
        bCsaUMargin = body[59];
        fCsaLLimit = floatAt(body, 60);
        bCsaLMargin = body[64];
        fVsaULimit = floatAt(body, 71);
        bVsaUMargin = body[75];
        fVsaLLimit = floatAt(body, 76);
        bVsaLMargin = body[80];
    }

    fCbULimit = floatAt(body, 87);
    fCbLLimit = floatAt(body, 91);
    fVbULimit = floatAt(body, 95);
    fVbLLimit = floatAt(body, 99);
    fWsaULimit = floatAt(body, 103);
    bWsaUMargin = body[107];
    fWsaLLimit = floatAt(body, 108);
    bWsaLMargin = body[112];
    fGsaULimit = floatAt(body, 113);
    bGsaUMargin = body[117];
    fGsaLLimit = floatAt(body, 118);
    bGsaLMargin = body[122];
    fOsaULimit = floatAt(body, 123);
    bOsaUMargin = body[127];
    fOsaLLimit = floatAt(body, 128);
    bOsaLMargin = body[132];
    fPIULimit = floatAt(body, 133);
    fPILLimit = floatAt(body, 137);
    fSFULimit = floatAt(body, 141);
    fSFLLimit = floatAt(body, 145);
    // Bytes 149 to 153 are not read.
    fASULimit = floatAt(body, 154);
    fASLLimit = floatAt(body, 158);
    fADULimit = floatAt(body, 162);
    fADLLimit = floatAt(body, 166);
    fAVULimit = floatAt(body, 170);
    fAVLLimit = floatAt(body, 174);
    fACULimit = floatAt(body, 178);
    fACLLimit = floatAt(body, 182);
    wArcDisturbanceContributors = wordAt(body, 186);
    wArcInconsistencyContributors = wordAt(body, 188);

    const uint8_t weldClass = body[190];
    isThisAWeldClass = weldClass != 0;
    wWeldClassID = weldClass;
    sWeldClassName = isThisAWeldClass ? GetPackedString(kTextFieldWidth, body + kWeldLabelOffset) : "";
    return true;
}

bool WeldSettings::ReceiveWeldConfigMessage(const uint8_t* body, int length) {
    if (body == nullptr || length < Quorvantine::kWeldConfigurationMinLength) {
        return false;
    }
    if (body[0] != 0) {
        useAPowerSupplySetting = true;
        thePowerSupplySetting = body[0];
    } else {
        useAPowerSupplySetting = false;
    }
    isMonitoringDisabled = bit(body[5], 0);
    isJoint = bit(body[5], 1);
    useDurationTest = bit(body[16], 0);
    useDepositionTest = bit(body[16], 1);
    fMinDuration = static_cast<float>(wordAt(body, 51) * 0.1);
    fMaxDuration = static_cast<float>(wordAt(body, 53) * 0.1);
    const WORD weldId = wordAt(body, 191);
    if (weldId != 0) {
        wWeldID = weldId;
    }
    sWeldLabel = GetPackedString(kTextFieldWidth, body + kWeldLabelOffset);
    fMinDepositionGrams = floatAt(body, 213);
    fMaxDepositionGrams = floatAt(body, 217);
    if (body[221] != 0) {
        useIndividualFalseArc = true;
        individualFalseArcinTenthsOfSeconds = body[221];
    } else {
        useIndividualFalseArc = false;
    }

    if (length < Quorvantine::kWeldConfigurationWithMemoryControlLength) {
        areThereMemoryControlSettings = false;
        if (KelvaneErrorLog::gVerbosity >= 0) {
            std::printf("  WeldSettings::ReceiveWeldConfigMessage - NoMemorySlotSettings\n");
        }
    } else {
        areThereMemoryControlSettings = true;
        isHighSampleRateDataEnabled = bit(body[222], 0);
        isLeftGunSelected = bit(body[223], 0);
        isRightGunSelected = bit(body[223], 1);
        isSynergic = bit(body[223], 2);
        isVoltageCommandEnabled = bit(body[223], 3);
        isArcLengthCommandEnabled = bit(body[223], 4);
        isWireSpeedCommandEnabled = bit(body[223], 5);
        isArcControlCommandEnabled = bit(body[223], 6);
        fVoltageCommand = floatAt(body, 224);
        fArcLengthCommand = floatAt(body, 228);
        fWireSpeedCommand = floatAt(body, 232);
        fArcControlCommand = floatAt(body, 236);
        if (KelvaneErrorLog::gVerbosity >= 0) {
            std::printf("%s\n", GetDetailsOfMemoryControlSettings().c_str());
        }
    }
    std::fflush(stdout);
    return weldLimits.ReceiveWeldConfigMessage(body, length);
}

bool PartSettings::ReceivePartConfigMessage(const uint8_t* body, int length) {
    if (body == nullptr || length < Quorvantine::kPartConfigurationMinLength) {
        KLOG_ERROR("ERROR - PartSettings::ReceivePartConfigMessage. INVALID length= {} ", length);
        return false;
    }
    wPartID = wordAt(body, 0);
    iNumberOfWeldsToReceive = wordAt(body, 2);
    iNumberOfWeldsReceivedSoFar = 0;
    weldSettings.clear();

    bEndOfPartTestsEnabled = body[4];
    fArcTimeMin = floatAt(body, 5);
    fArcTimeMax = static_cast<float>(fArcTimeMin * 1000.0);
    fClampTimeMax = floatAt(body, 9);
    fClampTimeMin = 0.0f;
    fWireUsedMin = static_cast<float>(floatAt(body, 13) / 12.0);
    fWireUsedMax = static_cast<float>(fWireUsedMin * 1000.0);
    sPartLabel = GetPackedString(kTextFieldWidth, body + 17);
    sPartBarcode = GetPackedString(kTextFieldWidth, body + 37);
    bPTSControls = body[57];

    if (length < Quorvantine::kPartConfigurationWithAccessLevelLength) {
        wAccessLevel = 0;
        std::printf("  NoAccessLevel");
    } else {
        wAccessLevel = wordAt(body, 58);
        std::printf(" Access= %u", static_cast<unsigned>(wAccessLevel));
    }
    if (length < Quorvantine::kPartConfigurationWithMemoryControlsLength) {
        bMemoryControls = 0;
        std::printf("  NoMemoryBits\n");
    } else {
        bMemoryControls = body[60];
        std::printf(" MemoryBits= %u\n", static_cast<unsigned>(bMemoryControls));
    }
    if (KelvaneErrorLog::gVerbosity >= 0) {
        std::printf("Receiving a PartSettings download for PartID:#%u  expecting %d welds.\n",
                    static_cast<unsigned>(wPartID), static_cast<int>(iNumberOfWeldsToReceive));
    }
    std::fflush(stdout);
    return true;
}

bool PartSettings::ReceiveWeldConfigMessage(const uint8_t* body, int length) {
    if (body == nullptr || length < Quorvantine::kWeldConfigurationMinLength) {
        KLOG_ERROR("ERROR - PartSettings::ReceiveWeldConfigMessage. INVALID length= {} ", length);
        return false;
    }
    const WORD partId = wordAt(body, 1);
    const WORD weldNumber = wordAt(body, 3);
    if (partId != wPartID) {
        return false;
    }
    weldSettings.push_back(std::make_unique<WeldSettings>(weldNumber));
    WeldSettings& weld = *weldSettings.back();
    // The weld stays and counts even when its parse fails: the count tracks the messages.
    const bool parsed = weld.ReceiveWeldConfigMessage(body, length);
    ++iNumberOfWeldsReceivedSoFar;
    if (KelvaneErrorLog::gVerbosity >= 0) {
        std::printf("Receiving a WeldSettings: Number %d of %d  Received PartID, Weld# & WeldID: %u %u %u\n",
                    static_cast<int>(iNumberOfWeldsReceivedSoFar), static_cast<int>(iNumberOfWeldsToReceive),
                    static_cast<unsigned>(partId), static_cast<unsigned>(weldNumber),
                    static_cast<unsigned>(weld.GetWeldID()));
        std::fflush(stdout);
    }
    return parsed;
}
