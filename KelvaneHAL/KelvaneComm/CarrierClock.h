#pragma once
// The carrier's clock values and the texts they are exchanged as: the reply to GetRTC, the
// payload of SetRTC and the expiry date of an administrator-access record. Pure functions.

#include <cstdint>
#include <optional>
#include <string>

#include "CommCommands.h"

// "20YY-MM-DDTHH:MM:SS.mmmZ", as the carrier's time is read back.
std::string carrierTimeText(const timestampStruct& time);
// A real calendar time: month 1-12, a day that exists in that month, hour, minute, second and
// millisecond in range.
bool isValidCarrierTime(const timestampStruct& time);
// UTC broken down from seconds since the epoch; years from 2000, milliseconds 0. Years outside
// 2000-2255 do not fit the payload and give nothing.
std::optional<timestampStruct> carrierTimeFromUtc(int64_t seconds);
// An ISO 8601 text such as 2025-06-30T23:59:59.000Z read at fixed positions (two-digit year
// from characters 2-3). Nothing when the text is too short or a field is not decimal digits.
std::optional<timestampStruct> parseExpiryDate(const std::string& text);
