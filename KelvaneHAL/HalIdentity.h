#pragma once
// The device identity file (JSON with the members of HALInfo), published as "hal_info".

#include <string>

#include "EventTypes.h"

// 0; -22 when the file cannot be opened; -1 when not every key could be taken (the record is
// then filled as far as it went). Failures are printed on standard error and logged.
int GetIdentityData(const std::string& path, Kelvane::HALInfo& identity);
