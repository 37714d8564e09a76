/*
 * Measures intervals on the steady clock, formats the real-time clock as text, and compares and
 * subtracts timespec values. The subtraction uses the comparison to rule out negative results
 * first; both expect tv_nsec within 0 to 999999999.
 */
#include "Common/Helper/CommonTimeFunctions.h"

#include <algorithm>

namespace {
constexpr long kNanosecondsPerSecond = 1000000000L;
}

// The sign is kept: swapped arguments give negative seconds.
double AccurateDiffTime(std::chrono::steady_clock::time_point later_time,
                        std::chrono::steady_clock::time_point earlier_time) {
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(later_time - earlier_time);
    return static_cast<double>(nanoseconds.count()) / 1e9;
}

uint64_t GetCurrentTimeSinceEpochInMilliseconds() {
    // The steady clock counts from its own starting point, so the number suits intervals, not
    // calendar dates.
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
}

std::string GetATimeString(uint64_t value) { return std::to_string(value); }

std::string GetNowUTCDateTimeWithMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char dateText[32] = "";
    const time_t seconds = now.tv_sec;
    // ctime_r gives nothing for years it cannot print in its fixed form; the stamp then has no
    // date part rather than garbage.
    if (::ctime_r(&seconds, dateText) == nullptr) {
        dateText[0] = '\0';
    }
    std::string text = std::string(dateText) + "+ " + std::to_string(now.tv_nsec / 1000) + " (microseconds)";
    // ctime_r ends its text with a newline, which would split the stamp over two lines.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

timespec GetTimespecDifference(timespec minuend, timespec subtrahend) {
    if (TimespecCompareTo(minuend, subtrahend) <= 0) {
        return timespec{0, 0};
    }
    timespec difference{minuend.tv_sec - subtrahend.tv_sec, minuend.tv_nsec - subtrahend.tv_nsec};
    // Borrows one second: {5, 100} minus {3, 200} is first {2, -100}, then {1, 999999900}.
    if (difference.tv_nsec < 0) {
        difference.tv_sec -= 1;
        difference.tv_nsec += kNanosecondsPerSecond;
    }
    return difference;
}

// Nanoseconds count only when the seconds are equal.
int8_t TimespecCompareTo(timespec a, timespec b) {
    if (a.tv_sec != b.tv_sec) {
        return a.tv_sec < b.tv_sec ? -1 : 1;
    }
    if (a.tv_nsec != b.tv_nsec) {
        return a.tv_nsec < b.tv_nsec ? -1 : 1;
    }
    return 0;
}
