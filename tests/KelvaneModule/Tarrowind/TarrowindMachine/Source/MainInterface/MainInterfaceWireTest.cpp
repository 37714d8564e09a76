// The bytes of the display and interface traffic: Display16, Get Display, element answer sizes
// and the Interface16 events the node writes.
#include <gtest/gtest.h>

#include <vector>

#include "MainInterface/MainInterfaceWire.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each byte holds its own offset, so a field's value shows where it was read: FormatID 0x0302
// comes from offsets 2 and 3, low byte first. Offsets above 255 would wrap.
Bytes display(size_t size) {
    Bytes bytes(size, 0);
    for (size_t i = 0; i < size; i++) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    return bytes;
}

// The fixed part is 64 bytes and each further 4 bytes make one field. At 67 bytes the incomplete
// field is dropped, at 68 there is one, and 80 extra bytes would make 20 but are cut to 14.
TEST(MainInterfaceWire, Display16SetAndFields) {
    struct Case {
        size_t size;
        bool parsed;
        uint16_t fields;
    };
    for (const Case& c : {Case{63, false, 0}, Case{64, true, 0}, Case{67, true, 0}, Case{68, true, 1},
                          Case{64 + 56, true, 14}, Case{64 + 80, true, 14}}) {
        SCOPED_TRACE(c.size);
        const Bytes bytes = display(c.size);
        AD_SYS_DISPLAY16_BASIC_T d;
        // Starting at 99 shows that the parser writes the count itself, also when it is 0.
        uint16_t fields = 99;
        ASSERT_EQ(ParseMainDisplay16(bytes.data(), static_cast<uint16_t>(bytes.size()), &d, &fields),
                  c.parsed);
        if (!c.parsed) {
            continue;
        }
        EXPECT_EQ(fields, c.fields);
        EXPECT_EQ(d.Node, 0);
        EXPECT_EQ(d.ChangeCounter, 1);
        EXPECT_EQ(d.FormatID, 0x0302);
        EXPECT_EQ(d.Status1Flags, 0x0504);
        EXPECT_EQ(d.Status4Flags, 0x2726);
        EXPECT_EQ(d.Left.Field.Token, 0x2928);
        EXPECT_EQ(d.Left.Unit, 0x2D2C);
        EXPECT_EQ(Bytes(d.Left.Text4, d.Left.Text4 + 4), (Bytes{0x30, 0x31, 0x32, 0x33}));
        EXPECT_EQ(d.Right.Field.Value, 0x3736);
        EXPECT_EQ(Bytes(d.Right.Text4, d.Right.Text4 + 4), (Bytes{0x3C, 0x3D, 0x3E, 0x3F}));
        if (c.fields != 0) {
            EXPECT_EQ(d.Field[0].Token, 0x4140);
            // The last field's value lies in the last two bytes read. With 14 fields these are
            // offsets 118 and 119, giving 0x7776.
            EXPECT_EQ(d.Field[c.fields - 1].Value,
                      static_cast<uint16_t>((64 + 4 * c.fields - 1) << 8 | (64 + 4 * c.fields - 2)));
        }
    }
}

// Six bytes are the minimum. The text ID needs both bytes 6 and 7, so a 7-byte request is accepted
// with text ID 0 and its odd byte is ignored.
TEST(MainInterfaceWire, GetDisplayRequests) {
    struct Case {
        Bytes bytes;
        bool parsed;
        uint16_t textId;
    };
    for (const Case& c : {Case{{0, 9, 0x43, 0x1B, 20}, false, 0}, Case{{0, 9, 0x43, 0x1B, 20, 2}, true, 0},
                          Case{{0, 9, 0x43, 0x1B, 20, 2, 7}, true, 0},
                          Case{{0, 9, 0x44, 0x1B, 20, 0, 0x34, 0x12}, true, 0x1234}}) {
        // The cases have no names, but their sizes 5 to 8 differ and so identify them.
        SCOPED_TRACE(c.bytes.size());
        AD_SYS_GET_DISPLAY_T request;
        ASSERT_EQ(ParseMainGetDisplay(c.bytes.data(), static_cast<uint16_t>(c.bytes.size()), &request),
                  c.parsed);
        if (c.parsed) {
            EXPECT_EQ(request.ChangeCounter, 9);
            EXPECT_EQ(request.FormatID, c.bytes[2] | (c.bytes[3] << 8));
            EXPECT_EQ(request.ColumnCount, 20);
            EXPECT_EQ(request.RowCount, c.bytes[5]);
            EXPECT_EQ(request.TextID, c.textId);
        }
    }
}

// The size taken depends on the command as well as the format. Three 4-byte pairs of 7041 give 8 +
// 12 = 20 for command 30, but the same bytes for command 31 give only the 8 common bytes, as does
// an unknown format. Below 8 bytes nothing is taken.
TEST(MainInterfaceWire, ElementAnswersAreCutByFormat) {
    struct Case {
        const char* name;
        uint8_t command;
        uint16_t format;
        size_t size;
        uint16_t taken;
    };
    const Case cases[] = {
        {"7041 with 3 pairs", 30, 7041, 20, 20},     {"7045 beyond 134 pairs", 30, 7045, 544, 8 + 536},
        {"7046 life pairs", 30, 7046, 544, 8 + 536}, {"7046 beyond 67 pairs", 30, 7046, 8 + 8 * 67, 8 + 536},
        {"another format", 30, 7050, 40, 8},         {"Set Element", 31, 7041, 20, 8},
        {"below the common part", 30, 7041, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes(c.size, 0);
        if (c.size >= 2) {
            bytes[0] = static_cast<uint8_t>(c.format);
            bytes[1] = static_cast<uint8_t>(c.format >> 8);
        }
        EXPECT_EQ(GetMainElementResponseSize(c.command, bytes.data(), static_cast<uint16_t>(bytes.size())),
                  c.taken);
    }
}

TEST(MainInterfaceWire, InterfaceEvents) {
    uint8_t out[544];
    // The writer returns the size and runs before the Bytes constructor copies from out, so both
    // may stand in one expression.
    EXPECT_EQ(Bytes(out, out + PutMainInterfaceButtonEvent(out, 0x2A, 5637, 7296, nullptr, 0)),
              (Bytes{0x00, 0x2A, 0x05, 0x16, 0x80, 0x1C}));
    const AD_SYS_FIELD16_T pairs[] = {{0x0102, 0x0304}};
    // With pairs, two zero bytes follow the first 6, so the pairs start at offset 8 and one pair
    // makes 12 bytes. Without pairs the event ends after 6.
    EXPECT_EQ(Bytes(out, out + PutMainInterfaceButtonEvent(out, 1, 5635, 7298, pairs, 1)),
              (Bytes{0x00, 0x01, 0x03, 0x16, 0x82, 0x1C, 0x00, 0x00, 0x02, 0x01, 0x04, 0x03}));
    // The value event is a fixed 12 bytes: after the counter come five 16-bit values in argument
    // order, low byte first, so 0x044C becomes 4C 04.
    EXPECT_EQ(Bytes(out, out + PutMainInterfaceValueEvent(out, 2, 5633, 0x044C, 512, 10, 0xFFFF)),
              (Bytes{0x00, 0x02, 0x01, 0x16, 0x4C, 0x04, 0x00, 0x02, 0x0A, 0x00, 0xFF, 0xFF}));
}

}  // namespace
