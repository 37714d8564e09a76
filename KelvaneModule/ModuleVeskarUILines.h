#pragma once
// The message numbers of the machine display's information text and the texts shown while no
// language file is loaded. A language file "<catalogue>/<language>.json" lists the same messages
// in the same order.

#include <cstddef>
#include <string>
#include <vector>

namespace I18N {

enum ModuleVeskarUILinesEnum : size_t {
    TARROWIND_ERROR = 0,
    ERROR = 1,
    CODE = 2,
    KELVANE_NOT_ENABLED = 3,
    QUORVANTINE_ENABLED = 4,
    VIRN_ENABLED = 5,
    CLOUD_CONNECTED = 6,
    CLOUD_NOT_CONNECTED = 7,
    VIRN_OPERATOR = 8,
    NO_VIRN_OPERATOR = 9,
    USB_ERROR = 10,
    ONLY_ONE_USB_STICK = 11,
    SOM_FW_VERSION = 12,
    STM_FW_VERSION = 13,
    KELVANE_BOARD_SN = 14,
    SDK_VERSION = 15,
    ENUM_SIZE = 16,
};

// One text per message, indexed by ModuleVeskarUILinesEnum.
extern const std::vector<std::string> MODULE_FALLBACK_LANGUAGE;

}  // namespace I18N
