#include "KelvaneQuorvantine/WeldDataPump.h"

#include <gtest/gtest.h>

#include "../support/LogCapture.h"
#include "WeldFlowFixture.h"

namespace weldflow::test {
namespace {

using QuorvantinePeer::readU16;
using QuorvantinePeer::readU32;

// Its own line: the large-delay error quotes the same text.
constexpr const char* kTimeout = "[error] SPI Transfer ERROR - Time Out without __END_OF_WELD__ flag.";
constexpr const char* kLargeDelay = "Large delay between SPI weld end and API weld end.";

TEST(WeldDataPump, AWeldRunsFromItsFirstPacketToTheMachinesEndRecord) {
    for (bool rtaEnabled : {false, true}) {
        SCOPED_TRACE(rtaEnabled ? "RTA enabled" : "RTA disabled");
        PumpRig rig({{"advancedSettings2", rtaEnabled ? 0x30 : 0x20}});
        rig.packet(1);
        EXPECT_TRUE(rig.pump.IsTransferActive());
        rig.receiver.start();
        rig.receiver.trace();
        rig.packets({2, 3, 4, 5, 6, 7, 8, 9, 10});
        ASSERT_EQ(rig.sink.ofType(0x09).size(), 1u) << "start processing once the machine's start is there";
        rig.packet(0xFFFF);
        EXPECT_FALSE(rig.pump.IsTransferActive());
        EXPECT_TRUE(rig.sink.ofType(0x21).empty()) << "the end waits for the machine's end record";
        rig.receiver.end();
        rig.runFor(1);

        const Bytes report = rig.sink.weldReport();
        EXPECT_EQ(readU32(&report[report::kArcTime]), 9u);
        EXPECT_EQ(readU16(&report[report::kWeldID]), 10);
        EXPECT_EQ(rig.status.starts, 1);
        EXPECT_EQ(rig.status.ends, 1);
        EXPECT_FALSE(rig.receiver.AreWeldEndMetricsAvailable()) << "the end record was taken";
        EXPECT_EQ(rig.pump.WeldsSinceStartup(), 1u);
        EXPECT_EQ(rig.rta.count("start"), rtaEnabled ? 1 : 0);
        EXPECT_EQ(rig.rta.count("data"), rtaEnabled ? 11 : 0);
        EXPECT_EQ(rig.rta.count("end"), rtaEnabled ? 1 : 0);
    }
}

TEST(WeldDataPump, AWithheldLastPacketTimesOutEveryPointEighteenSecondsUntilTheEndRecord) {
    Kelvane::test::LogCapture log;
    PumpRig rig;
    rig.receiver.start();
    rig.receiver.trace();
    rig.packets({1, 2, 3, 4, 5, 6});
    // 100 ms have passed since the last packet (idle passes sleep 5 ms); 80 more make the
    // first time-out.
    rig.runFor(75);
    EXPECT_EQ(log.count(kTimeout), 0);
    rig.runFor(5);
    EXPECT_EQ(log.count(kTimeout), 1);
    rig.runFor(175);
    EXPECT_EQ(log.count(kTimeout), 1);
    rig.runFor(5);
    EXPECT_EQ(log.count(kTimeout), 2);
    rig.runFor(540);  // three more
    EXPECT_EQ(log.count(kTimeout), 5);
    EXPECT_TRUE(rig.pump.IsTransferActive());
    EXPECT_EQ(rig.status.ends, 0);

    rig.receiver.end();
    rig.runFor(200);
    EXPECT_EQ(log.count(kTimeout), 6) << "the next time-out finds the end record and closes the transfer";
    EXPECT_FALSE(rig.pump.IsTransferActive());
    EXPECT_EQ(rig.status.ends, 1) << "the status report stops saying welding";
    const Bytes report = rig.sink.weldReport();
    EXPECT_EQ(report[report::kSpiDropped], 6);
    EXPECT_EQ(readU32(&report[report::kArcTime]), 4u);
    rig.runFor(1000);
    EXPECT_EQ(log.count(kTimeout), 6);
    EXPECT_EQ(rig.sink.ofType(0x21).size(), 1u);
}

TEST(WeldDataPump, AnEndRecordLateByMoreThanTenMillisecondsIsLogged) {
    struct Case {
        const char* name;
        int64_t lateUs;
        const char* logged;  // null: nothing
        uint16_t delayMs;
    };
    const Case cases[] = {
        {"2.5 s", 2500000, "Time difference: (sec:usec): 02:500000", 2500},
        {"5 ms", 5000, nullptr, 5},
        {"10 ms", 10000, nullptr, 10},
        {"10.001 ms", 10001, "Time difference: (sec:usec): 00:10001", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kelvane::test::LogCapture log;
        PumpRig rig;
        rig.receiver.start();
        rig.blocks.blocks = {profilePacket(1), profilePacket(2), profilePacket(3), profilePacket(0xFFFF)};
        for (int i = 0; i < 4; ++i) {
            rig.pump.RunSpiSection();
        }
        rig.clock.advanceUs(c.lateUs);
        rig.receiver.end();
        rig.pump.RunSpiSection();
        ASSERT_EQ(rig.sink.ofType(0x21).size(), 1u);
        EXPECT_EQ(log.contains(kLargeDelay), c.logged != nullptr);
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.contains(c.logged)) << log.text();
        }
        EXPECT_EQ(readU16(&rig.sink.weldReport()[report::kSpiDelayMs]), c.delayMs);
    }
}

TEST(WeldDataPump, BlocksTooShortForAPacketAreLoggedAndReadNoFurther) {
    Kelvane::test::LogCapture log;
    PumpRig rig;
    rig.receiver.start();
    rig.packets({1, 2, 3});
    const Bytes whole = profilePacket(4);
    for (size_t size : {0u, 2u, 100u}) {
        rig.blocks.blocks.push_back(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
        rig.pump.RunSpiSection();
    }
    rig.packets({4, 0xFFFF});
    rig.receiver.end();
    rig.runFor(1);
    EXPECT_EQ(log.count("not recognized"), 3);
    EXPECT_EQ(readU32(&rig.sink.weldReport()[report::kArcTime]), 3u) << "tenths 3, 4 and 0xFFFF";
}

TEST(WeldDataPump, AMachineStartAfterTheLastPacketReportsThatWeldAlone) {
    PumpRig rig;
    rig.receiver.start();
    rig.receiver.trace();
    rig.packets(carrier::weldIndices(12, 1));  // ten tenths
    rig.receiver.end();
    rig.runFor(1);
    ASSERT_EQ(readU32(&rig.sink.weldReport()[report::kArcTime]), 10u);

    // The next weld's packets come before the machine has said anything about it.
    rig.tracking.weldId = 11;
    rig.sink.sent.clear();
    rig.packets(carrier::weldIndices(6, 1));  // four tenths
    EXPECT_TRUE(rig.sink.ofType(0x09).empty());
    rig.receiver.start();
    rig.receiver.end();
    rig.runFor(1);
    const Bytes report = rig.sink.weldReport();
    EXPECT_EQ(readU32(&report[report::kArcTime]), 4u) << "nothing of the previous weld";
    EXPECT_EQ(readU16(&report[report::kWeldID]), 11) << "the weld's own settings, taken at its end";
    EXPECT_EQ(rig.tracking.welds.size(), 2u);
}

// A weld may open with packet 0 and packet 1; the machine's start record may come before, between
// or after them. Wherever it comes, the weld keeps the settings part tracking gave when it came,
// and the PC hears of one weld start.
TEST(WeldDataPump, TheMachinesStartAroundPacketsZeroAndOneSetsUpTheWeldOnce) {
    struct Case {
        const char* name;
        size_t startAfter;  // packets taken before the machine's start
    };
    const Case cases[] = {
        {"before packet 0", 0},
        {"between packets 0 and 1", 1},
        {"after packet 1", 2},
    };
    const std::vector<uint16_t> indices = {0, 1, 2, 3, 4, 5, 0xFFFF};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PumpRig rig;
        auto first = weldSettings(10, {{"WeldLabel", "FIRST"}});
        auto next = weldSettings(11, {{"WeldLabel", "NEXT"}});
        rig.tracking.settings = first.get();
        for (size_t i = 0; i < indices.size(); ++i) {
            if (i == c.startAfter) {
                rig.receiver.start();
                rig.receiver.trace();
            }
            rig.packet(indices[i]);
            if (i == c.startAfter) {
                ASSERT_EQ(rig.sink.ofType(0x09).size(), 1u) << "start processing ran on the start record";
                // Part tracking moves on; the running weld keeps what it was given.
                rig.tracking.weldId = 11;
                rig.tracking.settings = next.get();
            }
        }
        rig.receiver.end();
        rig.runFor(1);

        const Bytes report = rig.sink.weldReport();
        EXPECT_EQ(readU16(&report[report::kWeldID]), 10);
        EXPECT_EQ(std::string(report.begin() + report::kLabel, report.begin() + report::kLabel + 5), "FIRST");
        EXPECT_EQ(readU32(&report[report::kArcTime]), 4u) << "tenths 3, 4, 5 and 0xFFFF";
        EXPECT_EQ(rig.sink.ofType(0x09).size(), 1u) << "no second weld start at the end";
        ASSERT_EQ(rig.tracking.welds.size(), 1u);
    }
}

// A stalled bridge takes the machine's records of welds whose raw data it never saw: their ends
// wait in the receiver. Neither may close a later raw weld, even when its packets pause past the
// time-out, nor pair the welds after it with the end before their own.
TEST(WeldDataPump, AnEndLeftFromAWeldWithoutRawDataClosesNoLaterWeld) {
    Kelvane::test::LogCapture log;
    PumpRig rig;
    rig.receiver.start();
    rig.receiver.end(0.5);  // a weld made while the bridge was stopped
    rig.receiver.start();
    rig.packets({1, 2, 3, 4});
    rig.runFor(150);  // the packets pause past the time-out
    EXPECT_EQ(log.count(kTimeout), 1);
    EXPECT_TRUE(rig.pump.IsTransferActive()) << "the waiting end is not this weld's";
    EXPECT_FALSE(rig.receiver.AreWeldEndMetricsAvailable()) << "the earlier weld's end is dropped";
    EXPECT_EQ(log.count("dropped"), 1);
    rig.packets({5, 6, 7, 0xFFFF});
    EXPECT_TRUE(rig.sink.ofType(0x21).empty()) << "the end waits for the machine's end record";
    rig.receiver.end(0.25);
    rig.runFor(1);
    Bytes report = rig.sink.weldReport();
    EXPECT_FLOAT_EQ(QuorvantinePeer::readF32(&report[report::kDeposition]), 0.25f);
    EXPECT_EQ(rig.status.ends, 1);

    // The weld after it takes its own end, not one left behind.
    rig.sink.sent.clear();
    rig.receiver.start();
    rig.packets(carrier::weldIndices(5, 1));
    rig.receiver.end(0.125);
    rig.runFor(1);
    report = rig.sink.weldReport();
    EXPECT_FLOAT_EQ(QuorvantinePeer::readF32(&report[report::kDeposition]), 0.125f);
    EXPECT_EQ(rig.sink.ofType(0x21).size(), 1u);
}

TEST(WeldDataPump, AStartPacketDuringATransferIsLoggedAndStartsAWeld) {
    Kelvane::test::LogCapture log;
    PumpRig rig;
    rig.receiver.start();
    rig.packets({1, 2, 3, 4});
    rig.packets({1, 2, 3, 0xFFFF});
    rig.receiver.end();
    rig.runFor(1);
    EXPECT_EQ(log.count("SPI Transfer ?error? - First SPI occurs when spiTransferIsActive is true"), 1);
    EXPECT_EQ(rig.status.starts, 2);
    EXPECT_EQ(rig.pump.WeldsSinceStartup(), 2u);
    EXPECT_EQ(readU32(&rig.sink.weldReport()[report::kArcTime]), 2u);
}

TEST(WeldDataPump, AnSPDeviceTakesTheEndRecordWithoutEndProcessing) {
    PumpRig rig({{"advancedSettings2", 0x30}});
    rig.status.sp = true;
    rig.receiver.start();
    rig.packets({1, 2, 3, 0xFFFF});
    rig.receiver.end();
    rig.runFor(1);
    EXPECT_FALSE(rig.receiver.AreWeldEndMetricsAvailable());
    EXPECT_EQ(rig.rta.count("end"), 1);
    for (const auto& m : rig.sink.ofType(0x21)) {
        EXPECT_EQ(m.body.size(), 9u) << "start and end messages only";
    }
    EXPECT_TRUE(rig.tracking.welds.empty());
}

TEST(WeldDataPump, PoweringDownTakesNoBlockButFinishesThePendingWeld) {
    PumpRig rig;
    rig.receiver.start();
    rig.packets({1, 2, 3, 0xFFFF});
    rig.blocks.blocks.push_back(profilePacket(1));
    rig.receiver.end();
    EXPECT_FALSE(rig.pump.RunSpiSection(true));
    EXPECT_EQ(rig.sink.ofType(0x21).size(), 1u);
    EXPECT_EQ(rig.blocks.blocks.size(), 1u);
}

TEST(WeldDataPump, IdlePassesSleepUnlessTheIdleWorkDidSomething) {
    PumpRig rig;
    int work = 0;
    rig.pump.SetIdleWork([&] { return ++work <= 2; });
    for (int pass = 0; pass < 3; ++pass) {
        rig.pump.RunSpiSection();
    }
    EXPECT_EQ(work, 3);
    EXPECT_EQ(rig.sleptUs, 5000) << "5 ms on the pass whose idle work did nothing";
    rig.packets({1, 0xFFFF});
    const int64_t before = rig.sleptUs;
    rig.pump.RunSpiSection();
    EXPECT_EQ(rig.sleptUs - before, 100) << "100 us while the end record is awaited";
}

}  // namespace
}  // namespace weldflow::test
