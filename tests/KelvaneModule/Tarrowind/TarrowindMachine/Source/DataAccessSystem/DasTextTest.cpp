/*
 * Checks the lookups that turn numeric codes into display text and the formatter that turns a
 * packed 16-bit revision into a short string. Each test walks a table of codes and expected texts,
 * including codes that have no name and must give a fallback text. The revision formatter also
 * takes a buffer from its caller, so that test supplies one per row.
 */
#include <gtest/gtest.h>

#include <string>

#include "DataAccessSystem/DasText.h"

namespace {

TEST(DasText, ClassNames) {
    // An unnamed class below 59 still shows its number, as 5 gives "Type #5", while 60 and 255 lie
    // above the last named class and give plain "Unknown".
    struct Case {
        uint8_t nodeClass;
        const char* name;
    } cases[] = {
        {0, "None"},      {47, "Kelvane"}, {59, "Dravel Module"}, {5, "Type #5"},
        {58, "Type #58"}, {60, "Unknown"}, {255, "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nodeClass);
        // Wrapping the result in std::string makes EXPECT_EQ compare characters; two const char
        // pointers would be compared by address.
        EXPECT_EQ(std::string(GetDasClassText(c.nodeClass)), c.name);
    }
}

// The edges of each table and a few entries in between.
TEST(DasText, ActionsResultsEventsCommandsAndSymbols) {
    struct Case {
        // One pointer type serves all the lookups. Those taking a uint8_t are wrapped in
        // captureless lambdas, which convert to this type and narrow the value.
        const char* (*text)(uint16_t);
        uint16_t value;
        const char* name;
    } cases[] = {
        {GetDasActionText, 0, "None"},
        {GetDasActionText, 5, "Read Configuration"},
        {GetDasActionText, 8, "Action"},
        {GetDasActionText, 13, "Load Program and Slot"},
        {GetDasActionText, 17, "Set Information"},
        {GetDasActionText, 18, "Unknown Action"},
        {GetDasResultText, 0, "No result"},
        {GetDasResultText, 5, "Done with data"},
        {GetDasResultText, 6, "Host Error - Internal error"},
        {GetDasResultText, 17, "Host Error - System timed out"},
        {GetDasResultText, 64, "Host Error - Initial error (no result)"},
        {GetDasResultText, 65, "System Error - No error"},
        {GetDasResultText, 73, "System Error - Wrong access mode"},
        {GetDasResultText, 88, "System Error - Data needs erase/initialize first"},
        {GetDasResultText, 100, "System Error - Incorrect or invalid sequence"},
        {GetDasResultText, 101, "Unknown Result"},
        {[](uint16_t v) { return GetDasEventText(static_cast<uint8_t>(v)); }, 6,
         "Network Link Query Complete"},
        {[](uint16_t v) { return GetDasEventText(static_cast<uint8_t>(v)); }, 12, "Table Data (Background)"},
        {[](uint16_t v) { return GetDasEventText(static_cast<uint8_t>(v)); }, 22, "Action"},
        {[](uint16_t v) { return GetDasEventText(static_cast<uint8_t>(v)); }, 23, "Unknown Event"},
        {[](uint16_t v) { return GetDasMessageCommandText(static_cast<uint8_t>(v)); }, 0, "Error"},
        {[](uint16_t v) { return GetDasMessageCommandText(static_cast<uint8_t>(v)); }, 17, "Get Group16"},
        {[](uint16_t v) { return GetDasMessageCommandText(static_cast<uint8_t>(v)); }, 38, "File Access"},
        {[](uint16_t v) { return GetDasMessageCommandText(static_cast<uint8_t>(v)); }, 121, "Trace Data"},
        {[](uint16_t v) { return GetDasMessageCommandText(static_cast<uint8_t>(v)); }, 11, "*UNKNOWN*"},
        {GetDasMessageActionText, 5376, "None"},
        {GetDasMessageActionText, 5378, "Set Access Mode"},
        {GetDasMessageActionText, 5413, "CRC32 Storage"},
        {GetDasMessageActionText, 5631, "All"},
        {GetDasMessageActionText, 5383, "*UNKNOWN*"},
        {GetDasDimensionText, 320, "None"},
        {GetDasDimensionText, 323, "2D:MemorySlot"},
        {GetDasDimensionText, 383, "All"},
        {GetDasDimensionText, 327, "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::string(c.text(c.value)), c.name);
    }
}

TEST(DasText, RevisionTexts) {
    struct Case {
        uint16_t revision;
        const char* text;
    } cases[] = {
        {2 << 5 | 12, "B12"},
        {0, "-"},
        {448, "P"},                     // middle field 14; no number
        {1 << 10 | 2 << 5 | 3, "AB3"},  // 1091
        {31 << 10 | 31 << 5 | 31, "0031"},
        {9 << 5 | 9, "J9"},  // I is skipped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.revision);
        // Must outlive the returned text, which is copied into a std::string before the buffer
        // goes out of scope.
        char buffer[kDasRevisionTextSize];
        EXPECT_EQ(std::string(GetDasRevisionText(c.revision, buffer)), c.text);
    }
}

}  // namespace
