/*
 * Checks how a time held as seconds and nanoseconds converts to the bus text, ISO 8601 text and
 * JSON and back, and how differences, ordering, equality and copying treat it. Most tests walk a
 * table of cases and name the current row with SCOPED_TRACE, so a failure tells which input caused
 * it. Where parsing must fail, the output starts at 7 s and 7 ns and must still hold that
 * afterwards. The last test repeats the conversions with seconds around and beyond the 32-bit
 * limits.
 */
#include "DateTime.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Kelvane::DateTime;
using Kelvane::Timespec64;

// The clock flag is false, so the result does not count as monotonic. Nanoseconds go in as given,
// and the callers here keep them between 0 and 999999999.
DateTime at(int64_t sec, int32_t nsec) { return DateTime(Timespec64(sec, nsec), false); }

TEST(DateTime, FromStringReadsTheFirstRunOfDigits) {
    struct Case {
        const char* name;
        const char* text;
        int result;
        int64_t sec;
        int32_t nsec;
    };
    // The digits count milliseconds and are split into seconds and nanoseconds: 1234 becomes 1 s
    // and 234000000 ns. Reading stops at the first character after the run, so the +0100 has no
    // effect.
    const Case cases[] = {
        {"bus form", "/Date(1600000000123)/", 0, 1600000000, 123000000},
        {"minus sign ignored", "/Date(-5)/", 0, 0, 5000000},
        {"only the first run", "/Date(1234+0100)/", 0, 1, 234000000},
        {"bare digits", "42", 0, 0, 42000000},
        {"after 2038", "/Date(4102444800999)/", 0, 4102444800, 999000000},
        {"no digits", "/Date()/", -1, 7, 7},
        {"empty", "", -1, 7, 7},
        {"too long for 64 bits", "/Date(99999999999999999999)/", -1, 7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A preset that no successful row produces, which lets the failing rows show that the
        // output was left alone.
        DateTime out = at(7, 7);
        EXPECT_EQ(DateTime::FromString(c.text, out), c.result);
        EXPECT_EQ(out.getTime().tv_sec, c.sec);
        EXPECT_EQ(out.getTime().tv_nsec, c.nsec);
    }
}

TEST(DateTime, ToStringIsWholeMilliseconds) {
    // Finer digits are cut off, not rounded: 999999999 ns gives 999 ms and does not carry into the
    // next second.
    EXPECT_EQ(at(1700000000, 5000000).ToString(), "/Date(1700000000005)/");
    EXPECT_EQ(at(0, 999999999).ToString(), "/Date(999)/");
    EXPECT_EQ(at(4102444800, 1000000).ToString(), "/Date(4102444800001)/");
    DateTime back;
    // 250000000 ns is a whole number of milliseconds, so the text loses nothing and the result can
    // be compared for equality.
    ASSERT_EQ(DateTime::FromString(at(4102444800, 250000000).ToString(), back), 0);
    EXPECT_EQ(back, at(4102444800, 250000000));
}

TEST(DateTime, Differences) {
    struct Case {
        const char* name;
        DateTime a, b;
        int64_t sec;
        int32_t nsec;
        int64_t ms;
    };
    // The result is a minus b with the nanoseconds kept from 0 to 999999999, so a negative result
    // rounds its seconds down. For 0 s minus 1.5 s that is -2 s plus 500000000 ns, which is -2000
    // + 500 = -1500 ms.
    const Case cases[] = {
        {"borrow a second", at(1, 0), at(0, 500000000), 0, 500000000, 500},
        {"plain", at(10, 750000000), at(3, 250000000), 7, 500000000, 7500},
        {"negative", at(0, 0), at(1, 500000000), -2, 500000000, -1500},
        // 30 days does not fit in 32-bit milliseconds.
        {"longer than 24.8 days", at(30 * 86400, 0), at(0, 0), 30 * 86400, 0, 2592000000LL},
        {"across 2038", at(4102444800, 0), at(2000000000, 0), 2102444800, 0, 2102444800000LL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DateTime d = DateTime::GetDifference(c.a, c.b);
        EXPECT_EQ(d.getTime().tv_sec, c.sec);
        EXPECT_EQ(d.getTime().tv_nsec, c.nsec);
        EXPECT_FALSE(d.isMonotonic());
        EXPECT_EQ(DateTime::GetDifferenceMilliseconds(c.a, c.b), c.ms);
    }
}

TEST(DateTime, ValidateTime) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Two rules meet here: the date must exist, and its year must lie from 2018 to 2099.
    // 2000-02-29 is a real date and fails only for its year, while 2023-02-29 and 2024-04-31 fail
    // because those days do not exist.
    const Case cases[] = {
        {"2024-02-29T12:00:00", true},  {"2023-02-29T12:00:00", false}, {"2017-06-01T00:00:00", false},
        {"2100-01-01T00:00:00", false}, {"2018-01-01T00:00:00", true},  {"2099-12-31T23:59:59", true},
        {"2000-02-29T00:00:00", false}, {"2024-04-31T00:00:00", false}, {"2024-04-30T00:00:00", true},
        {"2024-13-01T00:00:00", false}, {"garbage", false},             {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DateTime::ValidateTime(c.text), c.valid);
    }
    // A century year is a leap year only when 400 divides it, so 2000 is one and 1900 is not.
    EXPECT_TRUE(DateTime::CheckForLeapYear(2000));
    EXPECT_FALSE(DateTime::CheckForLeapYear(1900));
}

// The test runs with TZ=UTC, so local time is UTC.
TEST(DateTime, ISO8601Texts) {
    struct Case {
        const char* name;
        // A std::string and not a char pointer, because one row carries a NUL inside its length:
        // 24 characters of text plus the NUL make 25.
        std::string text;
        int result;
        int64_t sec;
        int32_t nsec;
    };
    // The digits after the point are read as a count of milliseconds, not as a decimal fraction:
    // .5 gives 5000000 ns and .250 gives 250000000 ns. A point followed only by the zone letter
    // counts as zero.
    const Case cases[] = {
        {"no fraction", "2021-03-04T05:06:07", 0, 1614834367, 0},
        {"fraction with zone", "2021-03-04T05:06:07.250Z", 0, 1614834367, 250000000},
        {"fraction without zone", "2021-03-04T05:06:07.250", 0, 1614834367, 250000000},
        {"fraction counts milliseconds", "2021-03-04T05:06:07.5Z", 0, 1614834367, 5000000},
        {"received buffer ends in NUL", std::string("2025-03-07T14:05:09.250Z\0", 25), 0, 1741356309, 250000000},
        {"zone letter alone", "2021-03-04T05:06:07.Z", 0, 1614834367, 0},
        {"fraction not a number", "2021-03-04T05:06:07.abc", -1, 7, 7},
        {"date does not parse", "yesterday", -1, 7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DateTime out = at(7, 7);
        // The parser prints to stdout, so the output is captured and dropped to keep the test log
        // readable.
        testing::internal::CaptureStdout();
        EXPECT_EQ(DateTime::FromISO8601String(c.text, out), c.result);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.getTime().tv_sec, c.sec);
        EXPECT_EQ(out.getTime().tv_nsec, c.nsec);
    }
    // The way back writes three digits of milliseconds and no zone letter.
    EXPECT_EQ(at(1614834367, 250000000).ToISO8601String(), "2021-03-04T05:06:07.250");
}

TEST(DateTime, FromISO8601StringPrintsWhatItParses) {
    DateTime out;
    testing::internal::CaptureStdout();
    DateTime::FromISO8601String("2021-03-04T05:06:07.250Z", out);
    DateTime::FromISO8601String("nope", out);
    std::string printed = testing::internal::GetCapturedStdout();
    // The first line shows that the text is cut at the point before it is parsed. The failure line
    // appears once, for the second call only.
    EXPECT_EQ(printed,
              "---- timestring: 2021-03-04T05:06:07\n---- timestring: nope\n"
              "---- strptime Failed to convert time: \n");
}

TEST(DateTime, SecondsAndMicroText) {
    // Nanoseconds are cut to microseconds, so 123456789 becomes 123456. Seconds are padded to two
    // digits and microseconds to four, which turns 1000 ns into 0001.
    EXPECT_EQ(at(5, 123456789).ToSecondsAndMicroString(), "(sec:usec): 05:123456");
    EXPECT_EQ(at(4102444800, 1000).ToSecondsAndMicroString(), "(sec:usec): 4102444800:0001");
}

TEST(DateTime, EqualityIgnoresTheClockKind) {
    DateTime wall(Timespec64(3, 4), false);
    DateTime mono(Timespec64(3, 4), true);
    EXPECT_TRUE(wall == mono);
    EXPECT_FALSE(wall != mono);
    // The comparison is strict, so equal times are not greater. Seconds decide first, and
    // nanoseconds count only when the seconds are equal.
    EXPECT_TRUE(at(3, 5).IsGreaterThan(Timespec64(3, 4)));
    EXPECT_FALSE(at(3, 4).IsGreaterThan(Timespec64(3, 4)));
    EXPECT_TRUE(at(4, 0).IsGreaterThan(Timespec64(3, 999999999)));
    EXPECT_TRUE(DateTime::Now(CLOCK_MONOTONIC).isMonotonic());
    EXPECT_FALSE(DateTime::Now(CLOCK_REALTIME).isMonotonic());
}

TEST(DateTime, AssignmentTakesTimeAndFlagOnly) {
    DateTime source(Timespec64(9, 8), true);
    source.setId("source-id");
    DateTime target;
    target.setId("target-id");
    target.setSequenceTag(3);
    // The id and sequence tag belong to the target object and must survive the assignment, while
    // the time and the monotonic flag are replaced.
    target = source;
    EXPECT_EQ(target.getId(), "target-id");
    EXPECT_EQ(target.getSequenceTag(), 3);
    EXPECT_TRUE(target.isMonotonic());
    EXPECT_EQ(target, source);
    DateTime constructed(source);
    // Copy construction does not take over the id either, so the new object starts with an empty
    // one.
    EXPECT_EQ(constructed.getId(), "");
}

TEST(DateTime, CopyChecksTheSourceType) {
    // Shares the base class but is no DateTime, which is what copy() has to detect at run time.
    struct Other : Kelvane::KelvaneDataTypeBase {
        KelvaneDataTypeBase* BuildNewDataType() const override { return new Other; }
    } other;
    DateTime target = at(1, 1);
    // The casts here and below make each call go through a base class pointer. A null or foreign
    // source yields -22, the value of -EINVAL on Linux, and leaves the target as it was.
    EXPECT_EQ(target.copy(static_cast<Kelvane::KelvaneDataTypeBase*>(nullptr)), -22);
    EXPECT_EQ(target.copy(&other), -22);
    EXPECT_EQ(target, at(1, 1));
    DateTime source = at(2, 2);
    EXPECT_EQ(target.copy(static_cast<Kelvane::KelvaneDataTypeBase*>(&source)), 0);
    EXPECT_EQ(target, at(2, 2));
}

TEST(DateTime, TravelsAsAJsonString) {
    DateTime t = at(1600000000, 123000000);
    // The JSON form is a bare string with no room for base keys, so an id that is set does not
    // show up in the text.
    t.setId("ignored");
    std::string text;
    ASSERT_TRUE(t.ToJson(text));
    EXPECT_EQ(text, "\"/Date(1600000000123)/\"");
    DateTime back;
    EXPECT_TRUE(back.FromJson("\"/Date(1600000000123)/\""));
    EXPECT_EQ(back, t);
    // Valid JSON is not enough: an object and a string without digits are both refused, and the
    // value read before stays in place.
    EXPECT_FALSE(back.FromJson("{\"a\":1}"));
    EXPECT_FALSE(back.FromJson("\"no digits\""));
    EXPECT_EQ(back, t);
}

}  // namespace

// On the 32-bit target time_t, long and size_t are 32 bits: seconds past 2^31 (2038) break a
// signed 32-bit store, seconds past 2^32 (2106) an unsigned one. Each value goes through every
// text and difference that does not use the C library's local time.
TEST(DateTime, SecondsBeyond32BitsSurviveTextsAndDifferences) {
    struct Case {
        const char* name;
        int64_t sec;
        int32_t nsec;
        const char* text;
    };
    const Case cases[] = {
        {"last second of signed 32 bits", 2147483647, 999000000, "/Date(2147483647999)/"},
        {"first second past signed 32 bits", 2147483648, 0, "/Date(2147483648000)/"},
        {"last second of unsigned 32 bits", 4294967295, 1000000, "/Date(4294967295001)/"},
        {"first second past unsigned 32 bits", 4294967296, 500000000, "/Date(4294967296500)/"},
        {"year 10000", 253402300800, 0, "/Date(253402300800000)/"},
    };
    // Subtracting zero gives the value itself, so the expected difference follows directly from
    // the row.
    const DateTime epoch = at(0, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DateTime t = at(c.sec, c.nsec);
        EXPECT_EQ(t.ToString(), c.text);

        DateTime fromText;
        ASSERT_EQ(DateTime::FromString(c.text, fromText), 0);
        EXPECT_EQ(fromText, t);

        std::string json;
        ASSERT_TRUE(t.ToJson(json));
        EXPECT_EQ(json, std::string("\"") + c.text + "\"");
        DateTime fromJson;
        ASSERT_TRUE(fromJson.FromJson(json));
        EXPECT_EQ(fromJson, t);

        // c.sec is 64 bits wide, so the product is computed in 64 bits even where long has 32.
        const int64_t ms = c.sec * 1000 + c.nsec / 1000000;
        EXPECT_EQ(DateTime::GetDifferenceMilliseconds(t, epoch), ms);
        // The negative direction also passes through the borrow: for 4294967296.5 s it is
        // -4294967297 s plus 500000000 ns, which again comes to -4294967296500 ms.
        EXPECT_EQ(DateTime::GetDifferenceMilliseconds(epoch, t), -ms);
        // Just under a second before the value: the nanoseconds borrow from the 64-bit seconds.
        DateTime earlier = at(c.sec - 1, 999999999);
        // The seconds differ by one and the borrow uses that one up, leaving nsec + 1000000000 -
        // 999999999. For 500000000 ns the result is 0 s and 500000001 ns.
        DateTime d = DateTime::GetDifference(t, earlier);
        EXPECT_EQ(d.getTime().tv_sec, 0);
        EXPECT_EQ(d.getTime().tv_nsec, c.nsec + 1);
        // Truncated to 32 bits, 2^32 would compare below 2^31.
        EXPECT_TRUE(t.IsGreaterThan(Timespec64(2147483647, 0)) || c.sec == 2147483647);
        EXPECT_TRUE(t.IsGreaterThan(earlier.getTime()));
        EXPECT_FALSE(earlier.IsGreaterThan(t.getTime()));
    }
    EXPECT_EQ(at(4294967296, 0).ToSecondsAndMicroString(), "(sec:usec): 4294967296:0000");
}
