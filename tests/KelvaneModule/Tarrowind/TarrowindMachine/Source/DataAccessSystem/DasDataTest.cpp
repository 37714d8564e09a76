/*
 * Checks the static text helpers and the log store of the shared DasData root, then its watch on
 * the UDP adapter and its auto-connect. Lines enter the logs directly through LogText or through
 * the function installed with SetDasTextLogFunction, and are read back with GetLog, with or
 * without clearing. The adapter tests write ENetData and ENetStatistics by hand and call CheckENet
 * once per pass, while the auto-connect tests run a simulated router and call UpdateAutoConnect
 * from the rig's loop. Many log tests expect absolute counters such as 1, so they need the root's
 * logs empty and uncounted at their start.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <thread>

#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "Hardware/ENet.h"
#include "MainNetwork/MainNetwork.h"
#include "MainNetwork/NetClientLoop.h"
#include "NodeTestRig.h"

using DasApi::DasData;

namespace {

// Both helpers copy by iterator range, so the length comes from the string itself and not from a
// terminating zero.
std::string str(const CxString& text) { return std::string(text.begin(), text.end()); }
CxString cx(const std::string& text) { return CxString(text.begin(), text.end()); }

// Reads with clear set to false, so looking at a log changes neither its text nor its counter. A
// log number that does not exist gives an empty text.
std::string logOf(uint32_t log) {
    CxString text;
    DasData::sInstance.GetLog(log, text, false);
    return str(text);
}

// ---- Text logs --------------------------------------------------------------------------------

TEST(DasDataLog, TraceFamilyLandsStampedInLogFive) {
    DasData& root = DasData::sInstance;
    // The four log numbers write into one log, which grows from pass to pass. That is why the
    // counter is compared with its value from just before the call, and why the pattern accepts
    // either the start of the log or a line feed before the stamp.
    for (uint32_t log : {DAS_LOG_FIRMWARE, DAS_LOG_LIBRARY, DAS_LOG_ASSEMBLY, DAS_LOG_TRACE}) {
        SCOPED_TRACE(log);
        uint32_t before = root.GetLogCounter(DAS_LOG_TRACE);
        root.LogText(65535, log, "Query done");
        EXPECT_EQ(root.GetLogCounter(DAS_LOG_TRACE), before + 1);
        EXPECT_TRUE(std::regex_search(logOf(DAS_LOG_TRACE),
                                      std::regex("(^|\n)\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d Query done\r\n$")));
        // The redirected line leaves no trace under the number it was logged with: that log stays
        // empty and its own counter stays at zero.
        if (log != DAS_LOG_TRACE) {
            EXPECT_EQ(logOf(log), "");
            EXPECT_EQ(root.GetLogCounter(log), 0u);
        }
    }
}

TEST(DasDataLog, FrameLogKeepsTheTextEventAndNetworkAreStamped) {
    DasData& root = DasData::sInstance;
    root.LogText(65535, DAS_LOG_FRAME, "sCMD [1.0]");
    // The frame log adds CR LF but no time stamp, so the whole text can be compared exactly.
    EXPECT_EQ(logOf(DAS_LOG_FRAME), "sCMD [1.0]\r\n");
    EXPECT_EQ(root.GetLogCounter(DAS_LOG_FRAME), 1u);

    root.LogText(65535, DAS_LOG_EVENT, "Event");
    root.LogText(65535, DAS_LOG_NETWORK, "Net");
    // regex_match has to cover the whole log, so a missing stamp, a second line or a missing CR LF
    // fails here.
    EXPECT_TRUE(
        std::regex_match(logOf(DAS_LOG_EVENT), std::regex("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d Event\r\n")));
    EXPECT_TRUE(
        std::regex_match(logOf(DAS_LOG_NETWORK), std::regex("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d Net\r\n")));
    EXPECT_EQ(root.GetLogCounter(DAS_LOG_EVENT), 1u);
    EXPECT_EQ(root.GetLogCounter(DAS_LOG_NETWORK), 1u);
}

TEST(DasDataLog, ALineWithCrLfAnywhereGetsNoSecond) {
    DasData& root = DasData::sInstance;
    // "one\r\ntwo" already contains CR LF, though not at its end, so nothing is added and the next
    // line runs on directly after "two". "three\n" holds a line feed alone, which does not count
    // as CR LF, so it gets one: "three\n\r\n".
    root.LogText(65535, DAS_LOG_FRAME, "one\r\ntwo");
    root.LogText(65535, DAS_LOG_FRAME, "three\n");
    EXPECT_EQ(logOf(DAS_LOG_FRAME), "one\r\ntwothree\n\r\n");
}

TEST(DasDataLog, BadLogNumbersAndNullTextsDoNothing) {
    DasData& root = DasData::sInstance;
    // Log 7 lies outside the valid numbers. The loop below goes from 0 to 7, so it covers the
    // valid logs as well as the rejected number and would notice a line that landed in the wrong
    // log.
    root.LogText(65535, 7, "x");
    root.LogText(65535, DAS_LOG_FRAME, static_cast<const char*>(nullptr));
    for (uint32_t log = 0; log < 8; ++log) {
        EXPECT_EQ(root.GetLogCounter(log), 0u);
        EXPECT_EQ(logOf(log), "");
    }
    EXPECT_EQ(root.GetLogSize(9), 0u);
}

TEST(DasDataLog, AnEmptyTextEmptiesALogAndCountsOnlyWhenThereWasText) {
    DasData& root = DasData::sInstance;
    // Clearing an empty log is no change and is not counted. In the steps below the line makes the
    // counter 1, the clear that removes it makes 2, and a second clear leaves it at 2.
    root.LogText(65535, DAS_LOG_EVENT, "");
    EXPECT_EQ(root.GetLogCounter(DAS_LOG_EVENT), 0u);

    root.LogText(65535, DAS_LOG_EVENT, "x");
    root.LogText(65535, DAS_LOG_EVENT, "");
    EXPECT_EQ(logOf(DAS_LOG_EVENT), "");
    EXPECT_EQ(root.GetLogCounter(DAS_LOG_EVENT), 2u);
    root.LogText(65535, DAS_LOG_EVENT, "");
    EXPECT_EQ(root.GetLogCounter(DAS_LOG_EVENT), 2u);
}

// Clearing a log takes the log lock like every other change: with the lock held (the same thread,
// error-checking) nothing changes.
TEST(DasDataLog, AnEmptyTextTakesTheLock) {
    DasData& root = DasData::sInstance;
    root.LogText(65535, DAS_LOG_FRAME, "kept");
    // The mutex refuses a second lock by its holder instead of blocking, so both LogText calls
    // return without effect. The size stays 6, four letters plus CR LF, and the counter stays 1.
    ASSERT_TRUE(DasData::sMutex.Lock());
    root.LogText(65535, DAS_LOG_FRAME, "");
    root.LogText(65535, DAS_LOG_FRAME, "dropped");
    // Size and counter are read while the lock is still held; the text itself is copied only after
    // the unlock, because GetLog runs into the same lock.
    EXPECT_EQ(root.GetLogSize(DAS_LOG_FRAME), 6u);
    EXPECT_EQ(root.GetLogCounter(DAS_LOG_FRAME), 1u);
    ASSERT_TRUE(DasData::sMutex.Unlock());
    EXPECT_EQ(logOf(DAS_LOG_FRAME), "kept\r\n");
}

// A reader on another thread copies whole logs while the facade's thread adds and clears them.
TEST(DasDataLog, AReaderOnAnotherThreadSeesWholeLines) {
    DasData& root = DasData::sInstance;
    std::thread reader([] {
        // The writer adds a line on each pass and clears after each odd one, so the log goes
        // through empty, one line, two lines and back to empty. A text other than these three
        // would mean that the copy overlapped a change.
        for (int i = 0; i < 2000; ++i) {
            std::string text = logOf(DAS_LOG_FRAME);
            ASSERT_TRUE(text.empty() || text == "line\r\n" || text == "line\r\nline\r\n") << text;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        root.LogText(65535, DAS_LOG_FRAME, "line");
        if (i % 2 == 1) root.LogText(65535, DAS_LOG_FRAME, "");
    }
    // The reader has to be joined before the test returns, since destroying a std::thread that is
    // still joinable ends the program.
    reader.join();
}

TEST(DasDataLog, ALogBeyondTheLimitIsEmptiedBeforeTheNextLine) {
    DasData& root = DasData::sInstance;
    std::string big(DasData::kLogLimit - 2, 'a');  // with CR LF exactly the limit: kept
    root.LogText(65535, DAS_LOG_FRAME, big.c_str());
    // The limit is checked against the text already stored, before the new line is added. A log of
    // exactly kLogLimit characters is therefore kept and grows to the limit plus 3: the letter b
    // and CR LF.
    root.LogText(65535, DAS_LOG_FRAME, "b");
    EXPECT_EQ(root.GetLogSize(DAS_LOG_FRAME), DasData::kLogLimit + 3);
    root.LogText(65535, DAS_LOG_FRAME, "c");  // 1,000,003 characters: emptied first
    EXPECT_EQ(logOf(DAS_LOG_FRAME), "c\r\n");
    // Emptying an overfull log is part of adding the line and is not counted by itself: three
    // lines give 3.
    EXPECT_EQ(root.GetLogCounter(DAS_LOG_FRAME), 3u);
}

TEST(DasDataLog, GetLogWithClearEmptiesAndCountsOnce) {
    DasData& root = DasData::sInstance;
    root.LogText(65535, DAS_LOG_FRAME, "x");
    CxString text;
    // The line counts 1 and the clearing read counts 2. The second clearing read finds nothing to
    // remove, so the counter stays at 2.
    root.GetLog(DAS_LOG_FRAME, text, true);
    EXPECT_EQ(str(text), "x\r\n");
    EXPECT_EQ(root.GetLogCounter(DAS_LOG_FRAME), 2u);
    root.GetLog(DAS_LOG_FRAME, text, true);
    EXPECT_EQ(str(text), "");
    EXPECT_EQ(root.GetLogCounter(DAS_LOG_FRAME), 2u);
    root.GetLog(9, text, true);
    EXPECT_EQ(str(text), "");
}

// The engine's and host's lines reach the logs through the installed text-log function.
TEST(DasDataLog, EngineLinesArriveThroughTheInstalledFunction) {
    // No function is installed yet, so this line does not reach the frame log, and the final text
    // holds "after" alone.
    LogDasText(65535, DAS_LOG_FRAME, "before");
    SetDasTextLogFunction(
        [](AN_LS_ID_T id, uint32_t log, const char* text) { DasData::sInstance.LogText(id, log, text); });
    LogDasText(65535, DAS_LOG_FRAME, "after");
    LogDasText(65535, DAS_LOG_FRAME, nullptr);
    // The installed function is process-wide state. It is removed so that later tests start
    // without it.
    SetDasTextLogFunction(nullptr);
    EXPECT_EQ(logOf(DAS_LOG_FRAME), "after\r\n");
}

// ---- Texts ------------------------------------------------------------------------------------

// Stamped lines and time texts read the node clock.
TEST(DasDataText, StampsComeFromTheNodeClock) {
    Kelvane::test::FakeNodeClock clock;
    // The clock value is in microseconds: 1714979289 whole seconds and 45000 microseconds, which
    // appear as .045.
    clock.setSystemTime1us(1714979289045000LL);  // 2024-05-06 07:08:09.045 UTC
    // The line is logged under the library number but has to be read from the trace log, where it
    // is redirected.
    DasData::sInstance.LogText(65535, DAS_LOG_LIBRARY, "Loaded");
    EXPECT_EQ(logOf(DAS_LOG_TRACE), "07:08:09.045 Loaded\r\n");
    CxString text;
    DasData::GetSystemTimeText(text, true, false);
    EXPECT_EQ(str(text), "2024/05/06 07:08:09.045");
    // The text still holds the previous result here. GetSystemTimeText replaces it, while
    // AppendSystemTimeText adds to what is there.
    DasData::GetSystemTimeText(text, true, true);
    EXPECT_EQ(str(text), "20240506070809045");
}

TEST(DasDataText, TimeTexts) {
    const int64_t seconds = 1714979289;  // 2024-05-06 07:08:09 UTC
    struct Case {
        // The compact form drops the separators but keeps the padding zeros, so 45 milliseconds
        // still take three digits: 070809045.
        bool withDate, compact;
        const char* expected;
    } cases[] = {
        {true, false, "2024/05/06 07:08:09.045"},
        {true, true, "20240506070809045"},
        {false, false, "07:08:09.045"},
        {false, true, "070809045"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The text starts with "kept " to show that the time is appended and the earlier content
        // stays.
        CxString text = cx("kept ");
        DasData::AppendSystemTimeText(text, seconds, 45, c.withDate, c.compact);
        EXPECT_EQ(str(text), std::string("kept ") + c.expected);
    }
    // No fake clock is set in this test, so just the form of the text can be checked, along with
    // the replacement of "old".
    CxString text = cx("old");
    DasData::GetSystemTimeText(text, true, false);
    EXPECT_TRUE(
        std::regex_match(str(text), std::regex("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}")));
}

TEST(DasDataText, AsciiPairs) {
    struct Case {
        // The low byte is the first character. A set top bit puts a dot after the character, and
        // codes below the space become a space: 0xAE41 gives 0x41 as "A", then 0xAE as 0x2E with
        // the top bit, which is "." and its dot, together "A..". 0x9F80 gives two spaces, each
        // with a dot.
        uint16_t pair;
        // With fileSafe set, the characters / # * ? and ; turn into an underscore, but the dot of
        // the top bit stays: 0xBB2F becomes "__.". Without it, the backslash and the semicolon
        // pass unchanged.
        bool fileSafe;
        std::string expected;
    } cases[] = {
        {0xAE41, false, "A.."}, {0x0041, false, "A "}, {0x9F80, false, " . ."},
        {0x2F23, true, "__"},   {0x3F2A, true, "__"},  {0xDC25, false, "%\\."},
        {0x3B5C, false, "\\;"}, {0xBB2F, true, "__."}, {0x4241, true, "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pair);
        CxString text;
        DasData::AppendAsciiPairText(text, c.pair, c.fileSafe);
        EXPECT_EQ(str(text), c.expected);
    }
}

TEST(DasDataText, AsciiPairsReadBack) {
    // The dot joins the character before it as the top bit: "A." is 0x41 | 0x80 = 0xC1 in the low
    // byte and "B" is 0x42 in the high byte, which makes 0x42C1.
    EXPECT_EQ(DasData::GetAsciiPairValue(cx("A.B")), 0x42C1);
    // A control character reads as a space, and the missing second character is filled with a
    // space too.
    EXPECT_EQ(DasData::GetAsciiPairValue(cx("\x01")), 0x2020);
    // A dot with no character before it belongs to a space, 0x20 | 0x80 = 0xA0, and "A" follows in
    // the high byte.
    EXPECT_EQ(DasData::GetAsciiPairValue(cx(".A")), 0x41A0);
    struct Case {
        const char* text;
        uint8_t text4[4];
        // The way back is not always the same text: short texts return padded with spaces to four
        // characters, a leading dot gains a space before it, and characters past the fourth are
        // lost.
        const char* back;
    } cases[] = {
        {"1.2A", {'1' | 0x80, '2', 'A', ' '}, "1.2A "},
        {"A.B.C.D.", {0xC1, 0xC2, 0xC3, 0xC4}, "A.B.C.D."},
        {".5", {0xA0, '5', ' ', ' '}, " .5  "},
        {"ABCDEF", {'A', 'B', 'C', 'D'}, "ABCD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        AD_TEXT4_T text4{};
        DasData::TextToText4(cx(c.text), text4);
        EXPECT_EQ(0, memcmp(text4.Text, c.text4, 4));
        CxString back;
        DasData::Text4ToText(back, text4);
        EXPECT_EQ(str(back), c.back);
    }
}

TEST(DasDataText, APrintAppendsAtMost1023Characters) {
    CxString text = cx(">");
    DasData::APrint(text, "%u-%s", 42u, "x");
    EXPECT_EQ(str(text), ">42-x");
    // Printing an empty text is a valid call that adds nothing.
    DasData::APrint(text, "%s", "");
    EXPECT_EQ(str(text), ">42-x");
    std::string big(2000, 'y');
    // The target starts empty, so its size is exactly what one call added: 2000 characters are cut
    // to 1023.
    CxString longText;
    DasData::APrint(longText, "%s", big.c_str());
    EXPECT_EQ(longText.size(), 1023u);
}

TEST(DasDataText, LifeCounterTexts) {
    struct Case {
        // The unit comes from the end of the counter's name: (ms) shows milliseconds, (s) seconds
        // and (dm) minutes, and a name without a unit is shown as a plain decimal number. Days
        // appear once there is at least one: 90061 s = 86400 + 3661, so "1d 01:01:01".
        const char* name;
        // The "Set (dm)" value counts years of 525960 minutes, 365.25 days, from 2000. 24 of them
        // plus 3 days of 1440 minutes and 61 minutes give "2024y 3d 01:01:00", whereas the "On
        // (dm)" values are plain durations without a year.
        uint32_t value;
        const char* expected;
    } cases[] = {
        {"Arc (ms)", 90061001, "1d 01:01:01.001"},
        {"Arc (ms)", 3723004, "01:02:03.004"},
        {"Arc (s)", 3723, "01:02:03"},
        {"Arc (s)", 90061, "1d 01:01:01"},
        {"On (dm)", 61, "01:01:00"},
        {"On (dm)", 1441, "1d 00:01:00"},
        {"Set (dm)", 525960 * 24 + 1440 * 3 + 61, "2024y 3d 01:01:00"},
        {"Welds", 4294967295u, "4294967295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CxString text = cx("old");
        DasData::GetLifeCounterText(text, cx(c.name), c.value);
        EXPECT_EQ(str(text), c.expected);
    }
}

TEST(DasDataText, DisplayTextLayout) {
    CxStringVector lines;
    // A line feed ends a row, and the last one opens no further row. A leading tab centres the
    // text: "MID" leaves 5 of 8 places, 2 on the left and 3 on the right. A tab between two texts
    // pushes the second to the right edge.
    DasData::RenderDisplayText(lines, cx("AB\n\tMID\nL\tR\n"), 8);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(str(lines[0]), "AB      ");
    EXPECT_EQ(str(lines[1]), "  MID   ");
    EXPECT_EQ(str(lines[2]), "L      R");

    // Rows from the call before are replaced, not added to, and a text wider than the display is
    // cut, not wrapped.
    DasData::RenderDisplayText(lines, cx("0123456789"), 4);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(str(lines[0]), "0123");
    // Even an empty text gives one row, filled with spaces to the full width.
    DasData::RenderDisplayText(lines, cx(""), 3);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(str(lines[0]), "   ");
}

TEST(DasDataText, SplitAndTrim) {
    CxString head, tail;
    // The split is made at the first separator; a later one stays in the tail.
    EXPECT_TRUE(DasData::SplitString(cx("key=value=x"), '=', head, tail));
    EXPECT_EQ(str(head), "key");
    EXPECT_EQ(str(tail), "value=x");
    // Without a separator the whole text becomes the head and the tail is emptied, so "value=x"
    // from the call above must be gone.
    EXPECT_FALSE(DasData::SplitString(cx("plain"), '=', head, tail));
    EXPECT_EQ(str(head), "plain");
    EXPECT_EQ(str(tail), "");

    CxString text = cx(" \t text \r\n");
    DasData::Trim(text);
    EXPECT_EQ(str(text), "text");
    // A text of blanks alone has no character to stop at and must end up empty.
    text = cx("   ");
    DasData::Trim(text);
    EXPECT_EQ(str(text), "");
}

TEST(DasDataText, UnsignedNumbersAsDecimalText) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "0"}, {7, "7"}, {65535, "65535"}, {2147483648u, "2147483648"}, {4294967295u, "4294967295"}};
    for (const auto& c : cases) {
        EXPECT_EQ(str(DasData::Str(c.first)), c.second);
    }
}

// ---- The UDP adapter watch, with the link's state set by hand ---------------------------------

class DasDataENet : public ::testing::Test {
  protected:
    // ENetData and ENetStatistics are globals that outlive a test, so each test starts from zeros.
    // The log function is installed because the watch's lines are expected in the root's frame
    // log.
    DasDataENet() {
        memset(&ENetData, 0, sizeof(ENetData));
        memset(&ENetStatistics, 0, sizeof(ENetStatistics));
        SetDasTextLogFunction(
            [](AN_LS_ID_T id, uint32_t log, const char* text) { DasData::sInstance.LogText(id, log, text); });
    }
    ~DasDataENet() override { SetDasTextLogFunction(nullptr); }

    // The link opened its socket on an interface, as it does after a reset.
    void opened(const char* name, uint32_t ip) {
        // The changed counter is how CheckENet can tell that the socket was opened again; the
        // address and name alone may be the same as before.
        ++ENetStatistics.ResetCounter;
        ENetData.RxSinceReset = false;
        ENetData.LocalIp = ip;
        // The copy stops one character short of the array. The zeros from the constructor provide
        // the end of a long name.
        strncpy(ENetData.InterfaceName, name, sizeof(ENetData.InterfaceName) - 1);
    }
    std::string takeLog() {
        CxString text;
        // Reading clears the log, so each expectation sees just the lines since the last call.
        DasData::sInstance.GetLog(DAS_LOG_FRAME, text, true);
        return std::string(text.begin(), text.end());
    }
    // The first part of the address is in the lowest byte. The shifts bind tighter than the |, so
    // no brackets are needed.
    static constexpr uint32_t kIp = 169 | 254 << 8 | 10 << 16 | 20u << 24;  // 169.254.10.20
};

TEST_F(DasDataENet, AnAddressIsAnnouncedOnce) {
    opened("eth0", kIp);
    DasData::sInstance.CheckENet();
    EXPECT_EQ(takeLog(), "IP adapter: eth0\r\nIP address: 169.254.10.20\r\n");
    // Nothing has changed since the first pass, so the second one stays quiet.
    DasData::sInstance.CheckENet();
    EXPECT_EQ(takeLog(), "");
}

TEST_F(DasDataENet, AnotherAddressIsANewAdapter) {
    opened("eth0", kIp);
    DasData::sInstance.CheckENet();
    takeLog();
    // The address changes without a reopen, as ResetCounter is untouched. With the name emptied,
    // the expected text has no "IP adapter" line.
    ENetData.LocalIp = 169 | 254 << 8 | 3 << 16 | 7u << 24;
    ENetData.InterfaceName[0] = '\0';
    DasData::sInstance.CheckENet();
    EXPECT_EQ(takeLog(), "IP detected new network adapter.\r\nIP address: 169.254.3.7\r\n");
}

TEST_F(DasDataENet, AResetAfterReceivingForgetsTheAddress) {
    opened("eth0", kIp);
    DasData::sInstance.CheckENet();
    takeLog();
    ENetData.RxSinceReset = true;  // datagrams arrived
    // This pass has to run while RxSinceReset is set. opened clears the flag again, so the watch
    // can know of the received datagrams only by having seen them here.
    DasData::sInstance.CheckENet();
    opened("eth0", kIp);  // reopened after the watchdog
    DasData::sInstance.CheckENet();
    EXPECT_EQ(takeLog(), "IP network reset.\r\n");
    // The next pass announces the address again, not as a new adapter.
    DasData::sInstance.CheckENet();
    EXPECT_EQ(takeLog(), "IP adapter: eth0\r\nIP address: 169.254.10.20\r\n");
}

TEST_F(DasDataENet, AReopenedLinkThatAlreadyReceivedIsAResetToo) {
    opened("eth0", kIp);
    DasData::sInstance.CheckENet();
    takeLog();
    opened("eth0", kIp);
    // Here no pass saw traffic before the reopen. The flag found together with the changed counter
    // is enough to report a reset.
    ENetData.RxSinceReset = true;  // reopened and received before this pass
    DasData::sInstance.CheckENet();
    EXPECT_EQ(takeLog(), "IP network reset.\r\n");
}

TEST_F(DasDataENet, AResetWithoutTrafficIsQuiet) {
    opened("eth0", kIp);
    DasData::sInstance.CheckENet();
    takeLog();
    opened("eth0", kIp);  // no datagram came before the reopen
    // The counter changed, but no datagram was seen before or after it, so nothing is logged and
    // the address stays announced.
    DasData::sInstance.CheckENet();
    EXPECT_EQ(takeLog(), "");
}

TEST_F(DasDataENet, OnlyTheRootWatches) {
    opened("eth0", kIp);
    // A second instance sees the same globals as the root but must not announce them.
    DasData other;
    other.CheckENet();
    EXPECT_EQ(takeLog(), "");
}

// ---- Auto-connect against the simulated router --------------------------------------------------

std::vector<std::pair<AN_LS_ID_T, uint8_t>> gSignalled;

TEST(DasDataAutoConnect, LinkOneFollowsTheOwnNodesAddress) {
    Kelvane::test::NodeRig rig;
    SetDasEventSignalFunction([](AN_LS_ID_T id, uint8_t event, uint16_t) {
        gSignalled.push_back({id, event});
    });
    DasData& root = DasData::sInstance;
    // Before the rig has run, the own node has no address, so there is nothing to connect and the
    // call returns false.
    EXPECT_FALSE(root.UpdateAutoConnect());
    // No address yet: the own node's link only.
    EXPECT_EQ(root.GetNetworkLinkCount(), 1);
    EXPECT_NE(root.GetNetworkLink(0)->GetSerialNumber(), 0u);

    // The condition does work too: each time the rig evaluates it, UpdateAutoConnect takes the
    // next step, so link 1 can open during the wait.
    ASSERT_TRUE(rig.run(3000, [&] {
        root.UpdateAutoConnect();
        return root.ExternalLinkIsOpen(1, 0);
    }));
    EXPECT_NE(MainNetworkData[0].SystemNodeID, 255);
    EXPECT_EQ(MainNetworkData[1].Route, 2);
    // The loop client, reset, hands link 1 the own node's address.
    ASSERT_TRUE(
        rig.run(100, [&] { return MainNetworkData[1].SystemNodeID == MainNetworkData[0].SystemNodeID; }));
    // The 99 shows that a refused open sets the serial to 0 and does not leave the caller's value
    // in place.
    DAS_SERIAL_T serial = 99;
    EXPECT_EQ(root.OpenExternalLink(0, serial), 0);
    EXPECT_EQ(serial, 0u);

    // The router falls silent: the own node loses its address and link 1 is closed and dropped.
    rig.machine().router().silent = true;
    ASSERT_TRUE(rig.run(8000, [&] {
        root.UpdateAutoConnect();
        return root.GetNetworkLinkCount() == 1;
    }));
    // 255 is the value of SystemNodeID while the node has no address; the earlier check against
    // 255 relies on the same rule.
    EXPECT_EQ(MainNetworkData[0].SystemNodeID, 255);
    EXPECT_EQ(MainNetworkData[1].Route, 0);
    SetDasEventSignalFunction(nullptr);
    bool closed = false;
    // The id holds the link in its high byte, so 0x01FF is link 1 with 255 in place of a node
    // address. Other signals may have come before or after it, so the whole list is searched.
    for (const auto& signal : gSignalled) closed = closed || (signal.first == 0x01FF && signal.second == 5);
    EXPECT_TRUE(closed);

    // Back: link 1 again, with a new serial.
    rig.machine().router().silent = false;
    ASSERT_TRUE(rig.run(8000, [&] {
        root.UpdateAutoConnect();
        return root.ExternalLinkIsOpen(1, 0);
    }));
    EXPECT_EQ(MainNetworkData[1].Route, 2);
}

// A closed link starts its client over; one that cannot be routed is closed again.
TEST(DasDataAutoConnect, AClosedLinkStartsItsClientOverAnUnroutableOneIsClosedAgain) {
    Kelvane::test::NodeRig rig;
    DasData& root = DasData::sInstance;
    ASSERT_TRUE(rig.run(3000, [&] {
        root.UpdateAutoConnect();
        return (GetNetClientLoopStatus(1) & AN_STATUS_FLAG_ACTIVE) != 0;
    }));
    // Closing releases the network link and starts the loop client over.
    root.CloseExternalLink(1, root.GetNetworkLink(1)->GetSerialNumber());
    // Both sides are checked: the route is free again and the loop client is back at status 0.
    EXPECT_EQ(MainNetworkData[1].Route, 0);
    EXPECT_EQ(GetNetClientLoopStatus(1), 0);
    // Link 1 already holds a route: binding it is refused.
    MainNetworkData[1].Route = 1;
    // With the route already taken, the binding fails and the link opened for it is closed within
    // the same call, which leaves the own node's link alone.
    root.UpdateAutoConnect();
    EXPECT_EQ(root.GetNetworkLinkCount(), 1);
    EXPECT_FALSE(root.ExternalLinkIsOpen(1, 0));
}

}  // namespace
