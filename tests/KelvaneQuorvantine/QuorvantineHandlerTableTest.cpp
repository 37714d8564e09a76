// The PC handler table through the link with the simulated PC: which receiver each type reaches,
// the failure and announce lines, the status request, the general configuration's two forms
// and the set-time message.

#include <ctime>
#include <fstream>
#include <sstream>

#include "HubFixture.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/MessageTypeCodes.h"

namespace Quorvantine::test {
namespace {

using QuorvantinePeer::BodyBuilder;

// Runs PC messages through the link into the handler table and checks what comes out: printed
// lines, device status, the global device configuration, bus publications and frames sent back to
// the PC. Each test sends raw bodies from a PC that is already connected, and the receivers act on
// the hub's shared objects, so an earlier delivery in a test leaves its state for the later ones.
// Tests that count publications or frames therefore drain first or count on from a known number.
class QuorvantineHandlerTableTest : public HubFixture {
  protected:
    void SetUp() override {
        HubFixture::SetUp();
        // Level 0 still lets the failure lines and the "[INFO 0]" lines through. Tests that expect
        // a higher level raise it themselves before delivering.
        KelvaneErrorLog::gVerbosity = 0;
        pc = connectPc();
    }
    // The lines "clock <sec>.<nsec>" the recorded system calls hold.
    static std::vector<std::string> clockCalls() {
        // The log is read from the start on each call and is not cleared, so callers compare
        // counts before and after a delivery. If the file does not exist yet, the stream fails to
        // open and the result is an empty list.
        std::ifstream file(Kelvane::systemPath("/Kelvane/system_calls.log"));
        std::vector<std::string> out;
        for (std::string line; std::getline(file, line);) {
            // Searching backwards from position 0 can only match at the start of the line, so this
            // is a prefix test; a line with "clock " further in is left out.
            if (line.rfind("clock ", 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }
    // Kept for the whole test so that the connection outlives the single deliveries. As a member
    // of the derived class it is destroyed before the members of HubFixture.
    std::unique_ptr<QuorvantinePeer::PcPeer> pc;
};

TEST_F(QuorvantineHandlerTableTest, TheTableHoldsTheNineteenTypesInOrderAndTheOldStatusRequest) {
    std::vector<int> newFormat;
    std::vector<int> oldFormat;
    // The table is only inspected here: type and format are read and no handler is called.
    for (const auto& entry : QuorvantineHandlerTable(*receivers, nullptr)) {
        (entry.oldFormat ? oldFormat : newFormat).push_back(entry.type);
    }
    EXPECT_EQ(oldFormat, std::vector<int>({0x06}));
    // Comparing vectors checks order as well as content, so a moved, repeated or added entry fails
    // just as a missing one does.
    EXPECT_EQ(newFormat, std::vector<int>({0x84, 0x00, 0x12, 0x10, 0x20, 0xA3, 0x82, 0x95, 0xA2, 0x93, 0x09,
                                           0x94, 0x91, 0x92, 0x83, 0x2B, 0x0F, 0x0D, 0x2C}));
}

TEST_F(QuorvantineHandlerTableTest, RefusedBodiesPrintTheirFailureLineAndAnnouncedOnesTheirAnnounceLine) {
    struct Case {
        uint8_t type;
        Bytes body;
        const char* announce;  // or null
        const char* failure;
    };
    // Parentheses give a length and braces give the content: Bytes(17) is 17 zero bytes, Bytes(71,
    // 1) is 71 bytes of value 1, and Bytes{0} is a single zero byte. Some lengths sit right next
    // to an accepted one: type 0x12 is refused here with 17 bytes and taken with 18 in the next
    // test.
    const Case cases[] = {
        {0x12, Bytes(17), nullptr, "Part-Tracking configuration download NOT RECEIVED successfully."},
        {0x10, Bytes(57), nullptr, "Part configuration download NOT RECEIVED successfully."},
        {0x20, Bytes(240), nullptr, "Weld configuration download NOT RECEIVED successfully."},
        {0xA3, Bytes(1), nullptr, "Set Part ID message NOT RECEIVED successfully."},
        {0x82, Bytes(71, 1), nullptr, "Set Weld Info message NOT RECEIVED successfully."},
        {0x09, Bytes{}, "Processing Button Report message from Host",
         "Button Report message NOT RECEIVED successfully."},
        {0x94, Bytes{0}, nullptr, "Sensor Report Configuration message NOT RECEIVED successfully."},
        {0x91, Bytes{}, nullptr, "RealTime Data Request message NOT RECEIVED successfully."},
        {0x92, Bytes{}, nullptr, "Terminate RealTime Data message NOT RECEIVED successfully."},
        {0x2B, Bytes(31), "Processing Operator Login / Logout Event message from Host",
         "Operator Event message NOT RECEIVED successfully."},
        {0x0F, Bytes{}, "Processing Memory Slot Set Request Summary message from Host",
         "Memory Slot Set Request Summary message NOT RECEIVED successfully."},
        {0x0D, Bytes(161), "Processing Memory Slot Set Request message from Host",
         "Memory Slot Set Request message NOT RECEIVED successfully."},
        {0x2C, Bytes(4), "Processing Quorvantine Version message from Host",
         "Quorvantine Version message NOT RECEIVED successfully."},
    };
    for (const auto& c : cases) {
        // The cast makes the trace show a number; a uint8_t would be streamed as a character.
        SCOPED_TRACE(int(c.type));
        const std::string out = deliverPrinting(*pc, c.type, c.body);
        // This has to be checked apart from the order below: a missing failure line would make its
        // find return npos, the largest value, and the order check would then pass.
        EXPECT_TRUE(has(out, c.failure)) << out;
        if (c.announce != nullptr) {
            // The announce line must come first. If it is missing, find returns npos and the
            // comparison fails, so this covers its presence too.
            EXPECT_LT(out.find(c.announce), out.find(c.failure)) << out;
        }
    }
    // Three of the receivers also log the length they refused; 161, 0 and 4 are the body sizes
    // from the table above.
    EXPECT_TRUE(log.contains("ERROR - ReceiveMemorySlotSetMessage. INVALID length= 161 "));
    EXPECT_TRUE(log.contains("ERROR - ReceiveMemorySlotSetSummaryMessage. INVALID length= 0 "));
    EXPECT_TRUE(log.contains("ERROR - ReceiveQuorvantineVersionMessage. INVALID length= 4 "));
}

TEST_F(QuorvantineHandlerTableTest, AcceptedBodiesReachTheirReceivers) {
    // 0x94: a simulated weld of 7 s.
    EXPECT_FALSE(has(deliverPrinting(*pc, 0x94, {7}), "NOT RECEIVED"));
    EXPECT_TRUE(status->WasASimulatedWeldRequested());
    EXPECT_EQ(status->SimulatedWeldLengthInSeconds(), 7);
    // 0x95 and 0x93: ignore on, then an empty ignore body is off; an alarm reset of nothing.
    deliver(*pc, 0x95, {1});
    EXPECT_TRUE(status->IsIgnoreWeldsOn());
    deliver(*pc, 0x95, {});
    EXPECT_FALSE(status->IsIgnoreWeldsOn());
    EXPECT_FALSE(has(deliverPrinting(*pc, 0x93, {}), "NOT RECEIVED"));
    // 0x91 and 0x92: the real-time switches.
    deliver(*pc, 0x91, {1, 1});
    // Checked between the two messages, so that the off state after 0x92 is a change and not just
    // the starting value.
    EXPECT_TRUE(g_DeviceConfiguration.IsSendTimeSeriesOn());
    deliver(*pc, 0x92, {1, 0});
    EXPECT_FALSE(g_DeviceConfiguration.IsSendTimeSeriesOn());
    // 0x2C: the version line.
    EXPECT_TRUE(has(deliverPrinting(*pc, 0x2C, QuorvantinePeer::pcVersionBody(1, 2, 3, 400)),
                    "Quorvantine Version Information (not currently used): 1.2.3.400"));
    // 0x0F: the slot summary goes to KelvaneModule.
    deliver(*pc, 0x0F, QuorvantinePeer::memorySlotSetSummaryBody(3));
    EXPECT_EQ(on(drain(), "memory_slot_download_summary").size(), 1u);
    // 0x12: a part-tracking configuration is taken.
    EXPECT_FALSE(has(deliverPrinting(*pc, 0x12, Bytes(18)), "NOT RECEIVED"));
}

TEST_F(QuorvantineHandlerTableTest, UnknownTypesAreIgnoredAndTheOldStatusRequestIsRecorded) {
    // 0x77 is in neither format's list of the table, so no receiver runs and no failure line may
    // appear.
    const std::string out = deliverPrinting(*pc, 0x77, {1, 2, 3});
    EXPECT_FALSE(has(out, "NOT RECEIVED"));
    // Taken before the send, so a recorded time at or after it can only stem from this request.
    // The steady clock cannot step back in between.
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(pc->sendOld(0x06, {}));
    ASSERT_TRUE(pump([&] { return flags.SendStatusReport; }));
    // Zero is a valid descriptor, hence "at least 0".
    EXPECT_GE(flags.StatusReportSenderFd, 0);
    EXPECT_GE(flags.tLastStatusRequestTime, before);
}

TEST_F(QuorvantineHandlerTableTest, TheFirstAliveReportMarksThePcConnectedAndLaterOnesPrintNothing) {
    // The PC is already connected by SetUp. Clearing the flag by hand makes the next alive report
    // count as the first one.
    Globals::isQuorvantineConnected = false;
    KelvaneErrorLog::gVerbosity = 4;
    EXPECT_TRUE(has(deliverPrinting(*pc, 0x84, {}),
                    "[INFO 4] Quorvantine CONNECTED - received 1st PCALIVE REPORT from "));
    EXPECT_TRUE(Globals::isQuorvantineConnected);
    // The verbosity is still 4, so the silence comes from the flag that the first report set, not
    // from the print level.
    EXPECT_FALSE(has(deliverPrinting(*pc, 0x84, {}), "PCALIVE"));
}

TEST_F(QuorvantineHandlerTableTest,
       AShortGeneralConfigurationSetsTheCarrierSettingsAndMakesTheirDownloadDue) {
    struct Case {
        Bytes body;
        bool taken;
        const char* rateLine;
    };
    QuorvantinePeer::GeneralConfigurationShort fields{};
    fields.currentSensor = 1;
    fields.weldEndRequirementMs = 40;
    fields.weldStartCurrentThreshold = 15;
    fields.gasType = 2;
    fields.preStartData = 3;
    fields.postEndData = 4;
    fields.sampleRate = 3;
    fields.generalSettings = 0x09;
    Bytes rate0 = QuorvantinePeer::generalConfigurationBody(fields);
    // Byte 7 of the short form is the sample rate. The cases expect 3 to print 10KHz, 0 to print
    // 1KHz, and 5 to be reported as not recognized while the configuration is still taken.
    rate0[7] = 0;
    Bytes rate5 = rate0;
    rate5[7] = 5;
    Bytes eleven = QuorvantinePeer::generalConfigurationBody(fields);
    // Growing the 9 bytes to 11 appends zeros. That falls between the two forms, since 12 bytes
    // already go to the long one.
    eleven.resize(11);
    const Case cases[] = {
        {QuorvantinePeer::generalConfigurationBody(fields), true,
         "[INFO 2]    Raw Data Sample Rate is 10KHz"},
        {rate0, true, "[INFO 2]    Raw Data Sample Rate is 1KHz"},
        {rate5, true, "[INFO 2]    Raw Data Sample Rate is not recognized"},
        {Bytes(8), false, nullptr},
        {eleven, false, nullptr},  // the short form holds 9 bytes exactly
    };
    KelvaneErrorLog::gVerbosity = 2;
    for (const auto& c : cases) {
        // The assignment keeps the download flag.
        g_DeviceConfiguration = DeviceConfiguration();
        // Without this a flag left set by an earlier case would survive the assignment, and a
        // refused body would look as if it had been taken.
        g_DeviceConfiguration.ClearDownloadToSTMRequired();
        const std::string out = deliverPrinting(*pc, 0x00, c.body);
        EXPECT_EQ(g_DeviceConfiguration.IsDownloadToSTMRequired(), c.taken);
        if (!c.taken) {
            // A refused short body is dropped without a line, unlike a refused long one. The
            // remaining checks are skipped because the configuration still holds its defaults.
            EXPECT_EQ(out, "");
            continue;
        }
        EXPECT_TRUE(has(out, c.rateLine)) << out;
        EXPECT_TRUE(has(out, "[INFO 2]    Current Sensor full-scale is 1000A\n"));
        EXPECT_TRUE(has(out,
                        "[INFO 2]       Debug Messages are ON \n[INFO 2]       wc eio board disabled \n"
                        "[INFO 2]       ostrel mode disabled \n[INFO 2]       Voltage Range = 600V \n"))
            << out;
        // The configuration was reset at the top of the loop, so these values must come from the
        // body just delivered.
        EXPECT_EQ(g_DeviceConfiguration.GetweldEndRequirementMSecs(), 40);
        EXPECT_EQ(g_DeviceConfiguration.GetweldStartCurrentThresholdAmps(), 15.0f);
        EXPECT_EQ(g_DeviceConfiguration.GetGasType(), 2);
        EXPECT_TRUE(g_DeviceConfiguration.IsCurrentSensor1000Amps());
    }
    // Below verbosity 2 nothing is printed.
    KelvaneErrorLog::gVerbosity = 1;
    EXPECT_EQ(deliverPrinting(*pc, 0x00, QuorvantinePeer::generalConfigurationBody(fields)), "");
}

// A long general configuration (81 bytes) with advancedSettings2 at byte 67, the ADAM port and
// address 10.1.2.3:1502 (68-69, 70-73) and the downloaded selections (79, 80).
Bytes longGeneralConfiguration(uint8_t advancedSettings2, uint8_t metric, uint8_t language) {
    BodyBuilder body(81);
    body.u8(20, 3).u8(67, advancedSettings2).u16(68, 1502).u8(70, 10).u8(71, 1).u8(72, 2).u8(73, 3);
    body.u8(79, metric).u8(80, language);
    return body;
}

TEST_F(QuorvantineHandlerTableTest, ALongGeneralConfigurationSwitchesTheModulesAndAsksForTheSelections) {
    // 12 bytes already take the long form: too short for the device configuration.
    EXPECT_TRUE(has(deliverPrinting(*pc, 0x00, Bytes(12)),
                    "Device style - General configuration download NOT RECEIVED successfully."));
    // Throws away what has been published so far, so that the counts below belong to the next
    // configuration alone.
    drain();

    // 0x18 is 0x10 plus 0x08, one bit for each module. QuorvantineActionsTest enables the RTA
    // module with 16 alone, which leaves 0x08 for ADAM.
    deliver(*pc, 0x00, longGeneralConfiguration(0x18, 255, 2));
    auto published = drain();
    auto socketInfo = on(published, "adam_socket_info");
    ASSERT_EQ(socketInfo.size(), 1u);
    EXPECT_EQ(textOf(socketInfo[0].payload, "IPAddress"), "10.1.2.3");
    EXPECT_EQ(number(socketInfo[0].payload, "Port"), 1502);
    auto adamSettings = on(published, "adam_process_settings");
    ASSERT_EQ(adamSettings.size(), 1u);
    auto rtaSettings = on(published, "rta_module_process_settings");
    ASSERT_EQ(rtaSettings.size(), 1u);
    EXPECT_TRUE(log.contains("Sent ADAM module interface socket info: 10.1.2.3:1502"));
    EXPECT_TRUE(log.contains("KelvaneQuorvantine -- enable ADAM interface -- SUCCESS."));
    EXPECT_TRUE(log.contains("KelvaneQuorvantine -- enable EIP interface -- SUCCESS."));
    // The selections 255 and 2 must not lead to a request; the second configuration, with 1 and 4,
    // must.
    EXPECT_TRUE(on(published, "set_memory_slot_settings_global_request").empty());
    // Both enables sent their status report to the PC.
    EXPECT_EQ(pcBodies(*pc, 0x44).size(), 1u);
    EXPECT_EQ(pcBodies(*pc, 0x45).size(), 1u);

    // Both modules off; selections other than the machine's.
    deliver(*pc, 0x00, longGeneralConfiguration(0x00, 1, 4));
    published = drain();
    // Switching off sends no address, yet both modules still get their process settings, which is
    // how they learn of the change.
    EXPECT_TRUE(on(published, "adam_socket_info").empty());
    EXPECT_EQ(on(published, "adam_process_settings").size(), 1u);
    EXPECT_EQ(on(published, "rta_module_process_settings").size(), 1u);
    EXPECT_TRUE(log.contains("KelvaneQuorvantine -- disable ADAM interface -- SUCCESS."));
    EXPECT_EQ(on(published, "set_memory_slot_settings_global_request").size(), 1u);
    // Disabling ADAM reports twice, RTA once.
    EXPECT_EQ(pcBodies(*pc, 0x44).size(), 3u);
    // The frames received by the PC add up over the test: one from enabling plus two from
    // disabling gives 3 for 0x44, and one plus one gives 2 for 0x45.
    EXPECT_EQ(pcBodies(*pc, 0x45).size(), 2u);
}

TEST_F(QuorvantineHandlerTableTest, SetTimeTakesOnlyRealTimes) {
    struct Case {
        const char* name;
        Bytes stamp;  // month, day, year - 2000, seconds, minutes, hours
        bool set;
    };
    // The arguments follow the wire order, so the first case is 7 March 2024, 14:05:09. The
    // refused cases each put one field out of range or cut the stamp short, which shows that every
    // check works by itself. Second 60 is allowed, as in struct tm.
    const Case cases[] = {
        {"valid", QuorvantinePeer::setTimeBody(3, 7, 24, 9, 5, 14), true},
        {"second 60", QuorvantinePeer::setTimeBody(12, 31, 24, 60, 59, 23), true},
        {"month 0", QuorvantinePeer::setTimeBody(0, 7, 24, 9, 5, 14), false},
        {"month 13", QuorvantinePeer::setTimeBody(13, 7, 24, 9, 5, 14), false},
        {"day 0", QuorvantinePeer::setTimeBody(3, 0, 24, 9, 5, 14), false},
        {"day 32", QuorvantinePeer::setTimeBody(3, 32, 24, 9, 5, 14), false},
        {"hour 25", QuorvantinePeer::setTimeBody(3, 7, 24, 9, 5, 25), false},
        {"minute 60", QuorvantinePeer::setTimeBody(3, 7, 24, 9, 60, 14), false},
        {"second 61", QuorvantinePeer::setTimeBody(3, 7, 24, 61, 5, 14), false},
        {"five bytes", Bytes{3, 7, 24, 9, 5}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = clockCalls().size();
        const std::string out = deliverPrinting(*pc, 0x83, c.stamp);
        const auto calls = clockCalls();
        if (!c.set) {
            // A refused stamp must leave the system clock alone; the count taken before the
            // delivery proves that no call was added.
            EXPECT_EQ(calls.size(), before);
            EXPECT_TRUE(log.contains(
                "Inside SET_TIME message handler: failed to deserialize message. result: 22 - "));
            continue;
        }
        // The empty braces zero the remaining fields too. With tm_isdst at 0, mktime reads the
        // stamp as standard time.
        struct tm local {};
        // struct tm counts months from 0, so March, sent as 3, becomes 2.
        local.tm_mon = c.stamp[0] - 1;
        local.tm_mday = c.stamp[1];
        // The stamp counts years from 2000 and struct tm from 1900: 24 becomes 124, which is 2024.
        local.tm_year = c.stamp[2] + 100;
        local.tm_sec = c.stamp[3];
        local.tm_min = c.stamp[4];
        local.tm_hour = c.stamp[5];
        // mktime works in the local time zone and carries overflow: 23:59:60 on 31 December 2024
        // becomes 00:00:00 on 1 January 2025.
        const time_t expected = mktime(&local);
        ASSERT_EQ(calls.size(), before + 1);
        // The stamp has no unit below a second, so the nanoseconds must be nine zeros.
        EXPECT_EQ(calls.back(), "clock " + std::to_string(static_cast<long long>(expected)) + ".000000000");
        EXPECT_TRUE(has(out, "[INFO 0] Processed SET_TIME request from Quorvantine. Current time: ")) << out;
    }
}

}  // namespace
}  // namespace Quorvantine::test
