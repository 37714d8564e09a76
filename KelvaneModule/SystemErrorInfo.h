#pragma once
// The power source's error record as the module object keeps it and the display text shows it.

#include <cstdint>
#include <ctime>
#include <string>

#include "KelvaneData/DateTime.h"
#include "KelvaneData/SystemInformationTypes.h"

namespace KelvaneApi {

struct SYSTEM_ERROR_INFO_t {
    bool IsErrorActive = false;
    Kelvane::_GenericErrorType_e PowerSourceError = static_cast<Kelvane::_GenericErrorType_e>(255);
    Kelvane::DateTime tErrorStart = Kelvane::DateTime::Now(CLOCK_REALTIME);
    uint64_t TimeSystemErrorStarted = 0;
    uint32_t PowerSupplySpecificErrorCode = 0;
    std::string PowerSupplySpecificErrorString;
};

}  // namespace KelvaneApi
