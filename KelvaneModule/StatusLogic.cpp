/*
 * Collects the state shown on the machine's display and turns it into one text on request. Menu
 * lines, LED values, operator events and network checks each overwrite their own members;
 * GenerateUILines later reads those members, so no text is built when a value arrives. Menu lines
 * and language changes raise the update flag here, while the LED and network functions only return
 * whether something changed and leave the flag to their caller. Building the text also reads the
 * firmware file again and may print to the console.
 */
#include "KelvaneModule/StatusLogic.h"

#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <stdexcept>

#include "Common/Helper/CommonFileFunctions.h"
#include "Common/Helper/CommonTextFunctions.h"
#include "Common/Json/CommonJSONFunctions.h"
#include "Common/Network/NetworkFunctions.h"
#include "EventEnums.h"
#include "KelvaneErrorLog.h"
#include "KelvaneModule/ModuleGlobals.h"
#include "KelvaneModule/ModuleVeskarUILines.h"
#include "KelvaneModule/Utf16Text.h"
#include "SystemPaths.h"

namespace {

constexpr const char* kEthernetInterface = "eth1";
constexpr const char* kWifiInterface = "wlan0";
constexpr const char* kNetworkLinePrefix = "   ";
constexpr const char* kFirmwareInfoFile = "/Kelvane/firmware.info";
constexpr const char* kCarrierVersionKey = "CarrierApp";
// The module software's own version, built in.
constexpr const char* kModuleFirmwareVersion = "604118D_NTP_Disabled_Patch_241105b";
constexpr const char* kIndent = "    ";

void printLine(const std::string& line) {
    std::printf("%s\n", line.c_str());
    // Standard output is buffered in blocks when it is a pipe or a file; the flush makes the line
    // appear at once.
    std::fflush(stdout);
}

// One interface's state; the last known one when the address list cannot be read, so a passing
// read failure does not show the interface as gone.
Common::NetworkInterface readInterface(const char* name, const Common::NetworkInterface& lastKnown) {
    Common::NetworkInterface current;
    if (Common::NetworkFunctions::GetNetworkInterface(name, current) != 0) {
        // Returning the old record makes the comparison in CheckForIPAddressUpdates come out
        // equal, so a failed read counts as no change.
        return lastKnown;
    }
    return current;
}

std::string networkParagraph(const char* label, const Common::NetworkInterface& networkInterface) {
    if (!networkInterface.isConnected) {
        return std::string("\n") + label + " is disconnected\n";
    }
    return std::string("\n") + label + " is connected:\n" +
           networkInterface.ToPrettyString(kNetworkLinePrefix, true) + "\n";
}

}  // namespace

// Members are built in the order of their declaration, so PATH_TO_TRANSLATION_DATABASE must stay
// declared ahead of translator: its value is used here.
CStatusLogic::CStatusLogic() : translator(Kelvane::systemPath(PATH_TO_TRANSLATION_DATABASE)) {
    translator.SetFallbackLanguage(I18N::MODULE_FALLBACK_LANGUAGE);
    // currentLanguage is not set along with this; it stays eLanguageDefaultNA, and the first
    // UpdateLanguage compares with that value.
    translator.SetLanguage(I18N::eLanguageEnglishNA);
}

int CStatusLogic::UpdateLanguage(I18N::LanguageEnum language) {
    if (language == currentLanguage) {
        return 0;
    }
    isUiLinesUpdateReceived = true;
    // Recorded before the load and kept whatever the result: a second request for a language that
    // failed to load returns 0 without another try.
    currentLanguage = language;
    const int result = translator.SetLanguage(language);
    KLOG_INFO("[WATCHING] Set language. error code (0 == OK): {}", result);
    return result;
}

// Looks the type up in a table of member pointers, so the type's number is the index: 13 gives
// operatorName, while 0, 12 and anything from 26 up give null.
std::string* CStatusLogic::uiMenuStatusField(int statusType) {
    // By Kelvane::UIMenuStatusString_e; the unknown type and the operator count have no text.
    static constexpr std::string CStatusLogic::*kFields[] = {
        nullptr,
        &CStatusLogic::ethernetIP,
        &CStatusLogic::ethernetSubMask,
        &CStatusLogic::ethernetGateway,
        &CStatusLogic::ethernetMAC,
        &CStatusLogic::wifiSSID,
        &CStatusLogic::wifiIP,
        &CStatusLogic::wifiSubMask,
        &CStatusLogic::wifiGateway,
        &CStatusLogic::wifiMAC,
        &CStatusLogic::wifiFCCID,
        &CStatusLogic::wifiStrength,
        nullptr,
        &CStatusLogic::operatorName,
        &CStatusLogic::operatorStatusLine,
        &CStatusLogic::quorvantineLine01,
        &CStatusLogic::quorvantineLine02,
        &CStatusLogic::quorvantineLine03,
        &CStatusLogic::quorvantineLine04,
        &CStatusLogic::quorvantineLine05,
        &CStatusLogic::quorvantineLine06,
        &CStatusLogic::additionalLine01,
        &CStatusLogic::additionalLine02,
        &CStatusLogic::additionalLine03,
        &CStatusLogic::additionalLine04,
        &CStatusLogic::additionalLine05,
    };
    // Ties the table's length to the last type. Two swapped entries would still compile, so the
    // order has to be kept by hand.
    static_assert(std::size(kFields) == Kelvane::UIMenuStatusString_AdditionalLine05 + 1);
    if (statusType < 0 || static_cast<size_t>(statusType) >= std::size(kFields) ||
        kFields[statusType] == nullptr) {
        return nullptr;
    }
    return &(this->*kFields[statusType]);
}

bool CStatusLogic::takeOperatorIdCount(const std::string& statusInfo) {
    // The count arrives as text from the bus; one that is not a number must not end the
    // program, and the count shown stays what it was.
    try {
        operatorIdCount = ConvertStringToUint16(statusInfo);
    } catch (const std::exception&) {
        KLOG_ERROR("UIMENU_STATUS operator ID count is not a number: \"{}\"; the count stays {}", statusInfo,
                   operatorIdCount);
        return false;
    }
    return true;
}

bool CStatusLogic::HandleUIMenuStatus(int statusType, const std::string& statusInfo) {
    // The count is handled first because uiMenuStatusField has no text member for it; it would
    // otherwise be reported as unrecognized.
    if (statusType == Kelvane::UIMenuStatusString_OperatorIdCount) {
        if (!takeOperatorIdCount(statusInfo)) {
            return false;
        }
    } else if (std::string* field = uiMenuStatusField(statusType)) {
        *field = statusInfo;
    } else {
        if (statusType == Kelvane::UIMenuStatusString_Unknown) {
            printLine("UIMENU_STATUS message received with [Unknown = 0] type");
        }
        const std::string report = "unrecognized UIMENU_STATUS message received with type" +
                                   std::to_string(statusType) + " and contents: " + statusInfo;
        printLine(report);
        KLOG_ERROR("{}", report);
        return false;
    }
    // Relies on the operator count, name and status line having neighbouring type numbers (12 to
    // 14 in the table). A type placed between them would also ask for an update of the operator
    // information.
    if (statusType >= Kelvane::UIMenuStatusString_OperatorIdCount &&
        statusType <= Kelvane::UIMenuStatusString_OperatorStatusLine) {
        g_UpdateAPIOperatorInformation = true;
    }
    // Reached only when a value was taken, and raised even if it equals the old one.
    isUiLinesUpdateReceived = true;
    return true;
}

// Stores the new LED state and reports whether it differs from the stored one. For the cloud, wifi
// and ethernet flags any non-zero value means connected; the PC application's flags and the
// operator need exactly 1. A wifi value of 2 thus sets isVirnWifiConnected and clears
// isQuorvantineWifiConnected.
bool CStatusLogic::UseTarrowindLedSettings(uint32_t cloudGreenLed, uint32_t /*cloudYellowLed*/,
                                           uint32_t wifiGreenLed, uint32_t /*wifiYellowLed*/,
                                           uint32_t ethernetGreenLed, uint32_t /*ethernetYellowLed*/,
                                           uint32_t /*usbGreenLed*/, uint32_t opIDGreenLed,
                                           uint32_t /*opIDYellowLed*/) {
    const bool wifi = wifiGreenLed != 0;
    const bool ethernet = ethernetGreenLed != 0;
    const bool cloud = cloudGreenLed != 0;
    // Compared before the members are overwritten below; afterwards the old state is gone.
    bool changed =
        wifi != isVirnWifiConnected || ethernet != isVirnEthernetConected || cloud != isVirnCloudConnected;
    isVirnWifiConnected = wifi;
    isVirnEthernetConected = ethernet;
    isVirnCloudConnected = cloud;

    // The PC application lights its LEDs with 1 only; 2 is the cloud's.
    if (isQuorvantineEnabled) {
        const bool quorvantineWifi = wifiGreenLed == 1;
        const bool quorvantineEthernet = ethernetGreenLed == 1;
        // An earlier change is carried along. The comparisons may then be skipped, but the
        // assignments below still run.
        changed = changed || quorvantineWifi != isQuorvantineWifiConnected ||
                  quorvantineEthernet != isQuorvantineEthernetConected;
        isQuorvantineWifiConnected = quorvantineWifi;
        isQuorvantineEthernetConected = quorvantineEthernet;
    }

    const bool operatorActive = opIDGreenLed == 1;
    if (operatorActive != isOperatorActive) {
        isOperatorActive = operatorActive;
        // An operator change is enough by itself; without one, the result of the connection
        // comparisons decides.
        return true;
    }
    return changed;
}

// Each USB source has its own flag and name, so a log-out on one leaves an operator on the other
// logged in.
void CStatusLogic::QuorvantineOperatorEvent(std::string name, std::string /*key*/, bool isFromKelvaneUSB,
                                            bool isLogin) {
    bool& active = isFromKelvaneUSB ? isKelvaneUSBOperatorActive : isVeskarUIUSBOperatorActive;
    std::string& operatorSlot = isFromKelvaneUSB ? kelvaneUSBOperatorName : veskarUIUSBOperatorName;
    active = isLogin;
    // The name is cleared on log-out, so none remains from the previous operator.
    operatorSlot = isLogin ? std::move(name) : std::string();
}

// Joins the names of the active sources, the Kelvane stick's first whatever the order of log-in:
// "A" and "B" give "A  B". The gap is added only after a non-empty name.
std::string CStatusLogic::GetQuorvantineOperatorName() const {
    std::string name;
    if (isKelvaneUSBOperatorActive) {
        name = kelvaneUSBOperatorName;
    }
    if (isVeskarUIUSBOperatorActive) {
        if (!name.empty()) {
            name += "  ";
        }
        name += veskarUIUSBOperatorName;
    }
    return name;
}

// Counts active sources, 0 to 2, even when a name is empty. It is independent of operatorIdCount,
// which comes from the menu status.
unsigned CStatusLogic::GetQuorvantineOperatorIdCount() const {
    return (isKelvaneUSBOperatorActive ? 1u : 0u) + (isVeskarUIUSBOperatorActive ? 1u : 0u);
}

bool CStatusLogic::CheckForIPAddressUpdates() {
    // Each check reads into a fresh record: an interface that lost its address must not look
    // as it did.
    const Common::NetworkInterface eth1 = readInterface(kEthernetInterface, lastKnownEth1Info);
    const Common::NetworkInterface wlan0 = readInterface(kWifiInterface, lastKnownWlan0Info);
    // The first check compares with default-built records; if both interfaces still equal those,
    // the paragraphs stay empty.
    if (eth1 == lastKnownEth1Info && wlan0 == lastKnownWlan0Info) {
        return false;
    }
    lastKnownEth1Info = eth1;
    lastKnownWlan0Info = wlan0;
    // Both paragraphs are rebuilt even when only one interface changed.
    ethernetInfo = networkParagraph("Ethernet", eth1);
    wifiInfo = networkParagraph("Wifi", wlan0);
    return true;
}

// Appends the sections in display order: language notice, active error, product sections,
// additional lines, network, versions. With both products enabled both sections appear, the PC
// application's first.
std::u16string CStatusLogic::GenerateUILines(bool virnEnabled, bool quorvantineEnabled,
                                             const KelvaneApi::SYSTEM_ERROR_INFO_t& errorInfo) {
    std::u16string lines;
    const auto add = [&lines](const std::string& text) { lines += to_utf16(text); };
    const auto message = [this](I18N::ModuleVeskarUILinesEnum id) { return translator.GetMessage(id); };
    // Each non-empty line on its own, and one blank line after the group when any was shown.
    const auto addGroup = [&add](std::initializer_list<const std::string*> group) {
        bool any = false;
        for (const std::string* line : group) {
            if (!line->empty()) {
                add(*line + "\n");
                any = true;
            }
        }
        if (any) {
            add("\n");
        }
    };

    if (translator.IsFallbackActive()) {
        add("Language Selection Failed To Load. Using Default.\n");
    }
    if (errorInfo.IsErrorActive) {
        add(message(I18N::TARROWIND_ERROR) + " " + errorInfo.tErrorStart.ToISO8601String() + "\n");
        add(message(I18N::ERROR) + " " + errorInfo.PowerSupplySpecificErrorString + " " +
            message(I18N::CODE) + " " + std::to_string(errorInfo.PowerSupplySpecificErrorCode) + "\n\n");
    }
    if (!virnEnabled && !quorvantineEnabled) {
        add(message(I18N::KELVANE_NOT_ENABLED) + "\n");
    }
    if (quorvantineEnabled) {
        add(message(I18N::QUORVANTINE_ENABLED) + "\n");
        addGroup({&quorvantineLine01, &quorvantineLine02, &quorvantineLine03, &quorvantineLine04,
                  &quorvantineLine05, &quorvantineLine06});
    }
    if (virnEnabled) {
        add(message(I18N::VIRN_ENABLED) + "\n");
        add(kIndent + message(isVirnCloudConnected ? I18N::CLOUD_CONNECTED : I18N::CLOUD_NOT_CONNECTED) +
            "\n");
        // The LED state decides whether the name from the menu status is shown, so the initial "No
        // Operator" or an earlier name stays hidden while no operator is active.
        if (isOperatorActive) {
            add(kIndent + message(I18N::VIRN_OPERATOR) + " " + operatorName + "\n");
        } else {
            add(kIndent + message(I18N::NO_VIRN_OPERATOR) + "\n");
        }
        if (operatorIdCount == 2) {
            add(kIndent + message(I18N::USB_ERROR) + "\n" + kIndent + message(I18N::ONLY_ONE_USB_STICK) +
                "\n\n");
            // Printed again at each build while the count is 2, in English whatever the display's
            // language.
            if (KelvaneErrorLog::gVerbosity >= 0) {
                printLine("USB ERROR - 2 Virn Operator ID USB sticks are inserted.");
            }
        }
        add("\n");
    }
    addGroup({&additionalLine01, &additionalLine02, &additionalLine03, &additionalLine04, &additionalLine05});
    add(ethernetInfo + wifiInfo + "\n");
    add(message(I18N::SOM_FW_VERSION) + " " + kModuleFirmwareVersion + "\n");

    // A failed read keeps the version the carrier reported on the bus, if any.
    ReadStringFromJSONEasy(Kelvane::systemPath(kFirmwareInfoFile), kCarrierVersionKey,
                           mKelvaneBoardCarrierVersion);
    add(message(I18N::STM_FW_VERSION) + " " +
        (mKelvaneBoardCarrierVersion.empty() ? NOT_APPLICABLE : mKelvaneBoardCarrierVersion) + "\n");
    // Nothing in this class fills the serial number; the line reads "n/a" until the public member
    // is set from outside.
    add(message(I18N::KELVANE_BOARD_SN) + " " +
        (mKelvaneBoardSerialNumber.empty() ? NOT_APPLICABLE : mKelvaneBoardSerialNumber) + "\n");
    add(message(I18N::SDK_VERSION) + " " + GetYoctoVersion() + "\n");
    return lines;
}
