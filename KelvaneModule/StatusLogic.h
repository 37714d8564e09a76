#pragma once
// The information text of the machine display: the module's error, cloud, PC-application,
// operator and network state and its version numbers, as one UTF-16 text in the display's
// language.
//
// The state comes from the bus handlers (LED settings, UI-menu status lines, operator events)
// and from the periodic network check. isUiLinesUpdateReceived tells the main loop that the text
// must be built again; it clears the flag once the machine has the new text.
//
// Main thread only, but for isUiLinesUpdateReceived, which the main loop polls between passes.
// The catalogue directory, /Kelvane/firmware.info and the network files are read under the
// system root (Kelvane::systemPath) taken when the object is built.

#include <atomic>
#include <cstdint>
#include <string>

#include "Common/Network/NetworkInterface.h"
#include "Internationalization/Languages.h"
#include "Internationalization/TextTranslator.h"
#include "KelvaneModule/SystemErrorInfo.h"

class CStatusLogic {
  public:
    CStatusLogic();
    virtual ~CStatusLogic() = default;
    CStatusLogic(const CStatusLogic&) = delete;
    CStatusLogic& operator=(const CStatusLogic&) = delete;

    // Loads the language when it differs from the last one asked for and raises the update
    // flag; the translator's result, or 0 when nothing was to do. A language without a
    // catalogue keeps the texts in use.
    int UpdateLanguage(I18N::LanguageEnum language);
    // One "uimenu_status" line by its Kelvane::UIMenuStatusString_e type. True (and the update
    // flag raised) when the type is known and its value taken.
    bool HandleUIMenuStatus(int statusType, const std::string& statusInfo);
    // The status bar's LED values; true when the text shows something that changed. The caller
    // raises the update flag.
    bool UseTarrowindLedSettings(uint32_t cloudGreenLed, uint32_t cloudYellowLed, uint32_t wifiGreenLed,
                                 uint32_t wifiYellowLed, uint32_t ethernetGreenLed,
                                 uint32_t ethernetYellowLed, uint32_t usbGreenLed, uint32_t opIDGreenLed,
                                 uint32_t opIDYellowLed);
    // A log-in or log-out reported by the PC application, from the Kelvane USB stick or the
    // display's own USB port. The key is not used.
    void QuorvantineOperatorEvent(std::string name, std::string key, bool isFromKelvaneUSB, bool isLogin);
    std::string GetQuorvantineOperatorName() const;
    unsigned GetQuorvantineOperatorIdCount() const;
    // Reads "eth1" and "wlan0"; on a change rebuilds their paragraphs and returns true. The
    // caller raises the update flag. An address list that cannot be read changes nothing.
    bool CheckForIPAddressUpdates();

    // The whole text. The module object supplies its product flags (mVirnIsEnabled,
    // mQuorvantineIsEnabled) and its error record (mSysErrorInfo); no module, no text.
    template <class Module>
    std::u16string GenerateUILines(const Module* module) {
        if (module == nullptr) {
            return u"";
        }
        return GenerateUILines(module->mVirnIsEnabled, module->mQuorvantineIsEnabled, module->mSysErrorInfo);
    }
    std::u16string GenerateUILines(bool virnEnabled, bool quorvantineEnabled,
                                   const KelvaneApi::SYSTEM_ERROR_INFO_t& errorInfo);

    const std::string PATH_TO_TRANSLATION_DATABASE = "/Kelvane/ModuleCatalog";
    const std::string NOT_APPLICABLE = "n/a";
    bool bInitialized = false;

    bool isVirnEnabled = true;
    bool isVirnWifiConnected = false;
    bool isVirnEthernetConected = false;
    bool isVirnCloudConnected = false;
    bool isQuorvantineEnabled = false;
    bool isQuorvantineWifiConnected = false;
    bool isQuorvantineEthernetConected = false;

    // As the display's menu reports them; kept, not shown.
    std::string ethernetIP;
    std::string ethernetSubMask;
    std::string ethernetGateway;
    std::string ethernetMAC;
    std::string wifiSSID;
    std::string wifiIP;
    std::string wifiSubMask;
    std::string wifiGateway;
    std::string wifiMAC;
    std::string wifiFCCID;
    std::string wifiStrength;

    std::string mKelvaneBoardSerialNumber;
    std::string mKelvaneBoardCarrierVersion;

    // The network paragraphs; empty until a check sees a change.
    std::string ethernetInfo;
    std::string wifiInfo;

    bool isOperatorActive = false;
    uint32_t operatorIdCount = 0;
    std::string operatorName = "No Operator";
    std::string operatorStatusLine;

    bool isVeskarUIUSBOperatorActive = false;
    bool isKelvaneUSBOperatorActive = false;
    std::string veskarUIUSBOperatorName;
    std::string kelvaneUSBOperatorName;

    std::string quorvantineLine01;
    std::string quorvantineLine02;
    std::string quorvantineLine03;
    std::string quorvantineLine04;
    std::string quorvantineLine05;
    std::string quorvantineLine06;
    std::string additionalLine01;
    std::string additionalLine02;
    std::string additionalLine03;
    std::string additionalLine04;
    std::string additionalLine05;

    I18N::TextTranslator translator;
    I18N::LanguageEnum currentLanguage = I18N::eLanguageDefaultNA;

    Common::NetworkInterface lastKnownEth1Info;
    Common::NetworkInterface lastKnownWlan0Info;

    std::atomic<bool> isUiLinesUpdateReceived{false};

  private:
    // The member that a UI-menu status type writes, or null for a type without one.
    std::string* uiMenuStatusField(int statusType);
    bool takeOperatorIdCount(const std::string& statusInfo);
};
