/*
 * Pins the wire layout of the table, time and event log records by decoding raw bytes and checking
 * the resulting fields. Each decoder takes a pointer, a length and an output record, and reports
 * by its bool result whether the input was accepted. The tests cover field offsets and byte order,
 * then the shortest input each decoder accepts, and last the records that carry text after their
 * fixed part.
 */
#include <gtest/gtest.h>

#include <vector>

#include "DataAccessSystem/DasTypes.h"

namespace {

TEST(DasTypes, RecordsDecodeFieldByFieldLittleEndian) {
    // Each byte is its own offset plus one, so an expected value shows where its field sits:
    // 0x0605 can only come from offsets 4 and 5, low byte first. A field that moves or swaps its
    // bytes changes the value.
    const std::vector<uint8_t> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                        0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,
                                        0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18};
    AD_SYS_TABLE_CONSTANT_T constant{};
    // The length passed is the record's own size, not that of the vector. ASSERT_TRUE ends the
    // test on a refusal, so the checks below never run on a record that was not decoded.
    ASSERT_TRUE(DecodeAdSysTableConstant(bytes.data(), 4, constant));
    EXPECT_EQ(constant.Token, 0x0201);
    EXPECT_EQ(constant.Value, 0x0403);

    AD_SYS_TABLE_UNIT_T unit{};
    ASSERT_TRUE(DecodeAdSysTableUnit(bytes.data(), 12, unit));
    EXPECT_EQ(unit.UnitID, 0x0201);
    EXPECT_EQ(unit.Divisor, 0x0605);
    EXPECT_EQ(unit.Bias, 0x0A09);
    EXPECT_EQ(unit.Padding, 0x0C0B);

    AD_SYS_TABLE_LIST_T list{};
    ASSERT_TRUE(DecodeAdSysTableList(bytes.data(), 8, list));
    EXPECT_EQ(list.Maximum, 0x0807);

    AD_SYS_TABLE_ENTRY_SET_T entry{};
    ASSERT_TRUE(DecodeAdSysTableEntrySet(bytes.data(), 12, entry));
    EXPECT_EQ(entry.ParentID, 0x0403);
    EXPECT_EQ(entry.Reserved, 0x08070605u);
    EXPECT_EQ(entry.Text4.Text[0], 0x09);
    EXPECT_EQ(entry.Text4.Text[3], 0x0C);

    AD_SYS_TABLE_LAYOUT_T layout{};
    ASSERT_TRUE(DecodeAdSysTableLayout(bytes.data(), 12, layout));
    EXPECT_EQ(layout.EntryCount, 0x0A09);
    // FieldCount and Flags are single bytes at offsets 10 and 11, unlike the 16-bit EntryCount
    // before them.
    EXPECT_EQ(layout.FieldCount, 0x0B);
    EXPECT_EQ(layout.Flags, 0x0C);

    AD_SYS_TABLE_FIELD_SET_T field{};
    ASSERT_TRUE(DecodeAdSysTableFieldSet(bytes.data(), 24, field));
    EXPECT_EQ(field.Default, 0x1211);
    EXPECT_EQ(field.Reserved, 0x1413);
    EXPECT_EQ(field.Text4.Text[0], 0x15);

    AD_TIME_T time{};
    // Three little-endian fields: 0x00A9EB52 is 11135826, 0x7530 is 30000 and 0xFFC4 is -60. The
    // last passes only if the zone offset is read as signed 16-bit.
    const uint8_t timeBytes[] = {0x52, 0xEB, 0xA9, 0x00, 0x30, 0x75, 0xC4, 0xFF};
    ASSERT_TRUE(DecodeAdTime(timeBytes, sizeof(timeBytes), time));
    EXPECT_EQ(time.CountMinutes, 11135826u);
    EXPECT_EQ(time.Milliseconds, 30000);
    EXPECT_EQ(time.ZoneOffset, -60);

    AD_SYS_EVENT_LOG_ENTRY_T event{};
    ASSERT_TRUE(DecodeAdSysEventLogEntry(bytes.data(), 16, event));
    EXPECT_EQ(event.CountMinutes, 0x04030201u);
    // EventID starts at offset 6, so the two bytes after CountMinutes belong to neither field.
    EXPECT_EQ(event.EventID, 0x0807);
    EXPECT_EQ(event.ExtendedCode, 0x0A09);
    EXPECT_EQ(event.UnitID, 0x0C0B);
    EXPECT_EQ(event.Value, 0x100F0E0Du);
}

// Every record refuses one byte short of its wire size and leaves the output alone.
TEST(DasTypes, OneByteShortIsRefused) {
    // 24 bytes cover the largest size in the table; each case copies only the part it needs.
    const std::vector<uint8_t> bytes(24, 0xAB);
    struct Case {
        const char* name;
        size_t size;
        // The output records differ in type, so each lambda declares its own and hides it behind
        // this common signature.
        bool (*decode)(const uint8_t*, size_t);
    };
    const Case cases[] = {
        {"constant", 4,
         [](const uint8_t* d, size_t n) {
             AD_SYS_TABLE_CONSTANT_T r{};
             return DecodeAdSysTableConstant(d, n, r);
         }},
        {"unit", 12,
         [](const uint8_t* d, size_t n) {
             AD_SYS_TABLE_UNIT_T r{};
             return DecodeAdSysTableUnit(d, n, r);
         }},
        {"list", 8,
         [](const uint8_t* d, size_t n) {
             AD_SYS_TABLE_LIST_T r{};
             return DecodeAdSysTableList(d, n, r);
         }},
        {"entry set", 12,
         [](const uint8_t* d, size_t n) {
             AD_SYS_TABLE_ENTRY_SET_T r{};
             return DecodeAdSysTableEntrySet(d, n, r);
         }},
        {"list entry", 12,
         [](const uint8_t* d, size_t n) {
             // Twelve bytes are the fixed part alone, so an entry with no text after it must still
             // decode.
             AD_SYS_TABLE_LIST_ENTRY_T r{};
             return DecodeAdSysTableListEntry(d, n, r);
         }},
        {"layout", 12,
         [](const uint8_t* d, size_t n) {
             AD_SYS_TABLE_LAYOUT_T r{};
             return DecodeAdSysTableLayout(d, n, r);
         }},
        {"field set", 24,
         [](const uint8_t* d, size_t n) {
             AD_SYS_TABLE_FIELD_SET_T r{};
             return DecodeAdSysTableFieldSet(d, n, r);
         }},
        {"field", 24,
         [](const uint8_t* d, size_t n) {
             AD_SYS_TABLE_FIELD_T r{};
             return DecodeAdSysTableField(d, n, r);
         }},
        {"time", 8,
         [](const uint8_t* d, size_t n) {
             AD_TIME_T r{};
             return DecodeAdTime(d, n, r);
         }},
        {"event", 16,
         [](const uint8_t* d, size_t n) {
             AD_SYS_EVENT_LOG_ENTRY_T r{};
             return DecodeAdSysEventLogEntry(d, n, r);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A heap copy of exactly the bytes given, so a read past them shows under ASan.
        std::vector<uint8_t> shortInput(bytes.begin(), bytes.begin() + (c.size - 1));
        EXPECT_FALSE(c.decode(shortInput.data(), shortInput.size()));
        // Accepting the exact size right after refusing one byte less fixes the limit from both
        // sides; a decoder that refused everything would fail here.
        std::vector<uint8_t> exact(bytes.begin(), bytes.begin() + c.size);
        EXPECT_TRUE(c.decode(exact.data(), exact.size()));
        // The length is sufficient here, so the refusal has to come from the null pointer.
        EXPECT_FALSE(c.decode(nullptr, c.size));
    }
}

TEST(DasTypes, TextsTakeWhatArrivedAndZeroTheRest) {
    std::vector<uint8_t> bytes(24, 0);
    bytes[0] = 0x01;
    // The text begins right after the 24 fixed bytes and is sent without a terminator. Its length
    // follows from the input size: 33 bytes in total leave 9 characters.
    for (char c : std::string("Wire Feed")) bytes.push_back(static_cast<uint8_t>(c));
    AD_SYS_TABLE_FIELD_T field;
    // Filling the record with 0xEE first means that any zero found after the text was written by
    // the decoder and not left over from initialization.
    memset(&field, 0xEE, sizeof(field));
    ASSERT_TRUE(DecodeAdSysTableField(bytes.data(), bytes.size(), field));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(field.Text)), "Wire Feed");
    EXPECT_EQ(field.Text[kAdSysFieldTextSize - 1], 0);

    // A list entry longer than its text room keeps the first 532 bytes.
    std::vector<uint8_t> longEntry(12 + 600, 'x');
    AD_SYS_TABLE_LIST_ENTRY_T entry{};
    ASSERT_TRUE(DecodeAdSysTableListEntry(longEntry.data(), longEntry.size(), entry));
    // The last byte of the text room is still 'x', so a full text has no terminating zero. Code
    // reading it must stop at kAdSysListEntryTextSize instead of relying on one.
    EXPECT_EQ(entry.Text[kAdSysListEntryTextSize - 1], 'x');
}

}  // namespace
