/*
 * Checks the four table-driven CRCs against known check values, their first table entries, empty
 * input and input fed in pieces.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Functions/CrcTable.h"

namespace {

const char kCheck[] = "123456789";

TEST(CrcTable, CheckValuesOfTheNineDigits) {
    // The length 9 leaves out the terminating zero of kCheck.
    EXPECT_EQ(GetCrc16Buffer(0xFFFF, kCheck, 9), 0x29B1);
    EXPECT_EQ(GetCrc32Buffer(0xFFFFFFFFu, kCheck, 9), 0x340BC6D9u);  // no final XOR
    EXPECT_EQ(GetCrc8Buffer(0, kCheck, 9), 0xA1);
    EXPECT_EQ(GetCrc7Buffer(0, kCheck, 9), 0x75);
}

TEST(CrcTable, TablesHaveTheirKnownFirstEntries) {
    EXPECT_EQ(Crc16DataTable[1], 0x1021);
    EXPECT_EQ(Crc32DataTable[1], 0x77073096u);
    EXPECT_EQ(Crc8DataTable[1], 0x5E);
    EXPECT_EQ(Crc7DataTable[1], 0x09);
}

TEST(CrcTable, EmptyInputReturnsTheStartValueAndPiecesChain) {
    EXPECT_EQ(GetCrc16Buffer(0x1234, nullptr, 0), 0x1234);
    EXPECT_EQ(GetCrc32Buffer(0xCAFEu, nullptr, 0), 0xCAFEu);
    // The CRC of "1234" is the start value for "56789", which works only because no final XOR is
    // applied between the pieces.
    EXPECT_EQ(GetCrc16Buffer(GetCrc16Buffer(0xFFFF, kCheck, 4), kCheck + 4, 5), 0x29B1);
    // Past the watchdog length the result is the same as over pieces.
    std::vector<uint8_t> big(5000, 0xA5);
    EXPECT_EQ(GetCrc32Buffer(0xFFFFFFFFu, big.data(), 5000),
              GetCrc32Buffer(GetCrc32Buffer(0xFFFFFFFFu, big.data(), 100), big.data() + 100, 4900));
}

}  // namespace
