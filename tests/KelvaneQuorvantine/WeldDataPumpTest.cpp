#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "../support/LogCapture.h"
#include "KelvaneQuorvantine/WeldDataPump.h"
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

// The pump's thread held off the processor for 250 ms in an idle pause, while the carrier sends
// the weld's last packets and the machine's end record comes: the packets waiting are the
// carrier's, not its silence, and the weld is reported as if the pump had run all along.
TEST(WeldDataPump, PacketsThatCameWhileThePumpWasHeldOffAreNoTimeOut) {
    for (bool heldOff : {false, true}) {
        SCOPED_TRACE(heldOff ? "held off" : "on time");
        Kelvane::test::LogCapture log;
        PumpRig rig;
        rig.receiver.start();
        rig.receiver.trace();
        rig.packets({1, 2, 3, 4, 5});
        const auto lastPackets = [&rig] {
            rig.blocks.blocks.push_back(profilePacket(6));
            rig.blocks.blocks.push_back(profilePacket(0xFFFF));
            rig.receiver.end();
        };
        if (heldOff) {
            rig.duringNextPause = [&rig, lastPackets] {
                rig.clock.advanceUs(250000);
                lastPackets();
            };
            rig.pump.RunSpiSection();
        } else {
            lastPackets();
        }
        rig.runFor(50);

        EXPECT_EQ(log.count(kTimeout), 0);
        ASSERT_EQ(rig.sink.ofType(0x21).size(), 1u);
        const Bytes report = rig.sink.weldReport();
        EXPECT_EQ(report[report::kSpiDropped], 0);
        EXPECT_EQ(readU32(&report[report::kArcTime]), 5u);
        EXPECT_EQ(rig.status.starts, 1);
        EXPECT_EQ(rig.status.ends, 1);
    }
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
    rig.clock.advanceMs(3000);
    rig.runFor(600);  // the bridge runs on; the next weld's packets come as they are made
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

// One step of a table case: the machine's records of a weld, its raw packets, or the bridge's
// own passes.
struct Step {
    enum Kind {
        Start,        // the machine's start record of weld `weld`
        End,          // its end record
        LiveWeld,     // the machine's start, the raw packets one a tenth as they come, its end
        LiveRaw,      // the raw packets alone, one a tenth as they come
        Backlog,      // all the raw packets at once, as a bridge that fell behind finds them
        FirstPacket,  // the first raw packet alone, as it comes
        RestOfRaw,    // the other packets of a weld begun with FirstPacket, as they come
        Wait,         // `ms` of passes
        Passes,       // `ms` passes, each taking a block when one is there
        Stand,        // the clock moves `ms` without a pass: the bridge stands still
    } kind;
    int weld = 0;
    int ms = 0;
};

// The welds of a case: each with its own length and figures, so that a swap shows.
struct Weld {
    int packets;
    double deposition;
    int tenths() const { return packets - 2; }  // indices 3 on and the last packet
    double arcSeconds() const { return packets / 10.0; }
};
const Weld kWelds[] = {{0, 0}, {14, 0.5}, {26, 0.25}, {9, 0.125}, {19, 0.0625}};

struct Reported {
    uint32_t tenths;
    float deposition;
    bool operator==(const Reported& o) const { return tenths == o.tenths && deposition == o.deposition; }
};
std::ostream& operator<<(std::ostream& out, const Reported& r) {
    return out << "{" << r.tenths << " tenths, " << r.deposition << " g}";
}
// A weld reported without the machine's figures (its raw data's alone) is given as -weld.
Reported reportOf(int weld) {
    if (weld < 0) return {static_cast<uint32_t>(kWelds[-weld].tenths()), 0.0f};
    return {static_cast<uint32_t>(kWelds[weld].tenths()), static_cast<float>(kWelds[weld].deposition)};
}

void play(PumpRig& rig, const Step& step) {
    const Weld& weld = kWelds[step.weld];
    const std::vector<uint16_t> indices =
        weld.packets > 0 ? carrier::weldIndices(weld.packets, 1) : std::vector<uint16_t>{};
    switch (step.kind) {
        case Step::Start:
            rig.receiver.start(4, 26, 1, 3, 2, step.weld);
            break;
        case Step::End:
            rig.receiver.end(weld.deposition, 0, weld.arcSeconds());
            break;
        case Step::LiveWeld:
            rig.receiver.start(4, 26, 1, 3, 2, step.weld);
            rig.packets(indices);
            rig.receiver.end(weld.deposition, 0, weld.arcSeconds());
            break;
        case Step::LiveRaw:
            rig.packets(indices);
            break;
        case Step::Backlog:
            for (uint16_t index : indices) {
                rig.blocks.blocks.push_back(profilePacket(index));
            }
            break;
        case Step::FirstPacket:
            rig.packet(indices.front());
            break;
        case Step::RestOfRaw:
            rig.packets(std::vector<uint16_t>(indices.begin() + 1, indices.end()));
            break;
        case Step::Wait:
            rig.runFor(step.ms);
            break;
        case Step::Passes:
            for (int pass = 0; pass < step.ms; ++pass) {
                rig.pump.RunSpiSection();
            }
            break;
        case Step::Stand:
            rig.clock.advanceMs(step.ms);
            break;
    }
}

// Welds whose records and raw data reach the bridge out of step with each other: a bridge that
// fell behind (the records come as they are made, the raw data all at once later), and welds
// missing on one side. Each weld is reported once with its own end, or not at all.
TEST(WeldDataPump, EachRawWeldIsReportedWithItsOwnMachineWeldOrNotAtAll) {
    using S = Step;
    // The machine making weld k while the bridge stands still: its start, its arc, its end, a pause.
    auto made = [](int k) {
        return std::vector<Step>{
            {S::Start, k}, {S::Stand, k, kWelds[k].packets * 100}, {S::End, k}, {S::Stand, k, 1500}};
    };
    auto join = [](std::initializer_list<std::vector<Step>> parts) {
        std::vector<Step> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const std::vector<Step> settle = {{S::Wait, 0, 10000}};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<int> reported;  // the welds reported, in order (-k: without machine figures)
    };
    const Case cases[] = {
        {"a backlog of two, records first",
         join({made(1), made(2), {{S::Backlog, 1}, {S::Backlog, 2}}, settle}),
         {1, 2}},
        {"a backlog of three, records first",
         join({made(1), made(2), made(3), {{S::Backlog, 1}, {S::Backlog, 2}, {S::Backlog, 3}}, settle}),
         {1, 2, 3}},
        {"a backlog of two, interleaved",
         join({made(1), {{S::Backlog, 1}, {S::Passes, 0, 5}}, made(2), {{S::Backlog, 2}}, settle}),
         {1, 2}},
        {"a backlog of three, interleaved",
         join({made(1),
               {{S::Backlog, 1}, {S::Passes, 0, 3}},
               made(2),
               {{S::Backlog, 2}, {S::Passes, 0, 20}},
               made(3),
               {{S::Backlog, 3}},
               settle}),
         {1, 2, 3}},
        {"raw data without records between two whole welds",
         {{S::LiveWeld, 1},
          {S::Wait, 0, 1500},
          {S::LiveRaw, 2},
          {S::Wait, 0, 1500},
          {S::LiveWeld, 3},
          {S::Wait, 0, 1000}},
         {1, -2, 3}},
        {"raw data without records between two whole welds, in a backlog",
         join({made(1), made(3), {{S::Backlog, 1}, {S::Backlog, 2}, {S::Backlog, 3}}, settle}),
         {1, 3}},
        {"records without raw data between two whole welds",
         {{S::LiveWeld, 1},
          {S::Wait, 0, 1500},
          {S::Start, 2},
          {S::Wait, 0, 2600},
          {S::End, 2},
          {S::Wait, 0, 1500},
          {S::LiveWeld, 3},
          {S::Wait, 0, 1000}},
         {1, 3}},
        {"records without raw data between two whole welds, in a backlog",
         join({made(1), made(2), made(3), {{S::Backlog, 1}, {S::Backlog, 3}}, settle}),
         {1, 3}},
        {"the end after the next weld's first packet",
         {{S::Start, 1},
          {S::LiveRaw, 1},
          {S::Wait, 0, 1500},
          {S::FirstPacket, 2},
          {S::End, 1},
          {S::Start, 2},
          {S::RestOfRaw, 2},
          {S::End, 2},
          {S::Wait, 0, 1000}},
         {2}},
        {"the end after the next weld's first packet, in a backlog",
         join({{{S::Start, 1},
                {S::Stand, 0, 1400},
                {S::Backlog, 1},
                {S::Backlog, 2},
                {S::Wait, 0, 1},
                {S::End, 1}},
               made(2),
               settle}),
         {1, 2}},
        {"the end a second after the next weld's first packet, in a backlog",
         join({{{S::Start, 1},
                {S::Stand, 0, 1400},
                {S::Backlog, 1},
                {S::Backlog, 2},
                {S::Wait, 0, 1100},
                {S::End, 1}},
               made(2),
               settle}),
         {2}},
        {"a weld left open by a module stopped mid-weld, then a backlog",
         join({{{S::Start, 1}, {S::Stand, 0, 3000}},
               made(2),
               made(3),
               {{S::Backlog, 1}, {S::Backlog, 2}, {S::Backlog, 3}},
               settle}),
         {2, 3}},
        {"a backlog after a whole weld",
         join({{{S::LiveWeld, 1}, {S::Wait, 0, 1500}},
               made(2),
               made(3),
               {{S::Backlog, 2}, {S::Backlog, 3}},
               settle}),
         {1, 2, 3}},
        {"a live weld after a backlog",
         join({made(1),
               made(2),
               {{S::Backlog, 1}, {S::Backlog, 2}, {S::Wait, 0, 3000}, {S::LiveWeld, 3}},
               settle}),
         {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PumpRig rig;
        for (const Step& step : c.steps) {
            play(rig, step);
        }
        std::vector<Reported> got;
        for (const SentMessage& m : rig.sink.ofType(0x21)) {
            if (m.body.size() == 272) {
                got.push_back({readU32(&m.body[report::kArcTime]),
                               QuorvantinePeer::readF32(&m.body[report::kDeposition])});
            }
        }
        std::vector<Reported> want;
        for (int weld : c.reported) {
            want.push_back(reportOf(weld));
        }
        EXPECT_EQ(got, want);
        // Each reported weld carries its own machine start (its slot is its number).
        std::vector<int> slots;
        for (const SentMessage& m : rig.sink.ofType(0x21)) {
            if (m.body.size() == 272) slots.push_back(m.body[report::kProgramNumber]);
        }
        std::vector<int> wantSlots;
        for (int weld : c.reported) wantSlots.push_back(std::max(weld, 0));
        EXPECT_EQ(slots, wantSlots);
        EXPECT_FALSE(rig.pump.IsTransferActive());
    }
}

// Figures of one machine weld, each its own so that a weld reported with another's shows: its
// slot is its number, and its end gives that number as the dropped-packet count.
struct Figures {
    int packets;
    double deposition;
    double wfs;
    double gas;
};

struct Seen {
    int slot;
    uint32_t tenths;
    float deposition;
    int endTag;  // the end's dropped-packet count
    float wireAvg, gasAvg;
};

// The welds a case makes, and what the PC was told of them.
struct Scene {
    PumpRig& rig;
    std::map<int, Figures> welds;
    std::map<int, int64_t> madeAtNs{};  // the virtual time each weld was made

    // The arc time the module gives at a weld's end.
    std::function<double(const Figures&)> arc = [](const Figures& f) { return f.packets / 10.0; };

    void start(int k) { rig.receiver.start(4, 26, 1, 3, 2, k); }
    void trace(int k) { rig.receiver.trace(120, 17, welds.at(k).wfs, welds.at(k).gas); }
    void end(int k) { rig.receiver.end(welds.at(k).deposition, k, arc(welds.at(k))); }

    // The machine makes weld k while the bridge stands still (its records come as they are
    // made, unless `records` is false), then pauses 1.5 s.
    void made(int k, bool records = true) {
        madeAtNs[k] = rig.clock.ns;
        if (records) start(k);
        for (int i = 0; i < welds.at(k).packets; ++i) {
            if (records) trace(k);
            rig.clock.advanceMs(100);
        }
        if (records) end(k);
        rig.clock.advanceMs(1500);
    }
    // Weld k's raw data all at once, as a bridge that fell behind finds it; stamped with the
    // times its blocks came when `stamped`.
    void backlog(int k, bool stamped) {
        const std::vector<uint16_t> indices = carrier::weldIndices(welds.at(k).packets, 1);
        for (size_t i = 0; i < indices.size(); ++i) {
            if (stamped) {
                VirtualClock at{madeAtNs.at(k) + static_cast<int64_t>(i + 1) * 100000000LL};
                rig.blocks.pushStamped(profilePacket(indices[i]), at.wall());
            } else {
                rig.blocks.blocks.push_back(profilePacket(indices[i]));
            }
        }
    }
    // Weld k as it is made, records and raw data alike, then a pause of 1.5 s.
    void live(int k) {
        start(k);
        for (uint16_t index : carrier::weldIndices(welds.at(k).packets, 1)) {
            trace(k);
            rig.packet(index);
        }
        end(k);
        rig.runFor(1500);
    }

    std::vector<Seen> reported() const {
        std::vector<Seen> out;
        for (const SentMessage& m : rig.sink.ofType(0x21)) {
            if (m.body.size() == 272) {
                out.push_back({m.body[report::kProgramNumber], readU32(&m.body[report::kArcTime]),
                               QuorvantinePeer::readF32(&m.body[report::kDeposition]), readU16(&m.body[267]),
                               QuorvantinePeer::readF32(&m.body[report::kWireAvg]),
                               QuorvantinePeer::readF32(&m.body[report::kGasAvg])});
            }
        }
        return out;
    }
};

// Checks that the welds reported are `slots`, in order, each with its own raw data, start, end
// and trace samples.
void expectOwnFigures(const Scene& scene, const std::vector<int>& slots) {
    const std::vector<Seen> seen = scene.reported();
    std::vector<int> got;
    for (const Seen& s : seen) got.push_back(s.slot);
    EXPECT_EQ(got, slots);
    for (const Seen& s : seen) {
        SCOPED_TRACE("weld " + std::to_string(s.slot));
        const auto found = scene.welds.find(s.slot);
        ASSERT_NE(found, scene.welds.end());
        const Figures& f = found->second;
        EXPECT_EQ(s.tenths, static_cast<uint32_t>(f.packets - 2)) << "its own raw data";
        EXPECT_FLOAT_EQ(s.deposition, static_cast<float>(f.deposition)) << "its own end";
        EXPECT_EQ(s.endTag, s.slot) << "its own end";
        EXPECT_NEAR(s.wireAvg, f.wfs, 1e-3) << "its own trace samples";
        EXPECT_NEAR(s.gasAvg, f.gas, 1e-3) << "its own trace samples";
    }
}

// In steady running the one machine weld waiting is the raw weld's, whatever its end says of
// its length.
TEST(WeldDataPump, InSteadyRunningEachWeldTakesTheOneMachineWeldWaitingWhateverItsArcTime) {
    struct Case {
        const char* name;
        std::function<double(const Figures&)> arc;
    };
    const Case cases[] = {
        {"arc time 0", [](const Figures&) { return 0.0; }},
        {"arc time a constant 1.0 s", [](const Figures&) { return 1.0; }},
        {"arc time ten times the raw length", [](const Figures& f) { return f.packets; }},
        {"arc time right", [](const Figures& f) { return f.packets / 10.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PumpRig rig;
        Scene scene{rig, {{1, {32, 0.5, 100, 20}}, {2, {45, 0.25, 300, 60}}, {3, {38, 0.125, 200, 40}}}};
        scene.arc = c.arc;
        rig.runFor(1000);
        for (int k : {1, 2, 3}) {
            rig.tracking.weldId = static_cast<uint16_t>(10 + k);
            scene.live(k);
        }
        expectOwnFigures(scene, {1, 2, 3});
        EXPECT_EQ(rig.tracking.welds.size(), 3u);
        for (size_t k = 0; k < rig.tracking.welds.size() && k < 3; ++k) {
            EXPECT_EQ(readU16(&rig.tracking.welds[k].body[report::kWeldID]), 11 + static_cast<int>(k))
                << "its own part tracking id";
        }
    }
}

// On a lossy machine link a weld's end may come only after the next weld's first packet, 1.3 s
// after its own last one, or the module may miss a short weld altogether. In steady running the
// raw weld is still reported once, rather than not at all: with the start and trace of the machine
// weld it took, without end figures, or with no machine figures when it took none. A late end
// closes no later weld, and the next weld, though its first block waited for that end, counts as
// taken as it came, also when it came 0.3 s after the weld before.
TEST(WeldDataPump, InSteadyRunningAWeldWithoutItsEndIsReportedWithoutTheMachinesEndFigures) {
    struct Case {
        const char* name;
        std::set<int> late;    // their end comes after the next weld's first packet
        std::set<int> missed;  // no record of theirs comes at all
        int64_t gapMs;         // from a weld's last packet to the next one's first
    };
    const Case cases[] = {
        {"one end late", {1}, {}, 900},
        {"two ends late in a row", {1, 2}, {}, 900},
        {"a weld the module missed", {}, {2}, 900},
        {"an end late, then a weld the module missed", {1}, {2}, 900},
        {"welds 0.3 s apart, one end late", {2}, {}, 300},
        {"welds 0.3 s apart, two ends late in a row", {1, 2}, {}, 300},
        {"welds 0.3 s apart, a weld the module missed", {}, {2}, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PumpRig rig;
        Scene scene{rig, {{1, {10, 0.5, 100, 20}}, {2, {6, 0.25, 300, 60}}, {3, {12, 0.125, 200, 40}}}};
        rig.runFor(1000);
        int owed = 0;  // the weld whose end is still to come
        bool endless = false;  // the weld before got no end (yet)
        for (int k : {1, 2, 3}) {
            const bool records = c.missed.count(k) == 0;
            const std::vector<uint16_t> indices = carrier::weldIndices(scene.welds.at(k).packets, 1);
            size_t next = 0;
            bool started = false;
            if (endless) {
                // Held until a second after the last weld's last packet; the start of a weld
                // after one the module missed comes before it is taken.
                rig.blocks.blocks.push_back(profilePacket(indices[next++]));
                if (owed == 0 && records) {
                    scene.start(k);
                    started = true;
                }
                rig.runFor(1300 - c.gapMs);
                if (owed != 0) scene.end(owed);
                owed = 0;
            }
            if (records && !started) scene.start(k);
            for (; next < indices.size(); ++next) {
                if (records) scene.trace(k);
                rig.packet(indices[next]);
            }
            if (c.late.count(k) != 0) {
                owed = k;
            } else if (records) {
                scene.end(k);
            }
            endless = owed != 0 || !records;
            rig.runFor(c.gapMs - 100);
        }
        rig.runFor(1500);
        const std::vector<Seen> seen = scene.reported();
        ASSERT_EQ(seen.size(), 3u);
        for (int k : {1, 2, 3}) {
            SCOPED_TRACE("weld " + std::to_string(k));
            const Seen& s = seen[static_cast<size_t>(k - 1)];
            const Figures& f = scene.welds.at(k);
            const bool missed = c.missed.count(k) != 0;
            const bool whole = !missed && c.late.count(k) == 0;
            EXPECT_EQ(s.slot, missed ? 0 : k) << "its own start, or none";
            EXPECT_EQ(s.tenths, static_cast<uint32_t>(f.packets - 2)) << "its own raw data";
            EXPECT_FLOAT_EQ(s.deposition, whole ? static_cast<float>(f.deposition) : 0.0f) << "its own end, or none";
            EXPECT_EQ(s.endTag, whole ? k : 0) << "its own end, or none";
            if (!missed) {
                EXPECT_NEAR(s.wireAvg, f.wfs, 1e-3) << "its own trace samples";
                EXPECT_NEAR(s.gasAvg, f.gas, 1e-3) << "its own trace samples";
            }
        }
    }
}

// A bridge behind: the records come as the welds are made, the raw data later all at once.
TEST(WeldDataPump, InABacklogEachReportCarriesOnlyItsOwnWeldsFigures) {
    // Near-equal lengths, so that length alone cannot tell the welds apart.
    std::map<int, Figures> nearEqual;
    for (int k = 1; k <= 10; ++k) {
        nearEqual[k] = {19 + k, 0.0625 * k, 50.0 * k, 5.0 * k};
    }
    struct Case {
        const char* name;
        std::function<void(Scene&)> play;
        std::vector<int> reported;
    };
    const Case cases[] = {
        {"a backlog of two with their own trace values",
         [](Scene& s) {
             s.made(1);
             s.made(2);
             s.backlog(1, true);
             s.backlog(2, true);
         },
         {1, 2}},
        {"a backlog of three with their own trace values",
         [](Scene& s) {
             s.made(1);
             s.made(2);
             s.made(3);
             s.backlog(1, false);
             s.backlog(2, false);
             s.backlog(3, false);
         },
         {1, 2, 3}},
        {"a weld's records missing inside a backlog",
         [](Scene& s) {
             s.made(1);
             s.made(2, false);
             s.made(3);
             s.backlog(1, true);
             s.backlog(2, true);
             s.backlog(3, true);
         },
         {1, 3}},
        {"a backlog found only 0.3 s after the bridge stood still",
         [](Scene& s) {
             s.made(1);
             s.made(2);
             s.rig.runFor(300);
             s.backlog(1, false);
             s.backlog(2, false);
         },
         {1, 2}},
        {"the receiver's queue overflowing in a backlog",
         [](Scene& s) {
             for (int k = 1; k <= 10; ++k) s.made(k);
             for (int k = 1; k <= 10; ++k) s.backlog(k, false);
         },
         {3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PumpRig rig;
        Scene scene{rig, nearEqual};
        c.play(scene);
        rig.runFor(10000);
        expectOwnFigures(scene, c.reported);
        EXPECT_FALSE(rig.pump.IsTransferActive());
    }
}

// A machine weld left open (a module stopped mid-weld) is taken by the raw weld that follows;
// when the restarted module's start comes, the raw weld is that one's, start values included.
TEST(WeldDataPump, AWeldRePairedAfterALostEndTakesTheNewMachineWeldsStartValues) {
    PumpRig rig;
    Scene scene{rig, {{1, {30, 0.5, 100, 20}}, {2, {30, 0.25, 300, 60}}}};
    rig.runFor(1000);
    scene.start(1);
    scene.trace(1);
    rig.runFor(300);
    const std::vector<uint16_t> indices = carrier::weldIndices(30, 1);
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i == 5) {
            scene.start(2);
        }
        scene.trace(i < 5 ? 1 : 2);
        rig.packet(indices[i]);
    }
    ASSERT_EQ(rig.sink.ofType(0x09).size(), 1u) << "the weld started with machine weld 1";
    scene.end(2);
    rig.runFor(1000);
    const std::vector<Seen> seen = scene.reported();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].slot, 2) << "the start values of the machine weld it took";
    EXPECT_EQ(seen[0].endTag, 2);
    EXPECT_FLOAT_EQ(seen[0].deposition, 0.25f);
}

// A device status whose weld-strike question lets the test act in the middle of a weld end.
class HookedDeviceStatus : public FakeDeviceStatus {
  public:
    std::function<void()> hook;
    bool IsLastWeldAMatch(uint16_t id) const override {
        if (hook) hook();
        return FakeDeviceStatus::IsLastWeldAMatch(id);
    }
};

// The receiver's queue overflows while a weld end is being reported: the report keeps reading
// the weld it began with.
TEST(WeldDataPump, AReportReadsItsWeldAsOneSnapshotWhileTheQueueOverflows) {
    WeldRig rig;
    HookedDeviceStatus status;
    rig.processing.SetDeviceStatus(&status);
    rig.receiver.start(4, 26, 1, 3, 2, 1);
    rig.receiver.trace(120, 17, 100, 20, 1.5, 2.5);
    rig.processing.WMMWeldStartProcessing();
    for (uint16_t index : carrier::weldIndices(12, 1)) {
        const Bytes packet = profilePacket(index);
        rig.processing.ReceiveAnSPIMessage(static_cast<int>(packet.size()), packet.data(), false);
        rig.clock.advanceMs(100);
    }
    rig.receiver.end(0.5, 3);
    int fired = 0;
    status.hook = [&] {
        if (fired++ > 0) return;
        // Eight later welds, each whole: the oldest (this one) is dropped.
        for (int k = 0; k < 8; ++k) {
            rig.receiver.start(7, 30, 5, 6, 9, 9);
            rig.receiver.trace(300, 30, 500, 80, 9.5, 8.5);
            rig.receiver.end(2.0, 99);
        }
    };
    rig.processing.WMMWeldEndProcessing(false);
    ASSERT_EQ(fired, 1) << "the hook met the weld end";
    ASSERT_EQ(rig.receiver.GetNumberOfWeldsDropped(), 1u);
    const Bytes report = rig.sink.weldReport();
    EXPECT_EQ(report[report::kProgramNumber], 1);
    EXPECT_EQ(readU16(&report[267]), 3) << "its own end's dropped-packet count";
    const auto advanced = rig.sink.ofType(0x26);  // the advanced feature weld report
    ASSERT_EQ(advanced.size(), 1u);
    const Bytes& body = advanced[0].body;
    ASSERT_EQ(body.size(), 20u) << "part, weld, heat and motor current";
    // Heat and motor current of its own last trace sample (each entry: id, flags, value).
    EXPECT_FLOAT_EQ(QuorvantinePeer::readF32(&body[6]), 1.5f);
    EXPECT_FLOAT_EQ(QuorvantinePeer::readF32(&body[14]), 2.5f);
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

// The weld start's line carries the time of day, as the PC's report does, not the time since boot
// (which it printed as a date in 1970).
TEST(WeldDataPump, AWeldStartIsPrintedWithTheWallClocksTime) {
    PumpRig rig;
    rig.clock.wallOffsetS = 1797370000;  // 2026-12-15
    const std::string wallAtStart = rig.clock.wall().ToISO8601String();
    testing::internal::CaptureStdout();
    rig.packet(1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("SPI (at weld start) -- packet index: 1\n" + wallAtStart + "\n"),
              std::string::npos)
        << printed;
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
