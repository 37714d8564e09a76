/*
 * Keeps a minute and millisecond clock that runs on the node's up-time and is corrected from the
 * system clock. GetRealTime does the work: it adds the up-time since its last call, compares with
 * the system time about once a second, and reloads on a large drift or on demand. The conversion
 * functions work on their arguments and leave RtcData alone. InitializeRtc must run before the
 * clock is used, and the up-counter has to keep moving for it to advance.
 */
#include "Hardware/Rtc.h"

#include <cstring>

#include "Hardware/NodeClock.h"
#include "MainData/MainData.h"
#include "MainSystem/MainStatus.h"

RTC_DATA_T RtcData;

namespace {

constexpr uint32_t kMinute1ms = 60000;
constexpr uint32_t kCheck1ms = 1000;
constexpr int64_t kMaxDrift1ms = 2000;
uint32_t gLastCheck1ms;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (month 1-12), in 64 bits so a
// 32-bit time_t plays no part.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so the leap day falls at the end and the month formula needs
    // no leap-year case. For 2000-01-01 y becomes 1999, doy 306, and the result is day 10957.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
    z += 719468;
    // Division truncates toward zero, so negative days are shifted first to round down to their
    // 400-year era.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The leap days passed so far are taken out before dividing by 365; otherwise the last days of
    // a year would slip into the next.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

uint8_t clampByte(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

int64_t systemTime1us() {
    const NODE_CLOCK_T* clock = GetNodeClock();
    return clock->SystemTime1us(clock->Context);
}

void reload() {
    const int64_t seconds = systemTime1us() / 1000000;
    ConvertSystemToRealTime(&RtcData.RealTime, seconds);
    // GetRealTime takes its zone offset from the main data, so the offset just read has to be
    // handed over there as well.
    SetMainDataTimeZoneOffset(RtcData.RealTime.ZoneOffset);
    RtcData.RealTimeClock =
        RtcData.RealTime.CountMinutes >= RTC_VALID_MINUTES ? RTC_STATUS_VALID : RTC_STATUS_INVALID;
}

}  // namespace

void InitializeRtc(void) {
    std::memset(&RtcData, 0, sizeof(RtcData));
    gLastCheck1ms = 0;
    // LastTime1ms is 0 here, so the call first adds the whole up-time to an empty clock; the
    // forced reload then replaces that with the system time.
    GetRealTime(true);
}

RTC_TIME_T GetRealTime(bool reloadNow) {
    const uint32_t now = MainStatusData.UpCounter1ms;
    // Unsigned subtraction keeps the elapsed time right when the up-counter wraps.
    const uint32_t elapsed = now - RtcData.LastTime1ms;
    RtcData.LastTime1ms = now;
    // With 59500 ms in the minute and 1200 elapsed, 60700 gives one more minute and 700 ms.
    const uint64_t ms = static_cast<uint64_t>(RtcData.RealTime.Milliseconds) + elapsed;
    RtcData.RealTime.CountMinutes += static_cast<uint32_t>(ms / kMinute1ms);
    RtcData.RealTime.Milliseconds = static_cast<uint16_t>(ms % kMinute1ms);
    RtcData.RealTime.ZoneOffset = GetMainDataTimeZoneOffset();
    if (!reloadNow && now - gLastCheck1ms >= kCheck1ms) {
        // The module starts before its clock is set, and the clock may be stepped later: follow
        // the system clock when the two drift apart.
        gLastCheck1ms = now;
        RTC_TIME_T system;
        ConvertSystemToRealTime(&system, systemTime1us() / 1000000);
        const int64_t ours =
            static_cast<int64_t>(RtcData.RealTime.CountMinutes) * kMinute1ms + RtcData.RealTime.Milliseconds;
        const int64_t theirs = static_cast<int64_t>(system.CountMinutes) * kMinute1ms + system.Milliseconds;
        // The system reading is cut to whole seconds, so up to 999 ms of the difference can come
        // from that alone.
        const int64_t drift = ours > theirs ? ours - theirs : theirs - ours;
        reloadNow = drift > kMaxDrift1ms;
    }
    if (reloadNow) {
        gLastCheck1ms = now;
        reload();
    }
    return RtcData.RealTime;
}

void ConvertSystemToRealTime(RTC_TIME_T* rtc, int64_t seconds) {
    // Times up to the start of 2000 become minute 0, which reload then marks as invalid.
    if (seconds <= RTC_EPOCH_2000) {
        rtc->CountMinutes = 0;
        rtc->Milliseconds = 0;
    } else {
        const int64_t since = seconds - RTC_EPOCH_2000;
        // 90 seconds after the epoch gives 1 minute and 30000 ms.
        rtc->CountMinutes = static_cast<uint32_t>(since / 60);
        rtc->Milliseconds = static_cast<uint16_t>((since % 60) * 1000);
    }
    const NODE_CLOCK_T* clock = GetNodeClock();
    // Minutes west of UTC, as the C library's `timezone` counts.
    rtc->ZoneOffset = static_cast<int16_t>(-clock->ZoneOffsetSeconds(clock->Context, seconds) / 60);
}

int64_t ConvertRealToSystemTime(const RTC_TIME_T* rtc) {
    return static_cast<int64_t>(rtc->CountMinutes) * 60 + RTC_EPOCH_2000 + rtc->Milliseconds / 1000;
}

void CalculateRtcTime(RTC_CLOCK_T* clock, uint32_t minutes) {
    // Minutes are moved to the 1970 epoch for the day arithmetic: minute 0 becomes 15778080, which
    // is day 10957, a Saturday.
    const int64_t total = static_cast<int64_t>(minutes) + RTC_EPOCH_2000 / 60;
    const int64_t days = total / 1440;
    const int64_t minuteOfDay = total % 1440;
    int64_t year;
    unsigned month, day;
    civilFromDays(days, &year, &month, &day);
    clock->Year = static_cast<uint16_t>(year < 1900 ? 1900 : year > 65535 ? 65535 : year);
    // civilFromDays counts months from 1, RTC_CLOCK_T from 0.
    clock->Month = clampByte(static_cast<int64_t>(month) - 1);
    clock->Day = clampByte(day);
    clock->Weekday = clampByte((days + 4) % 7);  // 1970-01-01 was a Thursday
    clock->Hour = clampByte(minuteOfDay / 60);
    clock->Minute = clampByte(minuteOfDay % 60);
    clock->ZoneOffset = 0;
}

uint32_t CalculateRealTime(const RTC_CLOCK_T* clock) {
    const int64_t days = daysFromCivil(clock->Year, static_cast<unsigned>(clock->Month) + 1, clock->Day);
    const int64_t minutes = days * 1440 + clock->Hour * 60 + clock->Minute - RTC_EPOCH_2000 / 60;
    // A date before 2000 cannot be held as an unsigned minute count and yields 0.
    return minutes < 0 ? 0 : static_cast<uint32_t>(minutes);
}

uint32_t GetDosFatTime(uint32_t minutes, uint16_t milliseconds) {
    RTC_CLOCK_T clock;
    CalculateRtcTime(&clock, minutes);
    const uint32_t year = clock.Year > 1980 ? clock.Year - 1980u : 0u;
    // FAT packs years since 1980, month, day, hour, minute and two-second steps from the top bit
    // down. Minute 0 gives 0x28210000, and 30000 ms adds 15.
    return (year << 25) | (static_cast<uint32_t>(clock.Month + 1) << 21) |
           (static_cast<uint32_t>(clock.Day) << 16) | (static_cast<uint32_t>(clock.Hour) << 11) |
           (static_cast<uint32_t>(clock.Minute) << 5) | static_cast<uint32_t>(milliseconds / 1000 / 2);
}

uint32_t GetRtcDosFatTime(void) {
    const RTC_TIME_T now = GetRealTime(false);
    return GetDosFatTime(now.CountMinutes, now.Milliseconds);
}

bool SetRealTime(uint8_t* result, uint32_t, uint16_t, int16_t) {
    if (result != nullptr) {
        *result = 1;
    }
    return true;
}
