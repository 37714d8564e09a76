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

// GetUInt takes the high byte first, hence the swapped order: bytes 0x34 0x12 give 0x1234.
WORD wordAt(const uint8_t* body, int offset) { return GetUInt(body[offset + 1], body[offset]); }

float floatAt(const uint8_t* body, int offset) { return ConvertBytesToFloat(body + offset); }

bool bit(uint8_t byte, int number) { return ((byte >> number) & 1) != 0; }

}  // namespace

// Fills the limits from the weld configuration body that WeldSettings has just read for itself.
// Tables pair each body offset with a member, and the loops below copy them. The one length check
// covers every access: the last byte read here is 212, the end of the class name, so the loops
// need no bounds checks. A refused body changes nothing.
bool WeldLimits::ReceiveWeldConfigMessage(const uint8_t* body, int length) {
    if (body == nullptr || length < Quorvantine::kWeldConfigurationMinLength) {
        return false;
    }
    // Pointers to members let the static tables serve every WeldLimits object; the loops bind them
    // to this one. A new field of the same type needs only a new row.
    struct ByteField {
        int offset;
        BYTE WeldLimits::*member;
    };
    struct FlagBit {
        int offset;
        int bit;
        bool WeldLimits::*member;
    };
    struct FloatField {
        int offset;
        float WeldLimits::*member;
    };
    // bMode is in this table, and the choice between the pulse and steady layouts further down
    // depends on it.
    static const ByteField kBytes[] = {
        {6, &WeldLimits::bSPFaultPercentage},
        {7, &WeldLimits::bSAFaultPercentage},
        {8, &WeldLimits::bNGAFaultPercentage},
        {9, &WeldLimits::bSPWarningPercentage},
        {10, &WeldLimits::bSAWarningPercentage},
        {11, &WeldLimits::bNGAWarningPercentage},
        {12, &WeldLimits::bStartDelay},
        {13, &WeldLimits::bEndDelay},
        {14, &WeldLimits::bMode},
        {107, &WeldLimits::bWsaUMargin},
        {112, &WeldLimits::bWsaLMargin},
        {117, &WeldLimits::bGsaUMargin},
        {122, &WeldLimits::bGsaLMargin},
        {127, &WeldLimits::bOsaUMargin},
        {132, &WeldLimits::bOsaLMargin},
    };
    // Each row is a body offset, a bit number counted from the lowest bit, and the flag. Both
    // states are written: 0x21 in byte 17 sets bCsaEnabled and bPWEnabled and clears the other
    // five flags read from that byte.
    static const FlagBit kFlags[] = {
        {15, 0, &WeldLimits::bCspEnabled}, {15, 1, &WeldLimits::bVspEnabled},
        {15, 2, &WeldLimits::bWspEnabled}, {15, 3, &WeldLimits::bGspEnabled},
        {17, 0, &WeldLimits::bCsaEnabled}, {17, 1, &WeldLimits::bVsaEnabled},
        {17, 2, &WeldLimits::bWsaEnabled}, {17, 3, &WeldLimits::bGsaEnabled},
        {17, 4, &WeldLimits::bOsaEnabled}, {17, 5, &WeldLimits::bPWEnabled},
        {17, 6, &WeldLimits::bPPSEnabled}, {18, 0, &WeldLimits::bPIEnabled},
        {18, 1, &WeldLimits::bSFEnabled},  {18, 2, &WeldLimits::bASEnabled},
        {18, 3, &WeldLimits::bADEnabled},  {18, 4, &WeldLimits::bAVEnabled},
        {18, 5, &WeldLimits::bACEnabled},  {18, 6, &WeldLimits::bCbEnabled},
        {18, 7, &WeldLimits::bVbEnabled},
    };
    // Every window sends its upper limit before its lower one.
    static const FloatField kFloats[] = {
        {19, &WeldLimits::fCspULimit},  {23, &WeldLimits::fCspLLimit},  {27, &WeldLimits::fVspULimit},
        {31, &WeldLimits::fVspLLimit},  {35, &WeldLimits::fWspULimit},  {39, &WeldLimits::fWspLLimit},
        {43, &WeldLimits::fGspULimit},  {47, &WeldLimits::fGspLLimit},  {87, &WeldLimits::fCbULimit},
        {91, &WeldLimits::fCbLLimit},   {95, &WeldLimits::fVbULimit},   {99, &WeldLimits::fVbLLimit},
        {103, &WeldLimits::fWsaULimit}, {108, &WeldLimits::fWsaLLimit}, {113, &WeldLimits::fGsaULimit},
        {118, &WeldLimits::fGsaLLimit}, {123, &WeldLimits::fOsaULimit}, {128, &WeldLimits::fOsaLLimit},
        {133, &WeldLimits::fPIULimit},  {137, &WeldLimits::fPILLimit},  {141, &WeldLimits::fSFULimit},
        {145, &WeldLimits::fSFLLimit},  {154, &WeldLimits::fASULimit},  {158, &WeldLimits::fASLLimit},
        {162, &WeldLimits::fADULimit},  {166, &WeldLimits::fADLLimit},  {170, &WeldLimits::fAVULimit},
        {174, &WeldLimits::fAVLLimit},  {178, &WeldLimits::fACULimit},  {182, &WeldLimits::fACLLimit},
    };
    // Bytes 55 to 86: pulse modes send the PPS and PW windows where the others send the current
    // and voltage margins; what a layout does not carry keeps its value.
    static const FloatField kPulseFloats[] = {
        {55, &WeldLimits::fCsaULimit}, {59, &WeldLimits::fCsaLLimit}, {63, &WeldLimits::fPPSULimit},
        {67, &WeldLimits::fPPSLLimit}, {71, &WeldLimits::fVsaULimit}, {75, &WeldLimits::fVsaLLimit},
        {79, &WeldLimits::fPWULimit},  {83, &WeldLimits::fPWLLimit},
    };
    // In this layout a one-byte margin follows each float, so the second limit starts five bytes
    // after the first: float at 55 to 58, margin at 59, float at 60 to 63, margin at 64. The pulse
    // layout has a float starting at 59 instead, so reading with the wrong table would give
    // meaningless limits.
    static const FloatField kSteadyFloats[] = {
        {55, &WeldLimits::fCsaULimit},
        {60, &WeldLimits::fCsaLLimit},
        {71, &WeldLimits::fVsaULimit},
        {76, &WeldLimits::fVsaLLimit},
    };
    static const ByteField kSteadyMargins[] = {
        {59, &WeldLimits::bCsaUMargin},
        {64, &WeldLimits::bCsaLMargin},
        {75, &WeldLimits::bVsaUMargin},
        {80, &WeldLimits::bVsaLMargin},
    };

    for (const ByteField& field : kBytes) {
        this->*field.member = body[field.offset];
    }
    for (const FlagBit& flag : kFlags) {
        this->*flag.member = bit(body[flag.offset], flag.bit);
    }
    for (const FloatField& field : kFloats) {
        this->*field.member = floatAt(body, field.offset);
    }
    // Must come after the kBytes loop, which loads bMode from this same body; earlier, the mode of
    // the previous configuration would choose the layout.
    if (IsPulseMode(bMode)) {
        for (const FloatField& field : kPulseFloats) {
            this->*field.member = floatAt(body, field.offset);
        }
    } else {
        for (const FloatField& field : kSteadyFloats) {
            this->*field.member = floatAt(body, field.offset);
        }
        for (const ByteField& field : kSteadyMargins) {
            this->*field.member = body[field.offset];
        }
    }
    wArcDisturbanceContributors = wordAt(body, 186);
    wArcInconsistencyContributors = wordAt(body, 188);

    // A non-zero class number makes this weld a class, and the text at 193 is then its name.
    // WeldSettings reads the same 20 bytes as the weld label in either case. With class 0 the name
    // is emptied, so none is left from an earlier body.
    const uint8_t weldClass = body[190];
    isThisAWeldClass = weldClass != 0;
    wWeldClassID = weldClass;
    sWeldClassName = isThisAWeldClass ? GetPackedString(kTextFieldWidth, body + kWeldLabelOffset) : "";
    return true;
}

// Reads the weld's own fields, then hands the same body to weldLimits, whose result is returned.
// Both apply the same minimum length, so a body accepted here is not refused there for its length.
// The memory-control block at the end is optional and does not affect the result.
bool WeldSettings::ReceiveWeldConfigMessage(const uint8_t* body, int length) {
    if (body == nullptr || length < Quorvantine::kWeldConfigurationMinLength) {
        return false;
    }
    // 0 means the weld has no power supply setting of its own. Only the flag is cleared then and
    // thePowerSupplySetting keeps its old value, so check the flag before using the number. The
    // false-arc length in byte 221 works the same way.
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
    // The durations are sent in tenths: 25 becomes 2.5. The product is computed in double and then
    // narrowed to float.
    fMinDuration = static_cast<float>(wordAt(body, 51) * 0.1);
    fMaxDuration = static_cast<float>(wordAt(body, 53) * 0.1);
    const WORD weldId = wordAt(body, 191);
    // An id of 0 does not overwrite the id the weld already has. PartSettings constructs the weld
    // with the weld number from bytes 3 and 4 before calling this.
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

    // The block is taken whole or not at all: its last float ends at byte 239, so a body of 222 to
    // 239 bytes is still accepted but its extra bytes are ignored. The command members then keep
    // their values, and areThereMemoryControlSettings tells whether this body supplied them.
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

// Starts a download: it sets the part id that the weld messages are matched against and the number
// of them to expect. fCycleTime is not in the body and keeps its value.
bool PartSettings::ReceivePartConfigMessage(const uint8_t* body, int length) {
    if (body == nullptr || length < Quorvantine::kPartConfigurationMinLength) {
        KLOG_ERROR("ERROR - PartSettings::ReceivePartConfigMessage. INVALID length= {} ", length);
        return false;
    }
    wPartID = wordAt(body, 0);
    iNumberOfWeldsToReceive = wordAt(body, 2);
    // The count and the list restart together, so welds of an earlier download do not mix with the
    // new ones. IsPartDownloadReadyToSave compares this count with the expected number, so a part
    // that expects 0 welds is ready at once.
    iNumberOfWeldsReceivedSoFar = 0;
    weldSettings.clear();

    bEndOfPartTestsEnabled = body[4];
    fArcTimeMin = floatAt(body, 5);
    // The body sends only the minimum; the maximum is derived as 1000 times it, so 12 gives 12000.
    // Clamp time is the reverse: its maximum is sent and its minimum is fixed at 0.
    fArcTimeMax = static_cast<float>(fArcTimeMin * 1000.0);
    fClampTimeMax = floatAt(body, 9);
    fClampTimeMin = 0.0f;
    // The sent value is divided by 12 before it is stored, and the maximum follows from the stored
    // value: 24 gives a minimum of 2 and a maximum of 2000.
    fWireUsedMin = static_cast<float>(floatAt(body, 13) / 12.0);
    fWireUsedMax = static_cast<float>(fWireUsedMin * 1000.0);
    sPartLabel = GetPackedString(kTextFieldWidth, body + 17);
    sPartBarcode = GetPackedString(kTextFieldWidth, body + 37);
    bPTSControls = body[57];

    // Longer bodies add fields at the end: 58 or 59 bytes carry neither of the two, 60 add the
    // access level, and 61 or more also the memory controls. An absent field is set to 0, because
    // this object may still hold the value of an earlier part.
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

// Adds one weld to the download in progress. The part configuration must have come first, since it
// sets the id compared here and clears the list. Welds are kept in order of arrival, and a
// repeated message adds another weld rather than replacing the first.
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
    // The weld joins the list before it is parsed, so the part owns it whatever the parse returns.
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
