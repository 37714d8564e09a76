#pragma once
// The node's real-time clock: minutes since 2000-01-01 00:00 UTC, advanced by the node's up-time
// and reloaded from the system clock. The system clock is read through the node clock, and is
// never set from here.

#include <cstdint>

enum : uint8_t {
    RTC_STATUS_NONE = 0,
    RTC_STATUS_INVALID = 1,
    RTC_STATUS_VALID = 2,
};

// Minute counts from here on are a valid clock (the start of 2001).
constexpr uint32_t RTC_VALID_MINUTES = 525950;
constexpr int64_t RTC_EPOCH_2000 = 946684800;

typedef struct {
    uint32_t CountMinutes;
    uint16_t Milliseconds;  // within the minute, 0 to 59999
    int16_t ZoneOffset;     // minutes
} RTC_TIME_T;

typedef struct {
    uint16_t Year;
    uint8_t Month;    // 0 = January
    uint8_t Day;      // 1 to 31
    uint8_t Weekday;  // 0 = Sunday
    uint8_t Hour;
    uint8_t Minute;
    int16_t ZoneOffset;
} RTC_CLOCK_T;

typedef struct {
    uint8_t RealTimeClock;  // RTC_STATUS_*
    uint32_t LastTime1ms;   // UpCounter1ms at the last update
    bool LowSpeedClock;
    RTC_TIME_T RealTime;
} RTC_DATA_T;

extern RTC_DATA_T RtcData;

void InitializeRtc(void);
// Advances the clock by the up-time since the last call; with `reload` takes the system clock.
// Once a second the system clock is compared as well and reloaded when the two differ by more
// than 2 s, so a clock set after start (or stepped) reaches the node.
RTC_TIME_T GetRealTime(bool reload);
void ConvertSystemToRealTime(RTC_TIME_T* rtc, int64_t seconds);
int64_t ConvertRealToSystemTime(const RTC_TIME_T* rtc);
void CalculateRtcTime(RTC_CLOCK_T* clock, uint32_t minutes);
uint32_t CalculateRealTime(const RTC_CLOCK_T* clock);
uint32_t GetRtcDosFatTime(void);
// The FAT directory form of a minute count and milliseconds.
uint32_t GetDosFatTime(uint32_t minutes, uint16_t milliseconds);
// Does not set the system clock; stores 1 (done) into `result` when given.
bool SetRealTime(uint8_t* result, uint32_t minutes, uint16_t milliseconds, int16_t zone);
