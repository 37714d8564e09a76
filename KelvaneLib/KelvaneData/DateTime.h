#pragma once
// The system's time value: seconds and nanoseconds, read from the wall or the monotonic clock.
// It is a bus payload of its own and travels as the text "/Date(<milliseconds since the epoch>)/".
//
// Seconds are kept in 64 bits whatever the platform's time_t is, so the value, its texts and its
// differences are the same on the 32-bit target after 2038. Only the local-time texts
// (ToISO8601String, FromISO8601String) go through the C library's 32-bit time_t there.

#include <cstdint>
#include <ctime>
#include <string>

#include "KelvaneDataTypeBase.h"

namespace Kelvane {

// A timespec with 64-bit seconds; nanoseconds stay within 0..999,999,999 after every operation.
struct Timespec64 {
    int64_t tv_sec = 0;
    int32_t tv_nsec = 0;

    Timespec64() = default;
    Timespec64(int64_t sec, int32_t nsec) : tv_sec(sec), tv_nsec(nsec) {}
    Timespec64(const struct timespec& ts) : tv_sec(ts.tv_sec), tv_nsec(static_cast<int32_t>(ts.tv_nsec)) {}
    struct timespec toTimespec() const {
        struct timespec ts{};
        ts.tv_sec = static_cast<time_t>(tv_sec);
        ts.tv_nsec = tv_nsec;
        return ts;
    }
};

class DateTime : public KelvaneDataTypeBase {
protected:
    bool _packageData(cJSON* object) override;
    bool _unpackageData(cJSON* node) override;

public:
    static constexpr int64_t NANOSECONDS_PER_SECOND = 1000000000;

    DateTime() = default;
    DateTime(const struct timespec* time, bool isMonotonic);
    DateTime(const struct timespec& time, bool isMonotonic);
    DateTime(const Timespec64& time, bool isMonotonic);
    // Copies take the time and the flag only; the base fields keep their defaults (construction)
    // or stay as they are (assignment).
    DateTime(const DateTime& other);
    DateTime(DateTime&& other) noexcept;
    DateTime& operator=(const DateTime& other);
    DateTime& operator=(DateTime&& other) noexcept;
    ~DateTime() override = default;

    int copy(const KelvaneDataTypeBase* source) override;
    KelvaneDataTypeBase* BuildNewDataType() const override;
    void copy(const DateTime& other) { *this = other; }

    // The monotonic flag is not compared.
    bool operator==(const DateTime& other) const;
    bool operator!=(const DateTime& other) const { return !(*this == other); }
    bool IsGreaterThan(const Timespec64& other) const;

    // clockId 0 is CLOCK_REALTIME, 1 CLOCK_MONOTONIC. When the clock cannot be read the error is
    // logged and the time is zero.
    static DateTime Now(clockid_t clockId);
    static Timespec64 GetTimespecDifference(const Timespec64& a, const Timespec64& b);
    static DateTime GetDifference(const DateTime& a, const DateTime& b);
    // Writes a - b into out's time; its flag and base fields are not touched.
    static void GetDifference(const Timespec64& a, const Timespec64& b, DateTime& out);
    // a - b in whole milliseconds (truncated), in 64 bits so long spans do not overflow.
    static int64_t GetDifferenceMilliseconds(const DateTime& a, const DateTime& b);
    static bool CheckForLeapYear(int year);

    const Timespec64& getTime() const { return _time; }
    void setTime(const Timespec64& time) { _time = time; }
    bool isMonotonic() const { return _isMonotonic; }
    // Not the zero time, which stands for a time not known.
    bool isSet() const { return _time.tv_sec != 0 || _time.tv_nsec != 0; }

    // "/Date(<milliseconds>)/".
    std::string ToString() const;
    // Local time as "YYYY-MM-DDTHH:MM:SS.mmm", no zone.
    std::string ToISO8601String() const;
    // "(sec:usec): <seconds>:<microseconds>".
    std::string ToSecondsAndMicroString() const;

    // Reads the first run of decimal digits as milliseconds since the epoch. 0, or -1 (no digits,
    // or a run too long for 64 bits) with `out` unchanged.
    static int FromString(const std::string& text, DateTime& out);
    // Reads "YYYY-MM-DDTHH:MM:SS[.mmm][Z]" as local time. 0, or a negative value with `out`
    // unchanged.
    static int FromISO8601String(const std::string& text, DateTime& out);
    // True for a "YYYY-MM-DDTHH:MM:SS" text of a real date in 2018..2099.
    static bool ValidateTime(const std::string& text);

private:
    Timespec64 _time;
    bool _isMonotonic = false;
};

}  // namespace Kelvane
