/*
 * Feeds simulated carrier packets and machine events into weld processing, then checks the
 * messages caught by the rig's sink, mainly the final weld report, and what part tracking is
 * handed. Most tests set rig.tracking.settings and let rig.weld run a list of packet indices.
 * Where a test needs its own packets or ending, it takes the steps itself: receiver start,
 * WMMWeldStartProcessing, one ReceiveAnSPIMessage per packet, receiver end, WMMWeldEndProcessing.
 * The rig gets a raw settings pointer, so the owning local has to be alive while welds run.
 */
#include "KelvaneQuorvantine/WeldProcessing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../support/LogCapture.h"
#include "WeldFlowFixture.h"

namespace weldflow::test {
namespace {

using QuorvantinePeer::readF32;
using QuorvantinePeer::readU16;
using QuorvantinePeer::readU32;

// `counted` tenths: indices 1 and 2 are never counted, 0xFFFF is.
std::vector<uint16_t> weldOfCountedTenths(int counted) { return carrier::weldIndices(counted + 2, 1); }

// Packets 0, 1 and 2 are not counted, so a single tenth has to supply the whole report. It falls
// inside the start delay, and the averages must still come from it instead of staying zero.
TEST(WeldProcessing, AWeldOfFourPacketsReportsItsOneTenthFromTheStartDelay) {
    WeldRig rig;
    rig.weld({0, 1, 2, 0xFFFF});

    const Bytes report = rig.sink.weldReport();
    EXPECT_EQ(readU32(&report[report::kArcTime]), 1u) << "only the 0xFFFF packet is a counted tenth";
    // The average of one tenth is that tenth's own value, which allows exact float comparison:
    // feature 0 against the current average and feature 8 against the voltage average. Wire speed
    // and gas are compared with the machine's trace because they are not taken from the packet.
    const auto tenth = carrier::simulationProfile(carrier::Rate::k1kHz, 1, 0xFFFF);
    EXPECT_EQ(readF32(&report[report::kCurrentAvg]), tenth.features[0]);
    EXPECT_EQ(readF32(&report[report::kVoltageAvg]), tenth.features[8]);
    EXPECT_EQ(readF32(&report[report::kWireAvg]), 250.0f) << "the machine's trace wire speed";
    EXPECT_EQ(readF32(&report[report::kGasAvg]), 40.0f) << "the machine's trace gas";
    EXPECT_EQ(rig.sink.ofType(0x23).size(), 1u);
    EXPECT_EQ(rig.sink.ofType(0x24).size(), 4u) << "real-time data for every packet";
}

TEST(WeldProcessing, TenthsReachTheReportOnceTheEndDelayHasPassed) {
    // Twelve counted tenths whose current average is their number: the report's highest and
    // lowest tenth average show which tenths reached it.
    struct Case {
        const char* name;
        int startDelay, endDelay;
        float highest, lowest;
    };
    // Tenths are numbered 1 to 12, and delays s and e leave s + 1 to 12 - e in the report: 4 and 4
    // leave 5 to 8, 0 and 3 leave 1 to 9. With 10 and 10 nothing is left between the delays, so
    // tenth 10, the last of the start delay, stands in as both highest and lowest.
    const Case cases[] = {
        {"start 4, end 4", 4, 4, 8, 5},
        {"no delays", 0, 0, 12, 1},
        {"start 2, no end delay", 2, 0, 12, 3},
        {"no start delay, end 3", 0, 3, 9, 1},
        {"delays longer than the weld: the last start-delay tenth", 10, 10, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WeldRig rig;
        auto settings = weldSettings(10, {{"StartDelay", std::to_string(c.startDelay)},
                                          {"EndDelay", std::to_string(c.endDelay)}});
        rig.tracking.settings = settings.get();
        // rig.weld is given only indices, so the steps of the weld are run one by one here to give
        // each packet its own current average.
        rig.receiver.start();
        rig.processing.WMMWeldStartProcessing();
        const std::vector<uint16_t> indices = weldOfCountedTenths(12);
        for (size_t i = 0; i < indices.size(); ++i) {
            carrier::RawTenth tenth = carrier::simulationProfile(carrier::Rate::k1kHz, 1, indices[i]);
            // The two uncounted packets carry 100, which would show up as the highest average if
            // they leaked into the report. From i = 2 on the value is the tenth's number, so i =
            // 13 gives 12.
            tenth.features[0] = i < 2 ? 100.0f : static_cast<float>(i - 1);
            const Bytes packet = carrier::writePacket(carrier::Rate::k1kHz, tenth);
            rig.processing.ReceiveAnSPIMessage(static_cast<int>(packet.size()), packet.data(), false);
        }
        rig.receiver.end();
        rig.processing.WMMWeldEndProcessing(false);
        const Bytes report = rig.sink.weldReport();
        EXPECT_EQ(readF32(&report[report::kCurrentMax]), c.highest);
        EXPECT_EQ(readF32(&report[report::kCurrentMin]), c.lowest);
        // The delays limit which tenths feed the averages, not the arc time: it stays at 12 in
        // each case.
        EXPECT_EQ(readU32(&report[report::kArcTime]), 12u);
    }
}

TEST(WeldProcessing, TheMachinesStartValuesFillTheReportHeader) {
    struct Case {
        const char* name;
        double command;
        uint16_t word;
    };
    // How a double command becomes a 16-bit word: negative and NaN give 0, the fraction is cut
    // off, and the value is first held to 32 bits and then reduced to its low 16. So 70000.7
    // becomes 70000 - 65536 = 4464, while 1e12 is held at 0xFFFFFFFF, whose low half is 0xFFFF.
    const Case cases[] = {
        {"fraction dropped", 18.9, 18},
        {"negative", -5, 0},
        {"not a number", std::nan(""), 0},
        {"beyond 16 bits: the low 16", 70000.7, 70000 & 0xFFFF},
        {"beyond 32 bits: held at 2^32 - 1", 1e12, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WeldRig rig;
        Kelvane::WeldTriggerStart start;
        start.get_settings().set_ActiveSlotId(5);
        start.get_settings().set_IsActiveSlotRightHandSide(1);
        start.get_settings().get_CommandVoltage().set_Value(c.command);
        start.get_settings().get_CommandArcLength().set_Value(c.command);
        start.get_settings().get_CommandWFS().set_Value(c.command);
        start.get_settings().get_CommandArcControl().set_Value(c.command);
        // The start data goes to the receiver before the weld runs, because the report header is
        // filled from it.
        rig.receiver.SetWeldData(start);
        rig.weld(weldOfCountedTenths(2));
        const Bytes report = rig.sink.weldReport();
        EXPECT_EQ(report[report::kTorch], 2) << "the right-hand gun";
        EXPECT_EQ(report[report::kProgramNumber], 5);
        // Four 16-bit command words lie next to each other from kVoltsCommand on. All four
        // commands were given the same value, so one expected word serves for each offset.
        for (size_t offset : {report::kVoltsCommand, report::kVoltsCommand + 2, report::kVoltsCommand + 4,
                              report::kVoltsCommand + 6}) {
            EXPECT_EQ(readU16(&report[offset]), c.word) << "at " << offset;
        }
    }
}

TEST(WeldProcessing, FalseArcsByTheWeldsOwnLengthOrTheConfiguredOne) {
    struct Case {
        const char* name;
        std::map<std::string, int> configuration;
        std::map<std::string, std::string> settings;
        int counted;
        uint16_t weldId;
    };
    const std::map<std::string, std::string> individual7 = {{"useIndividualFalseArc", "true"},
                                                             {"individualFalseArcinTenthsOfSeconds", "7"}};
    // The limit is inclusive: a weld of exactly 7 tenths at a limit of 7 is a false arc and
    // reports weld 65535, while 8 tenths keep weld 10 from the settings. The configured limit
    // applies with ptEnable set; with ptEnable at 0, the same 5 tenths keep their weld number.
    const Case cases[] = {
        {"individual 7: 7 tenths", {}, individual7, 7, 65535},
        {"individual 7: 8 tenths", {}, individual7, 8, 10},
        {"configured 5: 5 tenths", {{"ptEnable", 1}, {"ptFalseArcEnable", 1}, {"ptFalseArcTimeInTenths", 5}}, {}, 5,
         65535},
        {"configured 5: 6 tenths", {{"ptEnable", 1}, {"ptFalseArcEnable", 1}, {"ptFalseArcTimeInTenths", 5}}, {}, 6,
         10},
        {"configured but part tracking off", {{"ptEnable", 0}, {"ptFalseArcEnable", 1}, {"ptFalseArcTimeInTenths", 5}},
         {}, 5, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WeldRig rig(c.configuration);
        auto settings = weldSettings(10, c.settings);
        rig.tracking.settings = settings.get();
        rig.weld(weldOfCountedTenths(c.counted));
        const Bytes report = rig.sink.weldReport();
        EXPECT_EQ(readU16(&report[report::kWeldID]), c.weldId);
        ASSERT_EQ(rig.tracking.welds.size(), 1u) << "a false arc still goes to part tracking";
        EXPECT_EQ(rig.sink.ofType(0x26).size(), 1u);
    }
}

TEST(WeldProcessing, CarbonArcOverridesTheMachinesWeldProcessInfo) {
    WeldRig rig;
    auto settings = weldSettings(10, {{"useDepositionTest", "true"}, {"fMinDepositionGrams", "0.01"}});
    rig.tracking.settings = settings.get();
    // Apart from process 6, none of the machine's values given here may appear in the report.
    // Alloy, wire type, wire size and gas come out as 20, 4, 11 and 18 instead.
    rig.receiver.start(6, 26, 1, 3, 2);
    rig.receiver.trace();
    rig.processing.WMMWeldStartProcessing();
    for (uint16_t index : weldOfCountedTenths(10)) {
        const Bytes packet = profilePacket(index);
        rig.processing.ReceiveAnSPIMessage(static_cast<int>(packet.size()), packet.data(), false);
    }
    rig.receiver.end(0.5);
    rig.processing.WMMWeldEndProcessing(false);

    const Bytes report = rig.sink.weldReport();
    EXPECT_EQ(report[report::kProcess], 6);
    EXPECT_EQ(report[report::kAlloy], 20);
    EXPECT_EQ(report[report::kWireType], 4);
    EXPECT_EQ(report[report::kWireSize], 11);
    EXPECT_EQ(report[report::kGas], 18);
    // The deposition is reported as 0 although the receiver's end was given 0.5. Since 0 lies
    // below the minimum of 0.01 g, the error byte becomes 0x02.
    EXPECT_EQ(readF32(&report[report::kDeposition]), 0.0f);
    EXPECT_EQ(report[report::kDepositionError], 0x02) << "the deposition test sees 0 g";
}

TEST(WeldProcessing, OperationalModesDecideTheTestsAndTheHandOff) {
    // Shared by the blocks below. Ten tenths last 1.0 s, twice the allowed 0.5 s, so the duration
    // fault must appear wherever the test is active, and its absence shows that the mode switched
    // it off.
    auto settings = weldSettings(10, {{"useDurationTest", "true"}, {"fMaxDuration", "0.5"}});
    {
        SCOPED_TRACE("mode 4: no tests, 100 and 100 to part tracking");
        WeldRig rig({{"operationalMode", 4}});
        rig.tracking.settings = settings.get();
        rig.weld(weldOfCountedTenths(10));
        const Bytes report = rig.sink.weldReport();
        // 0x0C covers both duration bits: 0x04 for too long and 0x08 for too short.
        EXPECT_EQ(report[report::kFaultsPDMSB] & 0x0C, 0);
        ASSERT_EQ(rig.tracking.welds.size(), 1u);
        EXPECT_EQ(rig.tracking.welds[0].sp, 100);
        EXPECT_EQ(rig.tracking.welds[0].sa, 100);
        EXPECT_FALSE(rig.tracking.welds[0].useDurationTest);
    }
    {
        SCOPED_TRACE("mode 3: the duration test and the limits' percentages");
        WeldRig rig({{"operationalMode", 3}});
        rig.tracking.settings = settings.get();
        rig.weld(weldOfCountedTenths(10));
        EXPECT_EQ(rig.sink.weldReport()[report::kFaultsPDMSB] & 0x0C, 0x04);
        ASSERT_EQ(rig.tracking.welds.size(), 1u);
        EXPECT_EQ(rig.tracking.welds[0].sp, 20);
        EXPECT_EQ(rig.tracking.welds[0].sa, 99);
        EXPECT_TRUE(rig.tracking.welds[0].useDurationTest);
    }
    {
        SCOPED_TRACE("mode 3 with durations globally disabled");
        // Bit 0x20 of globalDisable takes out the duration test in both places: the report has no
        // duration bit and the handed-off weld has useDurationTest false. Reading with at(0) makes
        // a missing hand-off throw instead of reading past the vector.
        WeldRig rig({{"operationalMode", 3}, {"globalDisable", 0x20}});
        rig.tracking.settings = settings.get();
        rig.weld(weldOfCountedTenths(10));
        EXPECT_EQ(rig.sink.weldReport()[report::kFaultsPDMSB] & 0x0C, 0);
        EXPECT_FALSE(rig.tracking.welds.at(0).useDurationTest);
    }
    {
        SCOPED_TRACE("mode 1: part 1, weld EXTRA, monitoring off, no hand-off");
        WeldRig rig({{"operationalMode", 1}, {"activeSensors", 0x0F}});
        rig.tracking.settings = settings.get();
        rig.weld(weldOfCountedTenths(10));
        const Bytes report = rig.sink.weldReport();
        EXPECT_EQ(readU16(&report[report::kPartID]), 1);
        EXPECT_EQ(readU16(&report[report::kWeldID]), 65534);
        // The high bit marks monitoring as off and is added to the configured sensors: 0x0F | 0x80
        // = 0x8F.
        EXPECT_EQ(report[report::kActiveSensors], 0x8F);
        EXPECT_TRUE(rig.tracking.welds.empty());
        EXPECT_EQ(rig.status.currentWeldId, 65534);
    }
    {
        SCOPED_TRACE("ignoring welds: weld IGNORE, monitoring off");
        WeldRig rig({{"operationalMode", 3}});
        // Ignoring works within mode 3 and keeps part 3, unlike mode 1 above, which reports part
        // 1. The reserved weld numbers differ too: 65533 here, 65534 there.
        rig.status.ignore = true;
        rig.tracking.settings = settings.get();
        rig.weld(weldOfCountedTenths(10));
        const Bytes report = rig.sink.weldReport();
        EXPECT_EQ(readU16(&report[report::kPartID]), 3);
        EXPECT_EQ(readU16(&report[report::kWeldID]), 65533);
        EXPECT_EQ(report[report::kActiveSensors] & 0x80, 0x80);
        EXPECT_EQ(report[report::kFaultsPDMSB] & 0x0C, 0) << "no tests without monitoring";
    }
}

TEST(WeldProcessing, DurationLimitsAndTheStrikesThatContinueAWeld) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> settings;
        uint16_t lastWeldStrike;
        int counted;
        uint8_t durationBits;
        size_t errorReports;
    };
    // A duration equal to the maximum passes, so 21 tenths against 2.1 s must not fail through
    // rounding, as 2.1 has no exact binary form. Being too short is forgiven for a joint and for a
    // strike continuing the last weld, since more arc time may follow; being too long is still
    // flagged for a joint. errorReports counts calls of the reporting action, which also runs once
    // for a weld without faults.
    const Case cases[] = {
        {"21 tenths, maximum 2.1 s", {{"useDurationTest", "true"}, {"fMaxDuration", "2.1"}}, 0, 21, 0, 1},
        {"22 tenths, maximum 2.1 s", {{"useDurationTest", "true"}, {"fMaxDuration", "2.1"}}, 0, 22, 0x04, 1},
        {"too short", {{"useDurationTest", "true"}, {"fMinDuration", "5"}}, 0, 10, 0x08, 1},
        {"too short joint", {{"useDurationTest", "true"}, {"fMinDuration", "5"}, {"isJoint", "true"}}, 0, 10, 0, 0},
        {"too short strike of the last weld", {{"useDurationTest", "true"}, {"fMinDuration", "5"}}, 10, 10, 0, 0},
        {"too long joint", {{"useDurationTest", "true"}, {"fMaxDuration", "0.5"}, {"isJoint", "true"}}, 0, 10, 0x04,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WeldRig rig;
        auto settings = weldSettings(10, c.settings);
        rig.tracking.settings = settings.get();
        // Equal to weld number 10 from the settings, this marks the new weld as another strike of
        // the last one; 0 leaves it a weld of its own.
        rig.status.lastWeldStrike = c.lastWeldStrike;
        rig.weld(weldOfCountedTenths(c.counted));
        EXPECT_EQ(rig.sink.weldReport()[report::kFaultsPDMSB] & 0x0C, c.durationBits);
        EXPECT_EQ(static_cast<size_t>(rig.actions.count("ActionReportWeldErrors(weld,")), c.errorReports);
    }
}

TEST(WeldProcessing, ADepositionBelowTheMinimumOfAJointIsNoError) {
    for (bool joint : {false, true}) {
        SCOPED_TRACE(joint ? "joint" : "weld");
        WeldRig rig;
        // The two runs differ only in isJoint. The single weld's 0x02 proves that the deposited
        // wire is below 0.5 g, so the joint's 0 comes from the joint rule and not from enough
        // wire.
        auto settings = weldSettings(10, {{"useDepositionTest", "true"},
                                          {"fMinDepositionGrams", "0.5"},
                                          {"isJoint", joint ? "true" : "false"}});
        rig.tracking.settings = settings.get();
        rig.weld(weldOfCountedTenths(5));
        EXPECT_EQ(rig.sink.weldReport()[report::kDepositionError], joint ? 0 : 0x02);
    }
}

TEST(WeldProcessing, SPDevicesGetRealTimeDataAndStartAndEndMessagesOnly) {
    WeldRig rig;
    rig.status.sp = true;
    std::vector<uint16_t> indices;
    for (uint16_t i = 1; i <= 30; ++i) {
        indices.push_back(i);
    }
    // 0xFFFF closes the sequence of 1 to 30, making 31 packets. No receiver end or
    // WMMWeldEndProcessing follows, so the end message has to come from the packets alone.
    indices.push_back(0xFFFF);
    rig.receiver.start();
    for (size_t i = 0; i < indices.size(); ++i) {
        const Bytes packet = profilePacket(indices[i]);
        rig.processing.ReceiveAnSPIMessage(static_cast<int>(packet.size()), packet.data(), false);
        if (i == 0) {
            rig.processing.WMMWeldStartProcessing();  // the machine's start, as the pump runs it
        }
    }

    std::vector<uint8_t> types;
    for (const auto& m : rig.sink.sent) {
        if (m.type != 0x24) {
            types.push_back(m.type);
        }
    }
    // With the real-time data left out, this exact list also proves that an SP device gets no 0x23
    // tenths, no weld report and no 0x26 message.
    EXPECT_EQ(types, (std::vector<uint8_t>{0x21, 0x09, 0x21}));
    EXPECT_EQ(rig.sink.ofType(0x24).size(), 31u);
    const auto startEnd = rig.sink.ofType(0x21);
    ASSERT_EQ(startEnd.size(), 2u);
    EXPECT_EQ(startEnd[0].body, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The first byte tells end (1) from start (0), and 0x1F is 31, the number of packets sent.
    EXPECT_EQ(startEnd[1].body, (Bytes{1, 0, 0, 0, 0, 0x1F, 0, 0, 0}));
    EXPECT_EQ(rig.sink.ofType(0x09).at(0).body, (Bytes{35, 10, 0}));
}

TEST(WeldProcessing, AWeldLabelOverrideStaysForEveryLaterWeld) {
    WeldRig rig;
    auto settings = weldSettings(10, {{"WeldLabel", "own label"}});
    rig.tracking.settings = settings.get();
    rig.weld(weldOfCountedTenths(3));
    const Bytes first = rig.sink.weldReport();
    // The label is a fixed 20-byte field without a terminator, padded with spaces, so the string
    // is built from two pointers: 9 characters of text and 11 spaces.
    EXPECT_EQ(std::string(&first[report::kLabel], &first[report::kLabel] + 20), "own label           ");
    rig.processing.ReceiveAWeldLabelOverride("override");
    for (int weld = 0; weld < 2; ++weld) {
        // Drops the previous weld's messages so that weldReport can only find the report of the
        // weld about to run.
        rig.sink.sent.clear();
        rig.weld(weldOfCountedTenths(3));
        const Bytes report = rig.sink.weldReport();
        EXPECT_EQ(std::string(&report[report::kLabel], &report[report::kLabel] + 20), "override            ");
    }
}

TEST(WeldProcessing, PacketsOfOtherSizesAreLoggedAndShortOnesReadNothing) {
    struct Case {
        const char* name;
        int size;
        bool logged;
        uint32_t counted;
        size_t realTime;
    };
    // Only 626 and 4226 bytes are recognized sizes. Any other size is logged, but from 626 bytes
    // up the tenth is still counted, as 627 and 4225 show; what it loses is the real-time data. A
    // 10 kHz packet yields five real-time messages, a 1 kHz packet one.
    const Case cases[] = {
        {"empty", 0, true, 0, 0},        {"three bytes", 3, true, 0, 0},   {"index only", 4, true, 0, 0},
        {"100 bytes", 100, true, 0, 0},  {"one short", 625, true, 0, 0},   {"1 kHz", 626, false, 1, 1},
        {"one over", 627, true, 1, 0},   {"10 kHz", 4226, false, 1, 5},    {"10 kHz one short", 4225, true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kelvane::test::LogCapture log;
        WeldRig rig({{"rawDataSampleRate", 0}});
        rig.processing.WMMWeldStartProcessing();
        // Index 5 belongs to a counted tenth, so a count of 0 can only result from the packet's
        // size.
        const Bytes whole = profilePacket(5, c.size >= 4226 ? carrier::Rate::k10kHz : carrier::Rate::k1kHz);
        // An exact-size heap block, so that any read past its end is caught.
        std::unique_ptr<uint8_t[]> block(new uint8_t[c.size > 0 ? c.size : 1]);
        std::copy(whole.begin(), whole.begin() + std::min<size_t>(c.size, whole.size()), block.get());
        rig.processing.ReceiveAnSPIMessage(c.size, c.size > 0 ? block.get() : nullptr, false);
        EXPECT_EQ(log.contains("ERROR: WeldProcessing::ReceiveASPIMessage - packet size " + std::to_string(c.size) +
                               " not recognized"),
                  c.logged);
        EXPECT_EQ(rig.processing.GetFullTenthsReceived(), c.counted);
        EXPECT_EQ(rig.sink.ofType(0x24).size(), c.realTime);
        // The 0x23 messages follow the counted tenths, not the real-time data: a 627-byte packet
        // gives one 0x23 and no 0x24.
        EXPECT_EQ(rig.sink.ofType(0x23).size(), c.counted);
    }
}

TEST(WeldProcessing, NothingIsSentWithoutAConnectedPcAndProcessingGoesOn) {
    WeldRig rig;
    rig.sink.connected = false;
    rig.weld(weldOfCountedTenths(5));
    EXPECT_TRUE(rig.sink.sent.empty());
    ASSERT_EQ(rig.tracking.welds.size(), 1u);
    // With nothing sent, the copy of the report body held by part tracking is the only proof that
    // the five tenths were processed.
    EXPECT_EQ(readU32(&rig.tracking.welds[0].body[report::kArcTime]), 5u);
}

TEST(WeldProcessing, AForcedEndIsAFalseArcWithoutAdvancedReportOrHandOff) {
    WeldRig rig;
    rig.receiver.start();
    rig.processing.WMMWeldStartProcessing();
    for (uint16_t index : weldOfCountedTenths(20)) {
        const Bytes packet = profilePacket(index);
        rig.processing.ReceiveAnSPIMessage(static_cast<int>(packet.size()), packet.data(), false);
    }
    // The true flag ends the weld without a packet, a receiver end or WMMWeldEndProcessing. The
    // report still goes out, but as a false arc (65535) in spite of 20 counted tenths, and unlike
    // an ordinary false arc it is not handed to part tracking.
    rig.processing.ReceiveAnSPIMessage(0, nullptr, true);
    EXPECT_EQ(readU16(&rig.sink.weldReport()[report::kWeldID]), 65535);
    EXPECT_TRUE(rig.sink.ofType(0x26).empty());
    EXPECT_TRUE(rig.tracking.welds.empty());
}

TEST(WeldProcessing, EndDelayAndDroppedCountsSaturate) {
    WeldRig rig;
    rig.receiver.start();
    rig.processing.WMMWeldStartProcessing();
    const Bytes packet = profilePacket(1);
    rig.processing.ReceiveAnSPIMessage(static_cast<int>(packet.size()), packet.data(), false);
    // 300 is beyond the one-byte counter, which must stop at 255; wrapping would report 300 - 256
    // = 44.
    for (int i = 0; i < 300; ++i) {
        rig.processing.IncementSpiPacketDroppedCount();
    }
    // The clock moves on after the last packet and before the end, which makes an end delay of
    // 70000 ms. It is held at 65535, unlike the command words of the start data, which keep their
    // low 16 bits.
    rig.clock.advanceMs(70000);
    rig.receiver.end(0.02, 70000);
    rig.processing.WMMWeldEndProcessing(false);
    const Bytes report = rig.sink.weldReport();
    EXPECT_EQ(report[report::kSpiDropped], 255);
    EXPECT_EQ(readU16(&report[report::kSpiDelayMs]), 65535);
    EXPECT_EQ(readU16(&report[report::kSpiDelayMs - 2]), 65535) << "the machine's dropped packets";
}

}  // namespace
}  // namespace weldflow::test
