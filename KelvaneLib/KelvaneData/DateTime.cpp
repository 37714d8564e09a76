/*
 * Converts time values between clock readings, differences and text, and plugs them into the
 * payload packing of the base class. The static parsers and difference functions work on
 * Timespec64 pairs, whose nanoseconds stay non-negative, so comparisons and borrows need no sign
 * handling. _packageData and _unpackageData go through ToString and FromString, so the bus form
 * carries milliseconds only. The base versions are not called: neither "_id" nor the sequence tag
 * is packed, and the monotonic flag does not travel either.
 */
#include "DateTime.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

#include "../KelvaneErrorLog.h"

namespace Kelvane {
namespace {

// Plain comparisons, so a byte above 127 is simply no digit; std::isdigit would need a cast to
// unsigned char first and has undefined behaviour on negative values.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the decimal digits of `digits` into `value`; false when they do not fit in `limit`.
bool parseDigits(const std::string& digits, int64_t limit, int64_t& value) {
    int64_t result = 0;
    for (char c : digits) {
        int d = c - '0';
        // The test is made before multiplying, so the sum never overflows. With limit 2147483647
        // and 214748364 read so far, a 7 passes (2147483640 / 10 = 214748364), while an 8 is
        // refused (2147483639 / 10 = 214748363).
        if (result > (limit - d) / 10) {
            return false;
        }
        result = result * 10 + d;
    }
    value = result;
    return true;
}

}  // namespace

// A null pointer gives the zero time, for which isSet() is false.
DateTime::DateTime(const struct timespec* time, bool isMonotonic)
    : _time(time != nullptr ? Timespec64(*time) : Timespec64()), _isMonotonic(isMonotonic) {}

DateTime::DateTime(const struct timespec& time, bool isMonotonic) : _time(time), _isMonotonic(isMonotonic) {}

DateTime::DateTime(const Timespec64& time, bool isMonotonic) : _time(time), _isMonotonic(isMonotonic) {}

DateTime::DateTime(const DateTime& other)
    : KelvaneDataTypeBase(), _time(other._time), _isMonotonic(other._isMonotonic) {}

DateTime::DateTime(DateTime&& other) noexcept
    : KelvaneDataTypeBase(), _time(other._time), _isMonotonic(other._isMonotonic) {}

DateTime& DateTime::operator=(const DateTime& other) {
    _time = other._time;
    _isMonotonic = other._isMonotonic;
    return *this;
}

DateTime& DateTime::operator=(DateTime&& other) noexcept {
    _time = other._time;
    _isMonotonic = other._isMonotonic;
    return *this;
}

int DateTime::copy(const KelvaneDataTypeBase* source) {
    // The cast yields null both for a null source and for another payload type, so one test covers
    // the two. The assignment that follows leaves the base fields alone: unlike the base copy(),
    // this one does not take over the source's id.
    const auto* other = dynamic_cast<const DateTime*>(source);
    if (other == nullptr) {
        return -22;
    }
    *this = *other;
    return 0;
}

KelvaneDataTypeBase* DateTime::BuildNewDataType() const { return new DateTime(); }

bool DateTime::operator==(const DateTime& other) const {
    return _time.tv_sec == other._time.tv_sec && _time.tv_nsec == other._time.tv_nsec;
}

bool DateTime::IsGreaterThan(const Timespec64& other) const {
    if (_time.tv_sec != other.tv_sec) {
        return _time.tv_sec > other.tv_sec;
    }
    // Reached only with equal seconds. Since nanoseconds count upward even in negative times, the
    // larger value is the later one there too.
    return _time.tv_nsec > other.tv_nsec;
}

DateTime DateTime::Now(clockid_t clockId) {
    struct timespec ts{};
    if (::clock_gettime(clockId, &ts) != 0) {
        KLOG_ERROR("DateTime::Now() - clock_gettime() errno: {}", std::strerror(errno));
        ts = {};
    }
    // Just CLOCK_MONOTONIC sets the flag; a value from another clock id is marked as not
    // monotonic.
    return DateTime(ts, clockId == CLOCK_MONOTONIC);
}

Timespec64 DateTime::GetTimespecDifference(const Timespec64& a, const Timespec64& b) {
    Timespec64 diff(a.tv_sec - b.tv_sec, a.tv_nsec - b.tv_nsec);
    // Both nanosecond parts are below one second, so a single borrow is enough. 5.2 s - 3.7 s
    // gives 2 s and -500,000,000 ns, which becomes 1 s and 500,000,000 ns. A negative span keeps
    // positive nanoseconds: 1.0 s - 1.5 s is -1 s and +500,000,000 ns.
    if (diff.tv_nsec < 0) {
        diff.tv_nsec += static_cast<int32_t>(NANOSECONDS_PER_SECOND);
        diff.tv_sec -= 1;
    }
    return diff;
}

DateTime DateTime::GetDifference(const DateTime& a, const DateTime& b) {
    // The result is a span, not a clock reading, so it is marked not monotonic whatever the flags
    // of a and b.
    return DateTime(GetTimespecDifference(a._time, b._time), false);
}

void DateTime::GetDifference(const Timespec64& a, const Timespec64& b, DateTime& out) {
    out._time = GetTimespecDifference(a, b);
}

int64_t DateTime::GetDifferenceMilliseconds(const DateTime& a, const DateTime& b) {
    Timespec64 diff = GetTimespecDifference(a._time, b._time);
    // Correct for negative spans because the nanoseconds add back toward zero: -1 s and
    // 500,000,000 ns give -1000 + 500 = -500 ms.
    return diff.tv_sec * 1000 + diff.tv_nsec / 1000000;
}

// Century years count only when divisible by 400: 2000 is a leap year, 2100 is not.
bool DateTime::CheckForLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::string DateTime::ToString() const {
    // Digits below a millisecond are dropped here, so a value read back from its text can differ
    // from the original: 1 s and 500,900,000 ns is written as 1500.
    int64_t ms = _time.tv_sec * 1000 + _time.tv_nsec / 1000000;
    char text[48];
    std::snprintf(text, sizeof text, "/Date(%" PRId64 ")/", ms);
    return text;
}

std::string DateTime::ToISO8601String() const {
    time_t seconds = static_cast<time_t>(_time.tv_sec);
    struct tm local{};
    // The reentrant form fills our own struct, so concurrent calls do not share a static buffer.
    localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%.4u-%.2u-%.2uT%.2u:%.2u:%.2u.%.3u", static_cast<unsigned>(local.tm_year + 1900),
                  static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday),
                  static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                  static_cast<unsigned>(local.tm_sec), static_cast<unsigned>(_time.tv_nsec / 1000000));
    return text;
}

std::string DateTime::ToSecondsAndMicroString() const {
    char text[64];
    std::snprintf(text, sizeof text, "(sec:usec): %.2" PRId64 ":%.4ld", _time.tv_sec,
                  static_cast<long>(_time.tv_nsec / 1000));
    return text;
}

int DateTime::FromString(const std::string& text, DateTime& out) {
    size_t first = 0;
    // Skips the "/Date(" part without checking it, so a bare number is accepted as well.
    while (first < text.size() && !isDigit(text[first])) {
        ++first;
    }
    if (first == text.size()) {
        return -1;
    }
    size_t end = first;
    while (end < text.size() && isDigit(text[end])) {
        ++end;
    }
    int64_t ms;
    if (!parseDigits(text.substr(first, end - first), std::numeric_limits<int64_t>::max(), ms)) {
        return -1;
    }
    // "/Date(1500)/" gives 1 s and 500 * 1,000,000 ns. The remainder is at most 999, so the
    // product fits in 32 bits.
    out._time = Timespec64(ms / 1000, static_cast<int32_t>((ms % 1000) * 1000000));
    out._isMonotonic = false;
    return 0;
}

int DateTime::FromISO8601String(const std::string& text, DateTime& out) {
    size_t dot = text.rfind('.');
    std::string datePart = dot == std::string::npos ? text : text.substr(0, dot);
    std::printf("---- timestring: %s\n", datePart.c_str());

    struct tm broken{};
    broken.tm_isdst = 0;
    // A null result is the only failure; text left after the seconds, such as a "Z" when there is
    // no fraction, is ignored.
    const char* end = strptime(datePart.c_str(), "%Y-%m-%dT%H:%M:%S", &broken);
    if (end == nullptr) {
        std::printf("---- strptime Failed to convert time: \n");
        return -1;
    }
    time_t seconds = mktime(&broken);
    if (seconds < 0) {
        // Covers mktime's -1 as well as times before 1970. The clamp keeps the narrowed result
        // negative when time_t is wider than int, so callers still see a failure.
        return static_cast<int>(seconds < INT32_MIN ? INT32_MIN : seconds);
    }

    // The fraction counts milliseconds. Its leading digits are read and whatever follows them (the
    // zone letter, or the zero byte a received buffer ends with) is ignored; a lone non-digit
    // (".Z") reads as no fraction.
    int64_t ms = 0;
    if (dot != std::string::npos) {
        std::string rest = text.substr(dot + 1);
        if (rest.size() > 1 || (rest.size() == 1 && isDigit(rest[0]))) {
            if (!isDigit(rest[0])) {
                return -1;
            }
            size_t digits = 0;
            while (digits < rest.size() && isDigit(rest[digits])) {
                ++digits;
            }
            // Senders write at most three digits; a longer fraction still means milliseconds first.
            if (digits > 3) {
                // The digits are a count, not a decimal fraction: ".25Z" is 25 ms, and ".123456"
                // is cut to 123 ms. Three digits at most also keep ms * 1000000 within 32 bits.
                digits = 3;
            }
            if (!parseDigits(rest.substr(0, digits), std::numeric_limits<int32_t>::max(), ms)) {
                return -1;
            }
        }
    }
    // Written last, after every check, so a failed parse leaves `out` as it was.
    out._time = Timespec64(static_cast<int64_t>(seconds), static_cast<int32_t>(ms * 1000000));
    return 0;
}

bool DateTime::ValidateTime(const std::string& text) {
    struct tm broken{};
    if (strptime(text.c_str(), "%Y-%m-%dT%T", &broken) == nullptr) {
        return false;
    }
    int year = broken.tm_year + 1900;
    int month = broken.tm_mon + 1;
    int day = broken.tm_mday;
    if (year < 2018 || year > 2099 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    static const int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // strptime accepts any day up to 31 in any month, so the month's own length is checked here:
    // 2023-02-29 is refused, 2024-02-29 passes.
    int maxDay = kDaysInMonth[month - 1];
    if (month == 2 && CheckForLeapYear(year)) {
        maxDay = 29;
    }
    return day <= maxDay;
}

bool DateTime::_packageData(cJSON* object) {
    // A DateTime is a string, not an object: the node itself becomes the "/Date(...)/" text.
    std::string text = ToString();
    // Must come from cJSON's allocator, because cJSON_Delete later releases it as part of the
    // node. Allocating before the node is touched leaves it intact on failure.
    char* copy = static_cast<char*>(cJSON_malloc(text.size() + 1));
    if (copy == nullptr) {
        return false;
    }
    std::memcpy(copy, text.c_str(), text.size() + 1);
    // A string marked as a reference belongs to someone else and must not be freed here.
    if (object->valuestring != nullptr && !(object->type & cJSON_IsReference)) {
        cJSON_free(object->valuestring);
    }
    object->type = cJSON_String;
    object->valuestring = copy;
    return true;
}

bool DateTime::_unpackageData(cJSON* node) {
    // A null node also fails this test, unlike in the base version, which accepts it.
    if (!cJSON_IsString(node) || node->valuestring == nullptr) {
        return false;
    }
    DateTime parsed;
    if (FromString(node->valuestring, parsed) != 0) {
        return false;
    }
    // Only the time is taken; this object's flag, id and sequence tag stay as they were.
    _time = parsed._time;
    return true;
}

}  // namespace Kelvane
