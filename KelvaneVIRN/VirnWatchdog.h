#pragma once
// KelvaneVIRN's check-in with the system monitor: every period, when the web client attempted an
// HTTP request since the last check-in, "system_health" {the health bits | 0x400, "Virn"};
// otherwise error lines naming the bits that are missing.

#include <functional>
#include <string>

#include "KelvaneDataTypeBase.h"

namespace KelvaneVIRN {

inline constexpr int kVirnProcessBit = 0x400;
inline constexpr const char* kVirnProcessName = "Virn";

// One check-in round. The health word is taken and cleared in one exchange, so a bit a thread
// sets meanwhile belongs to this report or the next, never to none.
void checkInRound(const std::function<int(const std::string&, Kelvane::KelvaneDataTypeBase&)>& publish);

}  // namespace KelvaneVIRN
