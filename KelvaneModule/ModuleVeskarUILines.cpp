/*
 * Holds the English texts that the constructor of CStatusLogic hands to its translator as the
 * fallback for the display's messages.
 */
#include "KelvaneModule/ModuleVeskarUILines.h"

namespace I18N {

// Position alone ties a text to its message number: the fifth entry answers QUORVANTINE_ENABLED =
// 4. An entry added or removed in the middle shifts the texts after it, so the enum, this list and
// the language files must change together, and the list must keep ENUM_SIZE (16) entries.
const std::vector<std::string> MODULE_FALLBACK_LANGUAGE = {
    "Power Supply ERROR started at:",                           // TARROWIND_ERROR
    "ERROR Type:",                                              // ERROR
    "code:",                                                    // CODE
    "Kelvane functionality is NOT ENABLED.",                    // KELVANE_NOT_ENABLED
    "Kelvane Quorvantine is enabled.",                          // QUORVANTINE_ENABLED
    "Kelvane Virn is enabled.",                                 // VIRN_ENABLED
    "Cloud is connected",                                       // CLOUD_CONNECTED
    "Cloud is NOT CONNECTED",                                   // CLOUD_NOT_CONNECTED
    "Virn Operator:",                                           // VIRN_OPERATOR
    "No Virn Operator is logged in.",                           // NO_VIRN_OPERATOR
    "USB ERROR - 2 Virn Operator ID USB sticks are inserted.",  // USB_ERROR
    "Only one Operator USB stick should be used.",              // ONLY_ONE_USB_STICK
    "Kelvane Weld Monitoring Module Firmware Version:",         // SOM_FW_VERSION
    "Kelvane Carrier Firmware Version:",                        // STM_FW_VERSION
    "Kelvane Board Serial Number:",                             // KELVANE_BOARD_SN
    "SDK Version (Yocto Build):",                               // SDK_VERSION
};

}  // namespace I18N
