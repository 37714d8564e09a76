// The batch file's text read envelope by envelope: what is kept for the post and what is skipped
// as damage, for the damage a cut or a medium leaves.

#include <gtest/gtest.h>

#include <string>

#include "BatchFile.h"

namespace KelvaneVIRN::test {
namespace {

// An envelope as the web client writes it (cJSON's formatted printer), with `body` as its "Body".
std::string envelope(unsigned serial,
                     const std::string& body = "{\n\t\t\"HeartBeatBody_v1\":\t{\n\t\t}\n\t}") {
    return "{\n\t\"Time\":\t\"2026-03-01T10:00:00.000\",\n\t\"MessageSerial\":\t" + std::to_string(serial) +
           ",\n\t\"DeviceSerial\":\t\"SN-1\",\n\t\"Body\":\t" + body + "\n}";
}

std::string zeroed(std::string text, const std::string& part) {
    const size_t at = text.find(part);
    text.replace(at, part.size(), std::string(part.size(), '\0'));
    return text;
}

TEST(BatchTextTest, DamageCostsOnlyTheBytesItCovers) {
    const std::string e1 = envelope(1) + ",";
    const std::string e2 = envelope(2) + ",";
    const std::string e3 = envelope(3) + ",";
    // Formatted trace rows: inner objects, each with a "Time" and followed by ',', as a damaged
    // envelope's remains may hold them.
    const std::string rows =
        envelope(2,
                 "{\n\t\t\"TraceDataBody_v1\":\t{\n\t\t\t\"Rows\":\t[{\n\t\t\t\t\t\"Time\":\t\"x\","
                 "\n\t\t\t\t\t\"A\":\t1\n\t\t\t\t}, "
                 "{\n\t\t\t\t\t\"Time\":\t\"y\",\n\t\t\t\t\t\"A\":\t2\n\t\t\t\t}]\n\t\t}\n\t}");
    const std::string zeros(512, '\0');
    struct Case {
        const char* name;
        std::string text;
        std::string kept;
        size_t stretches;
    } cases[] = {
        {"no file content", "", "", 0},
        {"sound envelopes", e1 + e2, e1 + e2, 0},
        {"objects of any keys where nothing is damaged", "{\"a\":1},{\"b\":[2]},", "{\"a\":1},{\"b\":[2]},",
         0},
        {"a torn last envelope", e1 + e2.substr(0, 40), e1, 1},
        {"a last envelope without its ','", e1 + envelope(2), e1, 1},
        {"a torn envelope in the middle", e1 + e2.substr(0, 70) + e3, e1 + e3, 1},
        {"a torn first envelope", e2.substr(10, 90) + e3, e3, 1},
        {"a zeroed run inside a string", e1 + zeroed(e2, "SN-1") + e3, e1 + e3, 1},
        {"a zeroed run between keys", e1 + zeroed(e2, ",\n\t\"DeviceSerial\"") + e3, e1 + e3, 1},
        {"a zeroed run across two envelopes", e1.substr(0, 50) + zeros + e2.substr(30) + e3, e3, 1},
        {"zeroed blocks between envelopes and at the end", e1 + zeros + e2 + zeros, e1 + e2, 2},
        {"a byte between two envelopes", e1 + "\n" + e2, e1 + e2, 1},
        {"balanced braces that are no JSON", e1 + "{\"a\":1;\"b\"}," + e3, e1 + e3, 1},
        {"inner objects of a damaged envelope", e1 + rows.substr(0, 25) + rows.substr(60) + "," + e3, e1 + e3,
         1},
        {"only damage", zeros, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BatchText batch = soundEnvelopes(c.text);
        EXPECT_EQ(batch.envelopes, c.kept);
        ASSERT_EQ(batch.damaged.size(), c.stretches);
        size_t skipped = 0;
        for (const BatchText::Stretch& stretch : batch.damaged) {
            skipped += stretch.length;
        }
        EXPECT_EQ(skipped + batch.envelopes.size(), c.text.size());
    }
}

}  // namespace
}  // namespace KelvaneVIRN::test
