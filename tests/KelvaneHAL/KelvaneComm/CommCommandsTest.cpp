/*
 * Pins the byte layout of the command payloads in both directions and the command names shown on
 * console lines. Expected bytes are written out by hand, so a change in field order, width or byte
 * order fails here rather than on the wire.
 */
#include "CommCommands.h"

#include <gtest/gtest.h>

#include <vector>

#include "KelvaneNetMaster.h"

namespace {

template <size_t N>
std::vector<uint8_t> v(const std::array<uint8_t, N>& bytes) {
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST(CommCommands, PayloadsAreLittleEndianFieldByField) {
    timestampStruct rtc;
    rtc.year = 25;
    rtc.month = 3;
    rtc.day = 7;
    rtc.hour = 14;
    rtc.minute = 5;
    rtc.second = 9;
    AdminAccessStruct admin;
    admin.ExpirationTimeStamp = rtc;
    // Its two bytes differ, so the expected 0x34, 0x12 shows the order in which they are written.
    admin.ExpirationTimeStamp.millisecond = 0x1234;
    admin.consoleEnable = 1;
    admin.shellEnable = 0;
    QuorvantineSettingsStruct settings{1, 2, 3, 4, 5, 6, 7, 8, 9};

    // 70000 is 0x00011170, which gives 70 11 01 00 with the low byte first, after one byte for the
    // destination.
    EXPECT_EQ(v(fileTransferStartPayload(Dest_MainCarrierProgram_Hex, 70000)),
              (std::vector<uint8_t>{0x00, 0x70, 0x11, 0x01, 0x00}));
    // The millisecond was not set on this clock, so the two zeros at the end are its default.
    EXPECT_EQ(v(toBytes(rtc)), (std::vector<uint8_t>{0x19, 0x03, 0x07, 0x0E, 0x05, 0x09, 0x00, 0x00}));
    EXPECT_EQ(v(toBytes(admin)), (std::vector<uint8_t>{0x19, 0x03, 0x07, 0x0E, 0x05, 0x09, 0x34, 0x12, 0x01, 0x00}));
    EXPECT_EQ(v(toBytes(settings)), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(v(toBytes(HB_Payload)), (std::vector<uint8_t>{8, 0, 0, 0, 0, 0}));
}

TEST(CommCommands, ReadsPayloadsBackAndShortClocksLeaveZeros) {
    // The first two bytes form one field, low byte first: 07 01 reads as 0x0107.
    const uint8_t heartbeat[6] = {0x07, 0x01, 0x02, 0x00, 0xFF, 0xFF};
    const auto hb = heartbeatFromBytes(heartbeat);
    EXPECT_EQ(hb.HB_HAL_Version, 0x0107);
    EXPECT_EQ(hb.HB_CommType, 2);
    EXPECT_EQ(hb.HB_Other, 0xFFFF);

    const uint8_t clock[8] = {0x19, 0x03, 0x07, 0x0E, 0x05, 0x09, 0xE7, 0x03};
    const auto full = timestampFromBytes(clock, 8);
    EXPECT_EQ(full.year, 25);
    EXPECT_EQ(full.second, 9);
    EXPECT_EQ(full.millisecond, 999);
    // Two bytes cover the year and the month. The fields after them stay 0 although the array
    // holds more data.
    const auto shortClock = timestampFromBytes(clock, 2);
    EXPECT_EQ(shortClock.month, 3);
    EXPECT_EQ(shortClock.day, 0);
    EXPECT_EQ(shortClock.millisecond, 0);
}

TEST(CommCommands, CommandStringsForConsoleLines) {
    struct Case {
        uint32_t command;
        unsigned total;
        unsigned remaining;
        const char* expected;
    };
    // The two counts matter for the file packet alone; commands without a console text give an
    // empty string.
    const std::vector<Case> cases = {
        {23, 0, 0, "OperatorUp"},
        {24, 0, 0, "OperatorDown"},
        {50, 0, 0, "GetBoardRevision"},
        {9, 0, 0, ""},
        {45, 0, 0, ""},
        {3, 0, 0, ""},
        {4, 2500, 1476, "FileTransferPacket. 1476 remaining of 2500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(KelvaneNetMaster::GetCommandString(static_cast<CommCommands_t>(c.command), c.total, c.remaining),
                  c.expected);
    }
}

}  // namespace
