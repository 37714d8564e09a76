#pragma once
// Time differences and clock readings.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

// (later - earlier) in seconds, negative when later_time is the earlier one.
double AccurateDiffTime(std::chrono::steady_clock::time_point later_time,
                        std::chrono::steady_clock::time_point earlier_time);

// The steady clock in whole milliseconds: for intervals and time-outs only, it does not follow
// the wall clock (despite its name).
uint64_t GetCurrentTimeSinceEpochInMilliseconds();

// The value in decimal digits.
std::string GetATimeString(uint64_t value);

// The wall clock as a local-time ctime() text, then "+ <microseconds> (microseconds)", with
// every newline turned into a space, e.g. "Tue Dec  8 22:45:13 2026 + 1234 (microseconds)".
std::string GetNowUTCDateTimeWithMicroseconds();

// minuend - subtrahend; {0, 0} when the minuend is not later.
timespec GetTimespecDifference(timespec minuend, timespec subtrahend);
// -1, 0 or 1 as a is earlier than, equal to or later than b.
int8_t TimespecCompareTo(timespec a, timespec b);
