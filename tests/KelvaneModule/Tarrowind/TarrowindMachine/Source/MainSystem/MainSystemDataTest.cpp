// The data the command server reads of the own node: dictionary records in their wire forms with
// the fallbacks for missing items, token lookups in wire pairs, and the counters the TIME, SERIAL
// and LIFE commands serve.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Functions/ByteOrder.h"
#include "MachineDatagramCodec.h"
#include "MainData/MainData.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainMode.h"
#include "MainSystem/MainStatus.h"
#include "MainSystem/MainSystem.h"
#include "MainSystem/MainSystemData.h"
#include "NodeTestRig.h"

namespace {

using namespace Kelvane::test;

// Gives the characters without the terminating zero, so an expected record that ends in a text has
// no trailing 00.
std::string text(const char* s) { return hexText(std::vector<uint8_t>(s, s + std::strlen(s))); }

TEST(MainSystemData, RecordsAndTheirFallbacks) {
    struct Case {
        const char* item;
        std::function<bool(uint8_t*, uint16_t*)> read;
        bool found;
        std::string bytes;
    };
    // Adapts a reader that reports no size to the common signature. The size is set whether or not
    // the record is found, so the fallback bytes of a missing item are compared as well.
    auto fixed = [](uint16_t size, std::function<bool(uint8_t*)> f) {
        return [size, f](uint8_t* out, uint16_t* written) {
            *written = size;
            return f(out);
        };
    };
    // As long as the part of a field record that comes before its name: the expected bytes of
    // field 0 are 24 bytes followed by the text.
    const std::string zeroFieldSet = hexText(std::vector<uint8_t>(24, 0));
    // Multi-byte values are little-endian: constant 3 is the pair 0x0103, 0x01C0. Several cases
    // ask for an index that equals a valid one in its low bits: 269 is 256 + 13, 257 is 256 + 1,
    // 65542 is 65536 + 6. A reader that cut the index to 8 or 16 bits would find a record there,
    // where the fallback is expected.
    const Case cases[] = {
        {"constant 0 (token revision)",
         fixed(4, [](uint8_t* o) { return GetMainSystemDataTableConstant(0, o); }), true, "00 01 45 00"},
        {"constant 3 (part revision)",
         fixed(4, [](uint8_t* o) { return GetMainSystemDataTableConstant(3, o); }), true, "03 01 C0 01"},
        {"constant 15", fixed(4, [](uint8_t* o) { return GetMainSystemDataTableConstant(15, o); }), false,
         "00 00 00 00"},
        {"list 13", fixed(8, [](uint8_t* o) { return GetMainSystemDataTableList(13, o); }), true,
         "11 04 0E 00 00 10 FF 10"},
        {"list 14", fixed(8, [](uint8_t* o) { return GetMainSystemDataTableList(14, o); }), false,
         "00 04 00 00 00 00 00 00"},
        {"list 269 is not list 13", fixed(8, [](uint8_t* o) { return GetMainSystemDataTableList(269, o); }),
         false, "00 04 00 00 00 00 00 00"},
        {"unit 7 (temperature)", fixed(10, [](uint8_t* o) { return GetMainSystemDataTableUnit(7, o); }), true,
         "09 02 04 01 0A 00 00 00 AA 0A"},
        {"unit 16", fixed(10, [](uint8_t* o) { return GetMainSystemDataTableUnit(16, o); }), false,
         "00 02 00 01 01 00 00 00 00 00"},
        {"layout 1 (operation)", fixed(12, [](uint8_t* o) { return GetMainSystemDataTableLayout(1, o); }),
         true, "05 05 FF 11 C0 01 40 01 01 00 01 01"},
        {"layout 3", fixed(12, [](uint8_t* o) { return GetMainSystemDataTableLayout(3, o); }), false,
         "00 05 00 11 C0 01 40 01 00 00 00 01"},
        {"layout 257 is not layout 1",
         fixed(12, [](uint8_t* o) { return GetMainSystemDataTableLayout(257, o); }), false,
         "00 05 00 11 C0 01 40 01 00 00 00 01"},
        {"rule 0", fixed(8, [](uint8_t* o) { return GetMainSystemDataTableTokenRule(0, o); }), true,
         "00 00 80 01 00 00 00 00"},
        {"rule 1", fixed(8, [](uint8_t* o) { return GetMainSystemDataTableTokenRule(1, o); }), false,
         "00 00 80 01 00 00 00 00"},
        {"entry 6 of list 13",
         [](uint8_t* o, uint16_t* s) { return GetMainSystemDataTableListEntry(13, 6, o, s); }, true,
         "06 10 00 00 00 00 00 00 41 63 74 69 " + text("Active (Run)")},
        {"entry 999 of list 13",
         [](uint8_t* o, uint16_t* s) { return GetMainSystemDataTableListEntry(13, 999, o, s); }, false,
         "00 00 00 00 00 00 00 00 00 00 00 00"},
        {"entry 65542 is not entry 6",
         [](uint8_t* o, uint16_t* s) { return GetMainSystemDataTableListEntry(13, 65542, o, s); }, false,
         "00 00 00 00 00 00 00 00 00 00 00 00"},
        {"field 0 of table 1",
         [](uint8_t* o, uint16_t* s) { return GetMainSystemDataTableField(1, 0, o, s); }, true,
         "08 05 07 00 00 00 00 00 80 01 00 00 00 00 FF 7F AA 0A 00 00 50 52 C9 54 " +
             text("Primary Temperature")},
        {"field 1 of table 1",
         [](uint8_t* o, uint16_t* s) { return GetMainSystemDataTableField(1, 1, o, s); }, false,
         zeroFieldSet},
        {"field 256 is not field 0",
         [](uint8_t* o, uint16_t* s) { return GetMainSystemDataTableField(1, 256, o, s); }, false,
         zeroFieldSet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // The 0xEE filling shows up in the comparison if a reader reports more bytes than it
        // wrote; zeros would pass for a fallback record.
        std::vector<uint8_t> out(AN_ENET_PAYLOAD_MAX, 0xEE);
        uint16_t size = 0;
        EXPECT_EQ(c.read(out.data(), &size), c.found);
        // Cutting the buffer to the reported size makes the text comparison check the size too.
        out.resize(size);
        EXPECT_EQ(hexText(out), c.bytes);
    }
    // Makes constant 15 in the cases above the first index past the end.
    EXPECT_EQ(GetMainSystemDataTableConstantCount(), 15);
}

TEST(MainSystemData, ATokensValueAmongWirePairs) {
    // {0x0101: 5}, {0x0102: 7}, {0x0101: 9}
    const auto pairs = *bytesFromHex("01 01 05 00 02 01 07 00 01 01 09 00");
    struct Case {
        const char* what;
        const uint8_t* pairs;
        uint16_t count;
        uint16_t token;
        uint16_t value;
    };
    // The fallback passed below is 42, a value no pair holds, so a fallback can't be mistaken for
    // a hit. Token 0x0101 occurs twice, with 5 and with 9, and the first one has to win. With a
    // count of 1 the pair of 0x0102 is in memory but out of range, so the fallback is due.
    const Case cases[] = {
        {"the first pair with the token", pairs.data(), 3, 0x0101, 5},
        {"a later token", pairs.data(), 3, 0x0102, 7},
        {"a token no pair carries", pairs.data(), 3, 0x0103, 42},
        {"pairs beyond the count are not read", pairs.data(), 1, 0x0102, 42},
        {"no pairs", pairs.data(), 0, 0x0101, 42},
        {"a null list", nullptr, 3, 0x0101, 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GetMainSystemDataNetworkValueU16(c.pairs, c.count, c.token, 42), c.value);
    }
}

TEST(MainSystemData, NoInformationNoSerialNothingStored) {
    uint16_t symbol = 0;
    EXPECT_FALSE(GetMainSystemDataInformation(0, &symbol));
    EXPECT_EQ(symbol, ADS_INFO_NONE);
    // The output pointer may be null; the result is still false.
    EXPECT_FALSE(GetMainSystemDataInformation(3, nullptr));
    EXPECT_EQ(SetMainSystemDataInformation(0, "Line 4"), AD_SYS_ERROR_STORAGE);
    // Filled with a visible character, so that the terminator the call writes can be told from
    // memory that was zero before.
    char serial[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(GetMainSystemDataSerial(serial, sizeof serial), 0);
    EXPECT_EQ(serial[0], '\0') << "an empty text, terminated";
    serial[0] = 'x';
    EXPECT_EQ(GetMainSystemDataSerial(serial, 0), 0);
    EXPECT_EQ(serial[0], 'x') << "no room: nothing written";
}

// The counters as the command server serves them to a service tool (node 4).
class MainSystemDataServed : public ::testing::Test {
  protected:
    // The clock is set before the node joins, so the time it serves later starts from a known
    // second. The tests begin once the node is ready and has seen five nodes on link 1; a join
    // that takes too long fails the set-up.
    void SetUp() override {
        rig.clock.setSystemTime1us(1614834390LL * 1000000);  // 2021-03-04 05:06:30 UTC
        ASSERT_TRUE(SetMainNetworkLink(1, AN_ROUTE_CLIENT_LOOP, 0, nullptr, 0));
        ASSERT_TRUE(rig.run(5000, [] {
            return GetMainModeIndex() == MAIN_MODE_READY && MainNetworkData[1].SystemNodeCount >= 5;
        }));
    }

    // The answer's payload to a command from node 4, or nothing.
    std::optional<std::vector<uint8_t>> ask(uint8_t command, const std::string& payloadHex = "") {
        // Tags run from 1 to 63 and then start again at 1 (63 % 63 + 1), so 0 is not used and the
        // bit 0x40, which marks a response, stays clear.
        tag = static_cast<uint8_t>(tag % 63 + 1);
        std::vector<uint8_t> frame = {tag, 4, 1, command};
        const auto payload = bytesFromHex(payloadHex);
        frame.insert(frame.end(), payload->begin(), payload->end());
        // Taken before the command is sent, so that the search below starts behind all earlier
        // frames.
        const size_t from = rig.machine().systemFrames().size();
        rig.machine().sendSystemFrame(frame);
        rig.run(5);
        for (size_t i = from; i < rig.machine().systemFrames().size(); i++) {
            const auto& answer = rig.machine().systemFrames()[i];
            // An answer carries the tag with 0x40 set and has source and destination swapped. The
            // command must match as well: an error response has 0 there, so a refused command
            // counts as no answer here.
            if (answer[0] == (tag | 0x40) && answer[1] == 1 && answer[2] == 4 && answer[3] == command) {
                return std::vector<uint8_t>(answer.begin() + 4, answer.end());
            }
        }
        return std::nullopt;
    }

    NodeRig rig{true, machineWithServiceTool()};
    uint8_t tag = 0;
};

TEST_F(MainSystemDataServed, TimeSerialAndLifeCounters) {
    const auto time = ask(5);
    ASSERT_TRUE(time.has_value());
    ASSERT_EQ(time->size(), AD_SYS_TIME_COUNTER_SIZE);
    const uint32_t up = GetU32Le(time->data());
    EXPECT_GT(up, 0u);
    // The counter goes on after the answer was built, so the answer may lag by up to 100 but never
    // lead. The next check adds the 100 to the answer instead of subtracting it from the counter,
    // which could wrap below zero soon after the start.
    EXPECT_LE(up, MainStatusData.UpCounter1ms);
    EXPECT_GE(GetU32Le(time->data()) + 100, MainStatusData.UpCounter1ms) << "the up-time of the answer";
    const uint32_t minutes = GetU32Le(time->data() + 4);
    // Minutes since 2000-01-01: (1614834390 - 946684800) / 60 = 11135826, with 30 seconds left
    // over. One minute more is allowed for the time that passes during the join. The 16-bit value
    // behind it counts the milliseconds within the minute, so it stays below 60000.
    EXPECT_GE(minutes, 11135826u);
    EXPECT_LE(minutes, 11135826u + 1);
    EXPECT_LT(GetU16Le(time->data() + 8), 60000);

    const auto serial = ask(4);
    ASSERT_TRUE(serial.has_value());
    EXPECT_TRUE(serial->empty()) << "the platform has no serial text";

    // The tables are set directly to give known numbers. The payload 01 asks for the value since
    // the last reset, which is the counter less its delta: 500 - 120 = 380. Without a payload the
    // full 500 is served.
    MainDataLifeCounterTable[AD_LIFE_RUN_TIME] = 500;
    MainDataLifeDeltaTable[AD_LIFE_RUN_TIME] = 120;
    const auto total = ask(6);
    const auto sinceReset = ask(6, "01");
    ASSERT_TRUE(total.has_value() && sinceReset.has_value());
    // Five counters of four bytes each, so counter n starts at byte 4 * n.
    ASSERT_EQ(total->size(), 20u);
    ASSERT_EQ(sinceReset->size(), 20u);
    EXPECT_EQ(GetU32Le(total->data() + 4 * AD_LIFE_RUN_TIME), 500u);
    EXPECT_EQ(GetU32Le(sinceReset->data() + 4 * AD_LIFE_RUN_TIME), 380u);
    EXPECT_EQ(GetMainSystemDataLifeCounter(AD_LIFE_USED, false), 0u) << "no counter beyond the used ones";
}

}  // namespace
