/*
 * Checks the conversions between carrier timestamps, UTC seconds and text. Each table case runs
 * under its own trace name, so a failure tells which input broke. The timestamps hold the year as
 * an offset from 2000, so 25 stands for 2025 in the validation, formatting and parsing tests
 * alike.
 */
#include "CarrierClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Range checks are left out on purpose of use: values such as month 13 or second 60 fit the narrow
// fields unchanged and so reach the validator as given.
timestampStruct make(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    timestampStruct t;
    t.year = static_cast<uint8_t>(y);
    t.month = static_cast<uint8_t>(mo);
    t.day = static_cast<uint8_t>(d);
    t.hour = static_cast<uint8_t>(h);
    t.minute = static_cast<uint8_t>(mi);
    t.second = static_cast<uint8_t>(s);
    t.millisecond = static_cast<uint16_t>(ms);
    return t;
}

// Compares the serialized form, so two times are equal when they would give the same bytes.
bool same(const timestampStruct& a, const timestampStruct& b) { return toBytes(a) == toBytes(b); }

TEST(CarrierClock, ValidatesCalendarTimes) {
    struct Case {
        const char* name;
        timestampStruct time;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"ordinary", make(25, 3, 7, 14, 5, 9), true},
        {"leap day", make(24, 2, 29, 0, 0, 0), true},
        {"no leap day", make(25, 2, 29, 0, 0, 0), false},
        {"month 13", make(25, 13, 1, 0, 0, 0), false},
        {"month 0", make(25, 0, 1, 0, 0, 0), false},
        {"day 0", make(25, 1, 0, 0, 0, 0), false},
        {"day 31 of April", make(25, 4, 31, 0, 0, 0), false},
        {"hour 24", make(25, 1, 1, 24, 0, 0), false},
        {"second 60", make(25, 1, 1, 0, 0, 60), false},
        {"millisecond 1000", make(25, 1, 1, 0, 0, 0, 1000), false},
        {"a short reply (zeros)", make(25, 0, 0, 0, 0, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidCarrierTime(c.time), c.valid);
    }
    EXPECT_EQ(carrierTimeText(make(25, 3, 7, 14, 5, 9, 7)), "2025-03-07T14:05:09.007Z");
}

TEST(CarrierClock, BreaksUtcSecondsDownForSetRtc) {
    const auto time = carrierTimeFromUtc(1709618828);  // 2024-03-05T06:07:08Z
    ASSERT_TRUE(time.has_value());
    EXPECT_TRUE(same(*time, make(24, 3, 5, 6, 7, 8)));
    // This is one second before 2000-01-01, the earliest year an offset of 0 can express.
    EXPECT_FALSE(carrierTimeFromUtc(946684799).has_value());  // 1999-12-31T23:59:59Z
}

TEST(CarrierClock, ReadsExpiryDatesAtFixedPositions) {
    struct Case {
        const char* text;
        bool parsed;
        timestampStruct time;
    };
    // The trailing Z is optional, but all three millisecond digits are needed: 22 characters are
    // refused, 23 accepted. The "-00" case keeps a sign from passing as a digit.
    const std::vector<Case> cases = {
        {"2025-06-30T23:59:59.000Z", true, make(25, 6, 30, 23, 59, 59)},
        {"2025-06-30T23:59:59.123", true, make(25, 6, 30, 23, 59, 59, 123)},
        {"2025-06", false, {}},
        {"", false, {}},
        {"2025-06-30T23:59:59.00", false, {}},
        {"2025-0x-30T23:59:59.000Z", false, {}},
        {"2025-06-30T23:59:59.-00Z", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto time = parseExpiryDate(c.text);
        // Has to be an ASSERT, because the parsed cases dereference the result below.
        ASSERT_EQ(time.has_value(), c.parsed);
        if (c.parsed) {
            EXPECT_TRUE(same(*time, c.time));
        }
    }
}

}  // namespace
