#pragma once
// The carrier's error texts, one line each in /Kelvane/log/Carrier.log:
// "(YY-M-DTH:M:S) - <text>" with the UTC time of arrival, no leading zeros. A file above
// 100000 bytes is moved to Carrier.log.1 (replacing it) before the next line.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

inline constexpr long kCarrierLogRotateBytes = 100000;

// Appends one line; the text ends at its first 0 byte, if any. False when the file could not
// be opened.
bool appendCarrierError(const std::string& logPath, const uint8_t* text, size_t length, time_t arrival);
