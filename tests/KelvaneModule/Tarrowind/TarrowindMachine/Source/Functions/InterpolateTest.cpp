/*
 * Checks linear interpolation, the integer square root and the search for a record by its 16-bit
 * key.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "Functions/Interpolate.h"

namespace {

TEST(Interpolate, LineRoundedAndClampedToTheNearerEnd) {
    struct Case {
        const char* name;
        int32_t x1, x2, y1, y2, x, expected;
    };
    // All values fit 16 bits without a sign, so one table serves both versions. At x = 1, a line
    // from 0 to 1 over a width of 2 gives 0.5 and rounds to 1, while a width of 3 gives a third
    // and rounds to 0.
    const Case cases[] = {
        {"middle", 0, 100, 0, 1000, 50, 500},
        {"beyond x2", 0, 100, 0, 1000, 150, 1000},
        {"before x1", 10, 100, 5, 1000, 0, 5},
        {"falling line", 0, 100, 1000, 0, 25, 750},
        {"reversed ends", 100, 0, 1000, 0, 25, 250},
        {"half rounds up", 0, 2, 0, 1, 1, 1},
        {"one third", 0, 3, 0, 1, 1, 0},
        {"two thirds", 0, 3, 0, 1, 2, 1},
        {"equal x", 5, 5, 7, 9, 5, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InterpolateU16(static_cast<uint16_t>(c.x1), static_cast<uint16_t>(c.x2),
                                 static_cast<uint16_t>(c.y1), static_cast<uint16_t>(c.y2),
                                 static_cast<uint16_t>(c.x)),
                  c.expected);
        EXPECT_EQ(InterpolateI32(c.x1, c.x2, c.y1, c.y2, c.x), c.expected);
    }
    // x lies 49 of 200 steps along, so y is -1000 + 49 * 2000 / 200 = -510.
    EXPECT_EQ(InterpolateI32(-100, 100, -1000, 1000, -51), -510);
    EXPECT_EQ(InterpolateU16(0, 65535, 0, 65535, 65535), 65535);
}

TEST(Interpolate, SquareRootIsTheLargestRootNotAbove) {
    const uint32_t values[] = {0, 1, 2, 3, 4, 15, 16, 17, 65535, 4294836225u, 4294836224u, 4294967295u};
    for (uint32_t v : values) {
        SCOPED_TRACE(v);
        // 64 bits are needed because the largest root plus one, 65536, squares to 2^32.
        const uint64_t r = SqrtU32(v);
        EXPECT_LE(r * r, v);
        EXPECT_GT((r + 1) * (r + 1), v);
    }
    EXPECT_EQ(SqrtU32(4294967295u), 65535);
}

TEST(Interpolate, SeekFindsTheLastRecordBelowTheValue) {
    struct Record {
        uint16_t key;
        uint16_t other;
    };
    const Record records[] = {{10, 0}, {20, 0}, {30, 0}, {40, 0}};
    EXPECT_EQ(SeekArrayU16(records, 4, sizeof(Record), 0, 25), 1);
    EXPECT_EQ(SeekArrayU16(records, 4, sizeof(Record), 0, 5), 0);
    // Stopping at count - 2 keeps the following record inside the array; a single record gives 0.
    EXPECT_EQ(SeekArrayU16(records, 4, sizeof(Record), 0, 100), 2);  // at most count - 2
    EXPECT_EQ(SeekArrayU16(records, 1, sizeof(Record), 0, 100), 0);
}

}  // namespace
