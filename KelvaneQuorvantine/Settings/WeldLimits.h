#pragma once
// The limits one weld of a part program is judged against, as the PC application downloads them
// with the weld: the set-point (SP), SA and NGA sets of limit windows with their fault and
// warning percentages, start and end delays, the weld mode, and the weld class they belong to.
//
// Held by value in every WeldSettings; created, copied, stored and destroyed with it. Main thread
// only, like the part programs that hold it.

#include <cjson/cJSON.h>

#include <string>

#include "Common/Helper/CommonTypes.h"

// The members, declared once: MEMBER(type, name, default, key in the part settings file). The
// list is in the file's order, which is the member order but for the arc-disturbance mask: the
// file has it right after the AD window's upper limit.
#define QUORVANTINE_WELD_LIMITS_MEMBERS(MEMBER)                                  \
    MEMBER(bool, isThisAWeldClass, false, "isThisAWeldClass")                    \
    MEMBER(WORD, wWeldClassID, 0, "WeldClassID")                                 \
    MEMBER(std::string, sWeldClassName, "", "WeldClassName")                     \
    MEMBER(BYTE, bMode, 0, "Mode")                                               \
    MEMBER(BYTE, bStartDelay, 4, "StartDelay")                                   \
    MEMBER(BYTE, bEndDelay, 4, "EndDelay")                                       \
    MEMBER(BYTE, bSPFaultPercentage, 20, "SPFaultPercentage")                    \
    MEMBER(BYTE, bSPWarningPercentage, 20, "SPWarningPercentage")                \
    MEMBER(BYTE, bSPNPercent, 100, "SPNPercent")                                 \
    MEMBER(BYTE, bSPMSeconds, 100, "SPMSeconds")                                 \
    MEMBER(bool, bCspEnabled, true, "CspEnabled")                                \
    MEMBER(float, fCspLLimit, 0.0f, "CspLLimit")                                 \
    MEMBER(float, fCspULimit, 1000.0f, "CspULimit")                              \
    MEMBER(bool, bVspEnabled, true, "VspEnabled")                                \
    MEMBER(float, fVspLLimit, 0.0f, "VspLLimit")                                 \
    MEMBER(float, fVspULimit, 100.0f, "VspULimit")                               \
    MEMBER(bool, bWspEnabled, false, "WspEnabled")                               \
    MEMBER(float, fWspLLimit, 0.0f, "WspLLimit")                                 \
    MEMBER(float, fWspULimit, 1000.0f, "WspULimit")                              \
    MEMBER(bool, bGspEnabled, false, "GspEnabled")                               \
    MEMBER(float, fGspLLimit, 0.0f, "GspLLimit")                                 \
    MEMBER(float, fGspULimit, 100.0f, "GspULimit")                               \
    MEMBER(BYTE, bSAFaultPercentage, 99, "SAFaultPercentage")                    \
    MEMBER(BYTE, bSAWarningPercentage, 99, "SAWarningPercentage")                \
    MEMBER(BYTE, bSANPercent, 100, "SANPercent")                                 \
    MEMBER(BYTE, bSAMSeconds, 100, "SAMSeconds")                                 \
    MEMBER(bool, bCsaEnabled, false, "CsaEnabled")                               \
    MEMBER(float, fCsaLLimit, 0.0f, "CsaLLimit")                                 \
    MEMBER(BYTE, bCsaLMargin, 20, "CsaLMargin")                                  \
    MEMBER(float, fCsaULimit, 1000.0f, "CsaULimit")                              \
    MEMBER(BYTE, bCsaUMargin, 20, "CsaUMargin")                                  \
    MEMBER(bool, bCbEnabled, false, "CbEnabled")                                 \
    MEMBER(float, fCbLLimit, 0.0f, "CbLLimit")                                   \
    MEMBER(float, fCbULimit, 1000.0f, "CbULimit")                                \
    MEMBER(bool, bVsaEnabled, false, "VsaEnabled")                               \
    MEMBER(float, fVsaLLimit, 0.0f, "VsaLLimit")                                 \
    MEMBER(BYTE, bVsaLMargin, 20, "VsaLMargin")                                  \
    MEMBER(float, fVsaULimit, 100.0f, "VsaULimit")                               \
    MEMBER(BYTE, bVsaUMargin, 20, "VsaUMargin")                                  \
    MEMBER(bool, bVbEnabled, false, "VbEnabled")                                 \
    MEMBER(float, fVbLLimit, 0.0f, "VbLLimit")                                   \
    MEMBER(float, fVbULimit, 100.0f, "VbULimit")                                 \
    MEMBER(bool, bWsaEnabled, false, "WsaEnabled")                               \
    MEMBER(float, fWsaLLimit, 0.0f, "WsaLLimit")                                 \
    MEMBER(BYTE, bWsaLMargin, 20, "WsaLMargin")                                  \
    MEMBER(float, fWsaULimit, 1000.0f, "WsaULimit")                              \
    MEMBER(BYTE, bWsaUMargin, 20, "WsaUMargin")                                  \
    MEMBER(bool, bGsaEnabled, false, "GsaEnabled")                               \
    MEMBER(float, fGsaLLimit, 0.0f, "GsaLLimit")                                 \
    MEMBER(BYTE, bGsaLMargin, 20, "GsaLMargin")                                  \
    MEMBER(float, fGsaULimit, 100.0f, "GsaULimit")                               \
    MEMBER(BYTE, bGsaUMargin, 20, "GsaUMargin")                                  \
    MEMBER(bool, bOsaEnabled, false, "OsaEnabled")                               \
    MEMBER(float, fOsaLLimit, 0.0f, "OsaLLimit")                                 \
    MEMBER(BYTE, bOsaLMargin, 20, "OsaLMargin")                                  \
    MEMBER(float, fOsaULimit, 100.0f, "OsaULimit")                               \
    MEMBER(BYTE, bOsaUMargin, 20, "OsaUMargin")                                  \
    MEMBER(bool, bPPSEnabled, false, "PPSEnabled")                               \
    MEMBER(float, fPPSLLimit, 0.0f, "PPSLLimit")                                 \
    MEMBER(float, fPPSULimit, 500.0f, "PPSULimit")                               \
    MEMBER(bool, bPWEnabled, false, "PWEnabled")                                 \
    MEMBER(float, fPWLLimit, 0.0f, "PWLLimit")                                   \
    MEMBER(float, fPWULimit, 100.0f, "PWULimit")                                 \
    MEMBER(bool, bPIEnabled, false, "PIEnabled")                                 \
    MEMBER(float, fPILLimit, 0.0f, "PILLimit")                                   \
    MEMBER(float, fPIULimit, 10000.0f, "PIULimit")                               \
    MEMBER(bool, bSFEnabled, false, "SFEnabled")                                 \
    MEMBER(float, fSFLLimit, 0.0f, "SFLLimit")                                   \
    MEMBER(float, fSFULimit, 500.0f, "SFULimit")                                 \
    MEMBER(BYTE, bNGAFaultPercentage, 99, "NGAFaultPercentage")                  \
    MEMBER(BYTE, bNGAWarningPercentage, 99, "NGAWarningPercentage")              \
    MEMBER(BYTE, bNGANPercent, 100, "NGANPercent")                               \
    MEMBER(BYTE, bNGAMSeconds, 100, "NGAMSeconds")                               \
    MEMBER(bool, bASEnabled, false, "ASEnabled")                                 \
    MEMBER(float, fASLLimit, 0.0f, "ASLLimit")                                   \
    MEMBER(float, fASULimit, 100.0f, "ASULimit")                                 \
    MEMBER(bool, bADEnabled, false, "ADEnabled")                                 \
    MEMBER(float, fADLLimit, 0.0f, "ADLLimit")                                   \
    MEMBER(float, fADULimit, 100.0f, "ADULimit")                                 \
    MEMBER(WORD, wArcDisturbanceContributors, 255, "ArcDisturbanceContributors") \
    MEMBER(bool, bAVEnabled, false, "AVEnabled")                                 \
    MEMBER(float, fAVLLimit, 0.0f, "AVLLimit")                                   \
    MEMBER(float, fAVULimit, 100.0f, "AVULimit")                                 \
    MEMBER(bool, bACEnabled, false, "ACEnabled")                                 \
    MEMBER(float, fACLLimit, 0.0f, "ACLLimit")                                   \
    MEMBER(float, fACULimit, 100.0f, "ACULimit")                                 \
    MEMBER(WORD, wArcInconsistencyContributors, 255, "ArcInconsistencyContributors")

// The limit windows: WINDOW(accessor stem, member infix). Each has an enable flag and a lower and
// an upper limit: b<infix>Enabled, f<infix>LLimit, f<infix>ULimit.
#define QUORVANTINE_WELD_LIMIT_WINDOWS(WINDOW) \
    WINDOW(SPCurrent, Csp)                     \
    WINDOW(SPVoltage, Vsp)                     \
    WINDOW(SPWire, Wsp)                        \
    WINDOW(SPGas, Gsp)                         \
    WINDOW(SACurrent, Csa)                     \
    WINDOW(SABgdCurrent, Cb)                   \
    WINDOW(SAVoltage, Vsa)                     \
    WINDOW(SABgdVoltage, Vb)                   \
    WINDOW(SAWire, Wsa)                        \
    WINDOW(SAGas, Gsa)                         \
    WINDOW(SAOther, Osa)                       \
    WINDOW(SAPPS, PPS)                         \
    WINDOW(SAPW, PW)                           \
    WINDOW(SAPower, PI)                        \
    WINDOW(SAShort, SF)                        \
    WINDOW(NGA_AS, AS)                         \
    WINDOW(NGA_AD, AD)                         \
    WINDOW(NGA_AV, AV)                         \
    WINDOW(NGA_AC, AC)

// The windows that also have a lower and an upper margin: b<infix>LMargin, b<infix>UMargin.
#define QUORVANTINE_WELD_LIMIT_MARGINS(MARGIN) \
    MARGIN(SACurrent, Csa)                     \
    MARGIN(SAVoltage, Vsa)                     \
    MARGIN(SAWire, Wsa)                        \
    MARGIN(SAGas, Gsa)                         \
    MARGIN(SAOther, Osa)

// The three sets, each with a fault and a warning percentage, an N percent and an M seconds value.
#define QUORVANTINE_WELD_LIMIT_SETS(SET) \
    SET(SP)                              \
    SET(SA)                              \
    SET(NGA)

class WeldLimits {
  public:
    WeldLimits() { SetDefaults(); }
    virtual ~WeldLimits() = default;
    WeldLimits(const WeldLimits&) = default;
    WeldLimits& operator=(const WeldLimits&) = default;

    // Every member to its default.
    void SetDefaults();
    // Copies every member; false, nothing changed, for a null source.
    bool CopyFrom(const WeldLimits* source);

    // Defaults first, then every key of the member list that holds a well-formed string; a key
    // that is missing, not a string or not a number where one is expected keeps the default.
    // False only for a null object.
    bool ReadFromJSON(cJSON* object);
    // Every member under its key, in the file's order. False only for a null object.
    bool WriteToJSON(cJSON* object) const;

    // The limit fields of a PC weld configuration body (message 0x20). The block at bytes 55 to
    // 86 has two layouts, chosen by the weld mode just read. The caller has checked the body's
    // length against the message's minimum; a shorter body is refused here too, unread, so that
    // no caller can make this read past its end.
    bool ReceiveWeldConfigMessage(const uint8_t* body, int length);

#define QUORVANTINE_WELD_LIMITS_WINDOW_ACCESSORS_(stem, infix)       \
    bool Is##stem##Enabled() const { return b##infix##Enabled; }     \
    float Get##stem##LowerLimit() const { return f##infix##LLimit; } \
    float Get##stem##UpperLimit() const { return f##infix##ULimit; }
    QUORVANTINE_WELD_LIMIT_WINDOWS(QUORVANTINE_WELD_LIMITS_WINDOW_ACCESSORS_)
#undef QUORVANTINE_WELD_LIMITS_WINDOW_ACCESSORS_

#define QUORVANTINE_WELD_LIMITS_MARGIN_ACCESSORS_(stem, infix)        \
    BYTE Get##stem##LowerMargin() const { return b##infix##LMargin; } \
    BYTE Get##stem##UpperMargin() const { return b##infix##UMargin; }
    QUORVANTINE_WELD_LIMIT_MARGINS(QUORVANTINE_WELD_LIMITS_MARGIN_ACCESSORS_)
#undef QUORVANTINE_WELD_LIMITS_MARGIN_ACCESSORS_

#define QUORVANTINE_WELD_LIMITS_SET_ACCESSORS_(set)                                \
    BYTE Get##set##FaultPercentage() const { return b##set##FaultPercentage; }     \
    BYTE Get##set##WarningPercentage() const { return b##set##WarningPercentage; } \
    BYTE Get##set##NPercent() const { return b##set##NPercent; }                   \
    BYTE Get##set##MSeconds() const { return b##set##MSeconds; }
    QUORVANTINE_WELD_LIMIT_SETS(QUORVANTINE_WELD_LIMITS_SET_ACCESSORS_)
#undef QUORVANTINE_WELD_LIMITS_SET_ACCESSORS_

    bool IsThisAWeldClass() const { return isThisAWeldClass; }
    WORD GetWeldClassID() const { return wWeldClassID; }
    const std::string& GetWeldClassName() const { return sWeldClassName; }
    BYTE GetMode() const { return bMode; }
    BYTE GetStartDelayInTenths() const { return bStartDelay; }
    BYTE GetEndDelayInTenths() const { return bEndDelay; }
    WORD GetNGAArcDisturbanceContributors() const { return wArcDisturbanceContributors; }
    WORD GetNGAArcInconsistencyContributors() const { return wArcInconsistencyContributors; }

  private:
#define QUORVANTINE_WELD_LIMITS_FIELD_(type, name, defaultValue, key) type name{};
    QUORVANTINE_WELD_LIMITS_MEMBERS(QUORVANTINE_WELD_LIMITS_FIELD_)
#undef QUORVANTINE_WELD_LIMITS_FIELD_
};
