// The conversion rules of the event types shown on the types that carry them: integer
// truncation and saturation, unsigned accessors, case-insensitive keys, the empty request and the
// order of the base keys.

#include <gtest/gtest.h>

#include <limits>

#include "EventTypeTestSupport.h"

namespace {

using namespace evtest;

// Pins down conversion rules with literal values on concrete types. Tests that alter a single key
// first pack a default object, because unpacking needs the other required keys present, then
// replace or delete that key and read the result through the getters. Others compare the exact
// packed text. The JsonPtr returned here owns its tree, so a node handed over to another tree must
// be released from it first.
JsonPtr parse(const char* text) { return JsonPtr(cJSON_Parse(text)); }

TEST(EventTypeRules, IntegerKeysTruncateTowardZeroAndSaturate) {
    struct Case {
        const char* json;
        int32_t expected;
    };
    // Truncation drops the fraction, so -3.9 gives -3 where rounding down would give -4. Values
    // beyond the 32-bit range stop at its limits: 1e12 becomes 2147483647.
    const Case cases[] = {
        {"3.9", 3},
        {"-3.9", -3},
        {"1e12", std::numeric_limits<int32_t>::max()},
        {"-1e12", std::numeric_limits<int32_t>::min()},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"0.5", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        WeldTriggerStart start;
        JsonPtr tree = pack(start);
        // The tree takes ownership of the new node; without release() it would be freed twice.
        cJSON_ReplaceItemInObjectCaseSensitive(tree.get(), "tag", parse(c.json).release());
        ASSERT_EQ(start.Unpackage(tree.get()), 0);
        EXPECT_EQ(start.get_tag(), c.expected);
    }
}

TEST(EventTypeRules, UnsignedAccessorsTravelAsTheSameThirtyTwoBits) {
    WeldTraceData trace;
    trace.set_messageSerial(4294967295u);
    JsonPtr tree = pack(trace);
    // 4294967295 has all 32 bits set, which reads as -1 when signed. Unpacking reverses this.
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(tree.get(), "messageSerial")->valuedouble, -1.0);

    WeldTraceData received;
    ASSERT_EQ(received.Unpackage(tree.get()), 0);
    EXPECT_EQ(received.get_messageSerial(), 4294967295u);

    // A slot's high parameter word of 0xFFFF makes the number negative.
    MemorySlotSettingsReport report;
    JsonPtr slot = pack(report);
    // -65536 is 0xFFFF0000 in 32 bits, and 4294967296 - 65536 = 4294901760 when read as unsigned.
    cJSON_ReplaceItemInObjectCaseSensitive(slot.get(), "A", cJSON_CreateNumber(-65536));
    ASSERT_EQ(report.Unpackage(slot.get()), 0);
    EXPECT_EQ(report.get_A(), 4294901760u);
}

TEST(EventTypeRules, KeysAreMatchedWithoutRegardToCaseFirstMatchWinning) {
    MemorySlotSettingsReport report;
    JsonPtr tree = pack(report);
    // The original key has to go, or it would be the first match. The two added keys are appended
    // in order, so 17 precedes 18.
    cJSON_DeleteItemFromObjectCaseSensitive(tree.get(), "SlotId");
    cJSON_AddNumberToObject(tree.get(), "SLOTID", 17);
    cJSON_AddNumberToObject(tree.get(), "slotid", 18);
    ASSERT_EQ(report.Unpackage(tree.get()), 0);
    EXPECT_EQ(report.get_SlotId(), 17u);
}

TEST(EventTypeRules, RequestTypeAcceptsAnyNode) {
    const char* nodes[] = {"{}", "null", "[]", "5", R"({"anything": [1, 2], "_id": "r1"})"};
    for (const char* text : nodes) {
        SCOPED_TRACE(text);
        RequestType request;
        EXPECT_EQ(request.Unpackage(parse(text).get()), 0);
    }
    RequestType request;
    // A null node is accepted as well, since this type has no member whose key could be missing.
    EXPECT_EQ(request.Unpackage(nullptr), 0);
    EXPECT_TRUE(request.FromJson("{}"));
    EXPECT_EQ(packedText(request), "{}");
}

TEST(EventTypeRules, AnEmptyObjectChangesNothingInATypeWithMembers) {
    // Starts from filled values so that a reset to defaults would show up as a change.
    HALInfo info = filled<HALInfo>();
    const std::string before = packedText(info);
    EXPECT_NE(info.Unpackage(parse("{}").get()), 0);
    EXPECT_EQ(packedText(info), before);
}

TEST(EventTypeRules, WholeRealsAreWrittenAsIntegersAndReadBack) {
    UnitValueDoublePair pair;
    pair.set_Unit("Volts");
    pair.set_Value(5.0);
    // JSON has a single number type, so 5.0 is written without a fraction and the reader must
    // accept a whole number for a real member.
    EXPECT_EQ(packedText(pair), R"({"Unit":"Volts","Value":5})");
    UnitValueDoublePair received;
    ASSERT_TRUE(received.FromJson(R"({"Unit":"Volts","Value":5})"));
    EXPECT_EQ(received.get_Value(), 5.0);
}

TEST(EventTypeRules, BaseKeysFollowTheMembersAtEveryDepth) {
    RtaModuleData data;
    data.setId("outer");
    // Zero counts as a set tag and is written. The inner object has only an id, so its tag is left
    // out, and OutBoundData, with neither set, shows no base keys.
    data.setSequenceTag(0);
    RtaModuleInBoundData inbound;
    inbound.setId("inner");
    data.set_InBoundData(inbound);
    data.set_Status(3);
    EXPECT_EQ(packedText(data),
              R"({"OutBoundData":{"One":0,"Two":0,"Three":0,"Four":0,"Five":0,"Six":0,"Seven":0,"Eight":0,)"
              R"("Nine":0,"PartLabel":""},"InBoundData":{"One":0,"Two":0,"Three":0,"Four":0,"PartLabel":"",)"
              R"("_id":"inner"},"Status":3,"_id":"outer","_sequence_tag":0})");
}

// A time member travels as the DateTime text in whole milliseconds.
TEST(EventTypeRules, TimeMembersTravelAsDateText) {
    TimeSyncType sync;
    // 5999999 ns is 5.999999 ms and is cut to 5, not rounded to 6, giving 1700000000 * 1000 + 5.
    sync.set_serverTimestamp(DateTime(Timespec64(1700000000, 5999999), false));
    sync.set_receivedTimeFromCloud(true);
    EXPECT_EQ(packedText(sync), R"({"serverTimestamp":"/Date(1700000000005)/","receivedTimeFromCloud":true})");

    TimeSyncType received;
    ASSERT_TRUE(received.FromJson(R"({"serverTimestamp":"/Date(1600000000123)/","receivedTimeFromCloud":false})"));
    // 1600000000123 ms splits into 1600000000 s and 123 ms, which is 123000000 ns.
    EXPECT_EQ(received.get_serverTimestamp().getTime().tv_sec, 1600000000);
    EXPECT_EQ(received.get_serverTimestamp().getTime().tv_nsec, 123000000);
}

}  // namespace
