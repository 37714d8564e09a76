/*
 * Checks how a record for the store is written, read back and summed up in a debug line. Writing
 * starts from a proxy unpackaged from JSON text and is compared as one exact string, so member
 * order counts as much as the values. Reading goes from raw bytes and a length to either a channel
 * and payload or an error code. The debug summaries take the finished record text itself, with no
 * decode step before them in these tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "StoredRecord.h"

namespace {

using namespace Kelvane::repository;
using Kelvane::MessageProxyType;

// Parses the text and lets the proxy unpackage the tree. The tree is freed before the proxy is
// returned, so callers use the proxy with the tree gone.
MessageProxyType proxyOf(const std::string& json) {
    MessageProxyType proxy;
    cJSON* tree = cJSON_Parse(json.c_str());
    EXPECT_EQ(proxy.Unpackage(tree), 0) << json;
    cJSON_Delete(tree);
    return proxy;
}

// An existing messageSerial keeps its position and takes the given number, even where it held the
// text "x". Without that member none is added: serial 7 doesn't show up in the second record. In
// each case _id moves behind the payload's own members, and _sequence_tag follows it.
TEST(StoredRecordTest, RecordNumbersTheSerialInPlaceAndPutsBookkeepingLast) {
    struct Case {
        const char* name;
        const char* payload;
        uint32_t serial;
        const char* record;
    } cases[] = {
        {"serial replaced in place", R"({"_id":"u1","tag":3,"messageSerial":0,"when":"/Date(5)/"})", 41,
         R"({"channel":"weld_trigger_start","data":{"tag":3,"messageSerial":41,"when":"/Date(5)/","_id":"u1"}})"},
        {"no serial member", R"({"a":[1,2],"_sequence_tag":4,"_id":"u2"})", 7,
         R"({"channel":"weld_trigger_start","data":{"a":[1,2],"_id":"u2","_sequence_tag":4}})"},
        {"serial beyond 31 bits", R"({"messageSerial":"x","_id":"u3"})", 4294967295u,
         R"({"channel":"weld_trigger_start","data":{"messageSerial":4294967295,"_id":"u3"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageProxyType proxy = proxyOf(c.payload);
        EXPECT_EQ(buildStoredRecord("weld_trigger_start", proxy, c.serial), c.record);
    }
}

// Key case and a trailing newline don't matter, but other bytes behind the closing brace do. The
// error tells a missing member from one of the wrong type, for the channel and for the data alike.
TEST(StoredRecordTest, DecodeChecksEveryField) {
    struct Case {
        const char* name;
        std::string bytes;
        RecordError error;
    } cases[] = {
        {"good", R"({"channel":"error_log","data":{"k":1,"_id":"abc"}})", RecordError::None},
        {"keys in any case", R"({"Channel":"error_log","DATA":{"k":1,"_id":"abc"}})", RecordError::None},
        {"trailing blank", "{\"channel\":\"error_log\",\"data\":{\"k\":1,\"_id\":\"abc\"}}\n",
         RecordError::None},
        {"empty", "", RecordError::NotJson},
        {"cut short", R"({"channel":"error_log","data":{"k":1)", RecordError::NotJson},
        {"trailing bytes", R"({"channel":"error_log","data":{}}xyz)", RecordError::NotJson},
        {"no channel", R"({"data":{}})", RecordError::ChannelMissing},
        {"channel not text", R"({"channel":5,"data":{}})", RecordError::ChannelNotString},
        {"no data", R"({"channel":"error_log"})", RecordError::DataMissing},
        {"data a string", R"({"channel":"error_log","data":"text"})", RecordError::DataNotObject},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedRecord decoded = decodeStoredRecord(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(decoded.error, c.error);
        // The good cases share one channel and one _id, so fixed values serve for them.
        if (c.error == RecordError::None) {
            EXPECT_EQ(decoded.channel, "error_log");
            ASSERT_NE(decoded.payload, nullptr);
            EXPECT_EQ(decoded.payload->getId(), "abc");
        } else {
            // A failed decode hands out no payload, even where the JSON itself parsed, and its
            // error has a log text.
            EXPECT_EQ(decoded.payload, nullptr);
            EXPECT_NE(std::string(recordErrorLogFormat(c.error)), "");
        }
    }
}

TEST(StoredRecordTest, DecodeReadsOnlyTheRecordsBytes) {
    // A record in the ring file is followed by whatever the slot held before.
    std::string area = R"({"channel":"network_info","data":{"_id":"n"}}{"garbage")";
    // The length ends right before the second brace group. Unlike the "trailing bytes" case above,
    // the leftover lies outside the given length, so it must not turn the record into NotJson.
    const size_t length = area.find("{\"garbage");
    DecodedRecord decoded = decodeStoredRecord(area.data(), length);
    EXPECT_EQ(decoded.error, RecordError::None);
    EXPECT_EQ(decoded.channel, "network_info");
}

// The summary is kind, tag or sequence, milliseconds from within /Date(...)/, then the serial. Its
// field order is fixed whatever the order in the record: the end record has its time before its
// tag and still gives 3,1700000001000,44.
TEST(StoredRecordTest, DebugSummariesOfWeldRecords) {
    const std::string start =
        R"({"channel":"weld_trigger_start","data":{"tag":3,"timestamp":"/Date(1700000000123)/",)"
        R"("messageSerial":42,"_id":"a","_sequence_tag":7}})";
    // This record has a nested data object and a _sequence_tag of 0, and neither may be taken for
    // the sequence, 17.
    const std::string trace =
        R"({"channel":"weld_trace_data","data":{"sequence":17,"timestamp":"/Date(1700000000223)/",)"
        R"("data":{"amps":1},"messageSerial":43,"_id":"b","_sequence_tag":0}})";
    const std::string end =
        R"({"channel":"weld_trigger_end","data":{"timestamp":"/Date(1700000001000)/","tag":3,)"
        R"("metrics":{},"messageSerial":44,"_id":"c","_sequence_tag":9}})";
    // With no time and no serial the commas stay, giving "push,_END_,5,,", so later fields don't
    // shift.
    const std::string noSerial = R"({"channel":"weld_trigger_end","data":{"tag":5}})";
    const std::string other = R"({"channel":"error_log","data":{"text":"x"}})";
    struct Case {
        const char* name;
        std::string record;
        const char* push;
        const char* pop;
    } cases[] = {
        {"start", start, "push,START,3,1700000000123,42", "POP,START,3,1700000000123,42"},
        {"trace takes the sequence, not the tag", trace, "push,trace,17,1700000000223,43",
         "POP,trace,17,1700000000223,43"},
        {"end, tag after the time", end, "push,_END_,3,1700000001000,44", "POP,_END_,3,1700000001000,44"},
        {"missing members leave empty fields", noSerial, "push,_END_,5,,", "POP,_END_,5,,"},
        {"another channel", other, "push,?", "pop,?"},
        {"empty", "", "push,?", "pop,?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatPushDebugString(c.record), c.push);
        EXPECT_EQ(FormatPopDebugString(c.record), c.pop);
    }
}

}  // namespace
