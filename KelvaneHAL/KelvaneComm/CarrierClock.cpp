/*
 * Converts between the carrier's timestamp structure, its text form and UTC seconds, with the
 * structure's year held as an offset from 2000. No state is kept between calls, so the functions
 * need no order or locking. The two conversions that can fail return an empty optional, while the
 * test for a real calendar time is a separate step that the caller makes.
 */
#include "CarrierClock.h"

#include <cstdio>
#include <ctime>

namespace {

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be 1 to 12, because it indexes the table; isValidCarrierTime tests
    // that before calling. February 2024 gives 29, February 2023 gives 28.
    return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// The decimal number in text[first, first + count), or -1 when a character is not a digit.
int digitsAt(const std::string& text, size_t first, size_t count) {
    int value = 0;
    for (size_t i = first; i < first + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return -1;
        }
        // "059" builds up as 0, 5, 59.
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::string carrierTimeText(const timestampStruct& time) {
    char text[64];
    std::snprintf(text, sizeof(text), "20%02d-%02d-%02dT%02d:%02d:%02d.%03dZ", time.year, time.month, time.day,
                  time.hour, time.minute, time.second, time.millisecond);
    return text;
}

bool isValidCarrierTime(const timestampStruct& time) {
    if (time.month < 1 || time.month > 12 || time.day < 1) {
        return false;
    }
    if (time.day > daysInMonth(2000 + time.year, time.month)) {
        return false;
    }
    return time.hour < 24 && time.minute < 60 && time.second < 60 && time.millisecond < 1000;
}

std::optional<timestampStruct> carrierTimeFromUtc(int64_t seconds) {
    const time_t value = static_cast<time_t>(seconds);
    struct tm broken{};
    // The comparison catches a time_t too narrow for the 64-bit input, which would otherwise yield
    // a wrong date.
    if (static_cast<int64_t>(value) != seconds || gmtime_r(&value, &broken) == nullptr) {
        return std::nullopt;
    }
    // tm_year counts from 1900, so 125 becomes 25 for 2025.
    const int year = broken.tm_year + 1900 - 2000;
    if (year < 0 || year > 255) {
        return std::nullopt;
    }
    timestampStruct time;
    time.year = static_cast<uint8_t>(year);
    time.month = static_cast<uint8_t>(broken.tm_mon + 1);
    time.day = static_cast<uint8_t>(broken.tm_mday);
    time.hour = static_cast<uint8_t>(broken.tm_hour);
    time.minute = static_cast<uint8_t>(broken.tm_min);
    time.second = static_cast<uint8_t>(broken.tm_sec);
    time.millisecond = 0;
    return time;
}

std::optional<timestampStruct> parseExpiryDate(const std::string& text) {
    // The last digit read is at index 22, so 23 characters keep every digitsAt call inside the
    // text; the trailing Z is not required.
    if (text.size() < 23) {
        return std::nullopt;
    }
    const int year = digitsAt(text, 2, 2);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    const int millisecond = digitsAt(text, 20, 3);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || millisecond < 0) {
        return std::nullopt;
    }
    timestampStruct time;
    time.year = static_cast<uint8_t>(year);
    time.month = static_cast<uint8_t>(month);
    time.day = static_cast<uint8_t>(day);
    time.hour = static_cast<uint8_t>(hour);
    time.minute = static_cast<uint8_t>(minute);
    time.second = static_cast<uint8_t>(second);
    time.millisecond = static_cast<uint16_t>(millisecond);
    return time;
}
