/*
 * Drives part tracking from a part's start through its welds and the operator's buttons to its
 * end. A test sets the part program, the operational mode and the two clocks, then lays welds or
 * presses buttons. It reads the outcome from the expected weld id, the reports the PC peer
 * received, the recorded hub calls and the publications on the bus. Weld ids near the top of the
 * 16-bit range are special: 65532 is expected between tracked parts and 65534 once the program's
 * list is used up.
 */
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Common/Json/JsonTree.h"
#include "DeviceStatusFixture.h"
#include "EventClient.h"
#include "EventServer.h"
#include "EventTypes.h"
#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/DeviceConfiguration.h"
#include "KelvaneQuorvantine/DeviceSlots.h"
#include "KelvaneQuorvantine/DeviceStatus.h"
#include "KelvaneQuorvantine/PartTracking.h"
#include "PartPrograms.h"
#include "PcBodies.h"
#include "RecordingBridgeActions.h"

namespace Quorvantine::test {
namespace {

using Clock = std::chrono::steady_clock;
// These three report numbers are passed to pcBodies to pick one kind of message out of what the PC
// peer received.
constexpr uint8_t kButtonReport = 0x09;
constexpr uint8_t kPartReport = 0x11;
constexpr uint8_t kJointReport = 0x39;
// SetUp subscribes the watcher to this channel so that drain() can return the memory-slot requests
// published on it.
constexpr const char* kSlotControlChannel = "set_memory_slot_settings_weld_control_request";

// The hub's actions as a recorder; selecting a part makes that program the selected one, as
// the hub does through the settings repository.
class Hub : public RecordingBridgeActions {
  public:
    std::function<void(uint16_t)> onSelect;
    // The callback runs before the call is recorded, so the new program is already in place when
    // part tracking gets control back.
    bool ActionSelectNewPartID(uint16_t id) override {
        if (onSelect) {
            onSelect(id);
        }
        return RecordingBridgeActions::ActionSelectNewPartID(id);
    }
};

// Arc time is in tenths of a second, so the default of 10 is a weld of 1.0 s. The rest stays as
// the clear leaves it, and a test sets just the fields it is about.
WeldReportBody weld(uint16_t id, uint32_t tenths = 10) {
    WeldReportBody body;
    ClearWeldReportBody(body);
    body.WeldID = id;
    body.ArcTime = tenths;
    return body;
}

// Part tracking with the device status wired as the bridge wires it (bus, PC link, watched
// publications), its own memory-slot mirror, the hub recorded, and both clocks in the test's
// hand. Part 3 (welds 10, 20, 30) is selected, mode 3.
class PartTrackingTest : public DeviceStatusFixture {
  protected:
    // The base set-up has to come first, because the status, link and watcher used here are
    // inherited from it. Device status and part tracking each get a pointer to the other, so both
    // directions are wired before a part can start.
    void SetUp() override {
        DeviceStatusFixture::SetUp();
        ASSERT_TRUE(watcher->subscribe(kSlotControlChannel).has_value());
        status->SetPartTrackingView(&tracking);
        slots.SetEventClient(&client);
        slots.SetDeviceStatus(status.get());
        tracking.SetQuorvantineInterface(link.get());
        tracking.SetBridgeActions(&hub);
        tracking.SetDeviceStatus(status.get());
        tracking.SetDeviceSlots(&slots);
        // The lambdas read the members at every call, so a test moves time by changing wallNow or
        // steadyNow and needs no sleep.
        tracking.SetWallClock([this] { return wallNow; });
        tracking.SetSteadyClock([this] { return steadyNow; });
        // Whatever id is asked for, the hub's selection gives a program with that id and the
        // single weld 1.
        hub.onSelect = [this](uint16_t id) {
            select(partProgram("\"PartID\":\"" + std::to_string(id) + "\"", 1, R"({"WeldID":"1"})"));
        };
        select(partProgram(R"("PartID":"3","PartLabel":"Bracket","PartBarcode":"BC-3")", 3,
                           R"({"WeldID":"10"},{"WeldID":"20"},{"WeldID":"30"})"));
        setMode(3);
    }

    // The fixture owns the program and part tracking gets a bare pointer to it. The assignment
    // frees the previous program, so the new pointer has to be handed over before part tracking
    // runs again.
    void select(std::unique_ptr<PartSettings> part) {
        selected = std::move(part);
        tracking.SetSelectedPartSettings(selected.get());
    }
    // Both settings are sent together, so a call without the second argument also puts
    // ptTorchDisable back to 0.
    void setMode(int mode, int ptTorchDisable = 0) {
        configure(
            {{"operationalMode", std::to_string(mode)}, {"ptTorchDisable", std::to_string(ptTorchDisable)}});
    }
    // The duration and deposition checks are switched off by the two false flags after isJoint;
    // tests of a joint's verdict call ReceiveAWeld themselves with real limits.
    void lay(const WeldReportBody& body, bool isJoint = false) {
        tracking.ReceiveAWeld(body, isJoint, false, 0, 60, false, 0, 1, 20, 99);
    }
    void lay(uint16_t id) { lay(weld(id)); }

    DeviceSlots slots;
    Hub hub;
    std::unique_ptr<PartSettings> selected;
    // Declared after the slots, hub and program it points to, so it is destroyed before them.
    PartTracking tracking;
    std::time_t wallNow = 1709820309;  // 2024-03-07 14:05:09 UTC
    // The clamp time is measured on this clock, while wallNow dates the part. A test that wants a
    // part to last must advance this one.
    Clock::time_point steadyNow = Clock::time_point(std::chrono::hours(100));
};

TEST_F(PartTrackingTest, ExpectedWeldsFollowThePartProgram) {
    struct Case {
        const char* name;
        int mode;
        const char* ptsControls;
        std::vector<uint16_t> laid;
        std::vector<uint16_t> expected;  // after the start, then after each weld
    };
    // With PTSControls at 4 the weld after 30 is 31, where otherwise the list ends in 65534.
    // Laying 77, which has no place in the list, leaves 0 as the expected weld. Mode 4 ignores the
    // ids in the list and counts from 1.
    const Case cases[] = {
        {"in list order, then extra", 3, "0", {10, 20, 30, 65534}, {10, 20, 30, 65534, 65534}},
        {"auto-increment past the list", 3, "4", {10, 20, 30, 31}, {10, 20, 30, 31, 32}},
        {"an id the part does not have", 3, "0", {10, 77}, {10, 20, 0}},
        {"ignored and false arcs do not move on", 3, "0", {10, 65533, 65535}, {10, 20, 20, 20}},
        {"auditing counts up", 4, "0", {1, 2, 3}, {1, 2, 3, 4}},
        {"another mode tracks without end checks", 2, "0", {10, 20}, {10, 20, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setMode(c.mode);
        select(partProgram(std::string(R"("PartID":"3","PTSControls":")") + c.ptsControls + "\"", 3,
                           R"({"WeldID":"10"},{"WeldID":"20"},{"WeldID":"30"})"));
        tracking.StartPart();
        // The id is noted once before a weld is laid, so seen is one entry longer than the welds
        // laid.
        std::vector<uint16_t> seen{tracking.GetCurrentWeldID()};
        for (uint16_t id : c.laid) {
            lay(id);
            seen.push_back(tracking.GetCurrentWeldID());
        }
        EXPECT_EQ(seen, c.expected);
        tracking.EndPart();
        EXPECT_EQ(tracking.GetCurrentWeldID(), 65532);
    }
}

TEST_F(PartTrackingTest, WithoutPartTrackingPartZeroIsSelectedAndWeldOneExpected) {
    // In mode 1 StartPart does not put a part in progress; it asks the hub for part 0, whose
    // program holds weld 1.
    setMode(1);
    tracking.StartPart();
    EXPECT_EQ(hub.calls, std::vector<std::string>{"ActionSelectNewPartID(0)"});
    EXPECT_EQ(tracking.GetCurrentPartID(), 0);
    EXPECT_EQ(tracking.GetCurrentWeldID(), 1);
    EXPECT_FALSE(tracking.IsPartInProgress());
    // The sequence in this mode selects part 1 and answers 1, expecting an extra weld.
    EXPECT_EQ(tracking.GetNextWeldInSequence(0, 0, 0), 1);
    EXPECT_EQ(tracking.GetCurrentWeldID(), 65534);
    EXPECT_EQ(tracking.GetCurrentPartID(), 1);
    // No part is in progress, yet the call has an effect in this mode: it goes back from part 1 to
    // part 0 and expects weld 1 again.
    tracking.EndPart();
    EXPECT_EQ(hub.calls, (std::vector<std::string>{"ActionSelectNewPartID(0)", "ActionSelectNewPartID(1)",
                                                   "ActionSelectNewPartID(0)"}));
    EXPECT_EQ(tracking.GetCurrentWeldID(), 1);
}

TEST_F(PartTrackingTest, ButtonsMoveTheExpectedWeldAndAreReportedToThePc) {
    auto peer = connectPc();
    tracking.StartPart();
    lay(10);
    // Welds 10 and 20 are now laid and 30 is expected, so going back to 10 is a real change.
    lay(20);
    // RESYNCH to a weld laid: reported as re-laying it (26), expected until NEXT.
    tracking.ReceiveAResynchButton(10);
    EXPECT_EQ(tracking.GetCurrentWeldID(), 10);
    lay(10);
    lay(10);
    EXPECT_EQ(tracking.GetCurrentWeldID(), 10);
    // NEXT leaves the held weld and goes to the one after it in the list, from 10 to 20, although
    // 20 has been laid before.
    tracking.ReceiveANextButton(0);
    EXPECT_EQ(tracking.GetCurrentWeldID(), 20);
    // RESYNCH to a weld not laid yet: reported as 25, and the list goes on after it.
    tracking.ReceiveAResynchButton(30);
    EXPECT_EQ(tracking.GetCurrentWeldID(), 30);
    // This RESYNCH does not hold: 30 is the last in the list, so laying it once leads to 65534.
    lay(30);
    EXPECT_EQ(tracking.GetCurrentWeldID(), 65534);
    // JOIN holds over the following welds until NEXT.
    tracking.ReceiveAJoinButton(20);
    lay(20);
    lay(20);
    EXPECT_EQ(tracking.GetCurrentWeldID(), 20);
    tracking.ReceiveANextButton(0);
    EXPECT_EQ(tracking.GetCurrentWeldID(), 30);
    tracking.EndPart();
    // NEXT without a part makes after-clamp the expected weld.
    tracking.ReceiveANextButton(0);
    EXPECT_EQ(tracking.GetCurrentWeldID(), 65532);

    // Each body is a button code followed by the weld id, low byte first. NEXT is 0x1B and carries
    // the weld expected afterwards: 20, then 30, then 65532 as FC FF. The JOIN to weld 20 is the
    // fourth body and has the same code, 0x1A, as the RESYNCH to a weld already laid.
    EXPECT_EQ(pcBodies(*peer, kButtonReport), (std::vector<Bytes>{{0x1A, 0x0A, 0x00},
                                                                  {0x1B, 0x14, 0x00},
                                                                  {0x19, 0x1E, 0x00},
                                                                  {0x1A, 0x14, 0x00},
                                                                  {0x1B, 0x1E, 0x00},
                                                                  {0x1B, 0xFC, 0xFF}}));
}

TEST_F(PartTrackingTest, ButtonsThatCannotTakeEffectChangeNothingAndSendNothing) {
    auto peer = connectPc();
    tracking.StartPart();
    lay(10);
    // The refusals are looked for in the printed text, so printing is turned on for these two
    // calls and off again afterwards.
    KelvaneErrorLog::gVerbosity = 0;
    testing::internal::CaptureStdout();
    tracking.ReceiveAResynchButton(65533);
    tracking.ReceiveAJoinButton(65534);
    const std::string out = testing::internal::GetCapturedStdout();
    KelvaneErrorLog::gVerbosity = -1;
    EXPECT_NE(out.find("RESYNCH Button did not take effect."), std::string::npos);
    EXPECT_NE(out.find("JOIN Button did not take effect."), std::string::npos);
    EXPECT_EQ(tracking.GetCurrentWeldID(), 20);
    // Had a refused button sent a report, it would stand before this one. With no RESYNCH or JOIN
    // to leave, NEXT reports weld 20, which was expected already.
    tracking.ReceiveANextButton(0);  // the only button report
    const auto sent = pcBodies(*peer, kButtonReport);
    EXPECT_EQ(sent, std::vector<Bytes>{Bytes({0x1B, 0x14, 0x00})});
}

TEST_F(PartTrackingTest, ResynchingEndsWithItsPart) {
    tracking.StartPart();
    lay(10);
    tracking.ReceiveAResynchButton(10);
    ASSERT_TRUE(tracking.GetState().IsResyncing());
    tracking.EndPart();
    tracking.StartPart();
    EXPECT_FALSE(tracking.GetState().IsResyncing());
    EXPECT_EQ(tracking.GetCurrentWeldID(), 10);
    // Had the hold on weld 10 outlived the first part, laying it would leave 10 expected instead
    // of moving on to 20.
    lay(10);
    EXPECT_EQ(tracking.GetCurrentWeldID(), 20);
}

TEST_F(PartTrackingTest, RepeatedWeldsAreReportedAsJoints) {
    auto peer = connectPc();
    tracking.StartPart();
    // The first strikes of 10 and 20 give no joint report. The second strike of 20 gives one with
    // both arc times added, 12 + 30 = 42 tenths.
    lay(weld(10, 15));
    lay(weld(20, 12));
    lay(weld(20, 30));
    // A joint weld reports its first strike already.
    lay(weld(30, 7), true);
    const auto joints = pcBodies(*peer, kJointReport);
    ASSERT_EQ(joints.size(), 2u);
    const auto first = QuorvantinePeer::decodeWeldReportHeadline(joints[0]);
    const auto second = QuorvantinePeer::decodeWeldReportHeadline(joints[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->weldId, 20);
    EXPECT_EQ(first->arcTime, 42u);
    EXPECT_EQ(first->partId, 0);  // as the weld processing filled it
    EXPECT_EQ(second->weldId, 30);
    EXPECT_EQ(second->arcTime, 7u);
    // The hub is told of weld errors here for the two joints, not for the single strikes.
    EXPECT_EQ(hub.calls, (std::vector<std::string>{"ActionReportWeldErrors(joint,20)",
                                                   "ActionReportWeldErrors(joint,30)"}));
    EXPECT_TRUE(status->IsLastWeldAMatch(30));
}

// The device status keeps whether the last strike was only too short or too light; a joint
// of several strikes is judged on its own verdict.
TEST_F(PartTrackingTest, TheLastStrikeIsMarkedWhenItWasOnlyTooShortOrTooLight) {
    struct Case {
        const char* name;
        FeatureFaults faults;
        uint8_t depositionError;
        bool onlyTooLow;
    };
    // The mark needs bit 0x08 in the second fault byte or 0x02 in the deposition error, and no
    // other fault bit: 0x18 is too short plus a pulse fault and so does not count. The deposition
    // error is treated differently, as 0x03 still counts as too light.
    const Case cases[] = {
        {"no fault", {0, 0, 0, 0, 0}, 0, false},
        {"too short", {0, 0x08, 0, 0, 0}, 0, true},
        {"too light", {0, 0, 0, 0, 0}, 0x02, true},
        {"too light, and heavier than the maximum", {0, 0, 0, 0, 0}, 0x03, true},
        {"too short with a set-point fault", {0, 0x08, 0x04, 0, 0}, 0, false},
        {"too short with a pulse fault", {0, 0x18, 0, 0, 0}, 0, false},
        {"too short with a statistical fault", {0, 0x08, 0, 0, 0x10}, 0, false},
        {"too long", {0, 0x04, 0, 0, 0}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No part has been started, so the strikes of weld 10 are not gathered into a joint and
        // each case is judged on its own bits.
        WeldReportBody body = weld(10);
        body.Faults = c.faults;
        body.DepositionError = c.depositionError;
        lay(body);
        EXPECT_EQ(status->WasLastWeldOrJointDurationOrDepositionTooLow(10), c.onlyTooLow);
    }
    // Two strikes of 1 s, each too short for a 1.5 s minimum, make a joint long enough.
    tracking.StartPart();
    WeldReportBody strike = weld(20, 10);
    strike.Faults.bProcessDeviationMSB = 0x08;
    for (int i = 0; i < 2; ++i) {
        // After the first strike the joint lasts 1.0 s, below the minimum of 1.5 s. The second
        // brings it to 2.0 s, which clears the mark even though that strike still carries 0x08.
        tracking.ReceiveAWeld(strike, true, true, 1.5f, 60.0f, false, 0, 1, 20, 99);
    }
    EXPECT_TRUE(status->IsLastWeldAMatch(20));
    EXPECT_FALSE(status->WasLastWeldOrJointDurationOrDepositionTooLow(20));
}

TEST_F(PartTrackingTest, AJointIsJudgedOnItsWholeDurationAndDeposition) {
    // Minimum and maximum duration are the same, so 21 tenths must compare equal to 2.1f; a
    // rounding difference either way would set a bit. Values add up over the strikes: 0.5 g twice
    // is 1.0 g, just inside the window, while 1.0 g and 1.5 g make 2.5 g, above the maximum of 2.0
    // g.
    struct Case {
        const char* name;
        std::vector<uint32_t> strikes;  // tenths
        std::vector<float> deposition;
        uint8_t durationBits;
        uint8_t depositionError;
    };
    // Duration window 2.1 to 2.1 s, deposition 1.0 to 2.0 g.
    const Case cases[] = {
        {"exactly the limit", {21}, {1.5f}, 0, 0},
        {"a tenth too long", {22}, {1.5f}, 0x04, 0},
        {"a tenth too short", {20}, {1.5f}, 0x08, 0},
        {"two strikes adding up to the limit", {10, 11}, {0.5f, 0.5f}, 0, 0},
        {"too light", {21}, {0.5f}, 0, 0x02},
        {"too heavy over two strikes", {10, 11}, {1.0f, 1.5f}, 0, 0x01},
    };
    auto peer = connectPc();
    size_t reports = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new part for each case keeps the strikes of weld 10 from adding to those of the case
        // before.
        tracking.StartPart();
        for (size_t i = 0; i < c.strikes.size(); ++i) {
            WeldReportBody body = weld(10, c.strikes[i]);
            body.WireDeposition = c.deposition[i];
            // A strike's own verdict does not carry into the joint's.
            body.Faults.bProcessDeviationMSB = 0x0C;
            body.DepositionError = 0x03;
            tracking.ReceiveAWeld(body, true, true, 2.1f, 2.1f, true, 1.0f, 2.0f, 20, 99);
        }
        // The peer's bodies pile up over the cases, and a strike flagged as a joint sends a report
        // each time. The last body is therefore the one that covers the whole joint.
        reports += c.strikes.size();
        const auto joints = pcBodies(*peer, kJointReport);
        ASSERT_EQ(joints.size(), reports);
        const auto joint = QuorvantinePeer::decodeWeldReportHeadline(joints.back());
        ASSERT_TRUE(joint);
        // The mask keeps the two duration bits, 0x04 for too long and 0x08 for too short.
        EXPECT_EQ(joint->faults[1] & 0x0C, c.durationBits);
        EXPECT_EQ(joint->depositionError, c.depositionError);
        tracking.EndPart();
    }
}

TEST_F(PartTrackingTest, StrikesWithoutArcTimeGiveAJointWithoutNaN) {
    auto peer = connectPc();
    tracking.StartPart();
    // Two strikes of zero tenths make a joint of zero arc time, so an average divided by that
    // total would be 0/0.
    WeldReportBody body = weld(20, 0);
    body.fCurrentGlobalAvg = 150.0f;
    lay(body);
    lay(body);
    const auto joints = pcBodies(*peer, kJointReport);
    ASSERT_EQ(joints.size(), 1u);
    // Offsets 49 to 176 hold 32 floats of four bytes each. The first is the average current, which
    // must stay at the 150 that both strikes had.
    for (size_t at = 49; at < 177; at += 4) {
        EXPECT_FALSE(std::isnan(QuorvantinePeer::readF32(&joints[0][at]))) << "float at " << at;
    }
    EXPECT_EQ(QuorvantinePeer::readF32(&joints[0][49]), 150.0f);
}

TEST_F(PartTrackingTest, PartReportsAtStartAndEnd) {
    auto peer = connectPc();
    // The number set is that of the part before; the start raises it, so both reports carry 42.
    tracking.SetCurrentPartNumber(41);
    tracking.StartPart();
    WeldReportBody body = weld(10, 28);
    // Over 2.8 s the wire used is 250 * 2.8 / 60 / 12 = 0.97222 and the gas 40 * 2.8 / 3600 =
    // 0.031111. The other two welds have averages of zero and add nothing.
    body.fWireGlobalAvg = 250.0f;
    body.fGasGlobalAvg = 40.0f;
    lay(body);
    lay(20);
    lay(30);
    // The clamp time is reported in whole seconds with the fraction dropped, so 12.9 s becomes 12.
    steadyNow += std::chrono::milliseconds(12900);
    // With the wall clock moved on, an end report dated at the end would show 22 seconds instead
    // of 9.
    wallNow += 13;
    tracking.EndPart();

    const auto reports = pcBodies(*peer, kPartReport);
    ASSERT_EQ(reports.size(), 2u);
    // 2024-03-07 14:05:09, a start, part 3, count 42, nothing counted yet, then the texts.
    Bytes start = {0x03, 0x07, 0x18, 0x09, 0x05, 0x0E, 0x00, 0x03, 0x00, 0x2A, 0x00};
    // The counts, times and amounts between the part count and the labels are zero at a start. The
    // labels begin at offset 37, take 20 bytes each, and the two error bytes complete the 79.
    start.resize(37, 0x00);
    const std::string texts = "Bracket" + std::string(13, ' ') + "BC-3" + std::string(16, ' ');
    start.insert(start.end(), texts.begin(), texts.end());
    start.insert(start.end(), {0x00, 0x00});
    ASSERT_EQ(start.size(), 79u);
    EXPECT_EQ(reports[0], start);
    const auto end = QuorvantinePeer::decodePartReport(reports[1]);
    ASSERT_TRUE(end);
    EXPECT_EQ(Bytes(reports[1].begin(), reports[1].begin() + 6), Bytes(start.begin(), start.begin() + 6))
        << "the end report carries the start time";
    EXPECT_EQ(end->type, 1);
    EXPECT_EQ(end->partId, 3);
    EXPECT_EQ(end->partCount, 42);
    EXPECT_EQ(end->weldsCompleted, 3);
    EXPECT_EQ(end->weldsMissing, 0);
    EXPECT_EQ(end->weldsExtra, 0);
    EXPECT_EQ(end->clampTime, 12.0f);
    // The sum is formed in float and in the order the welds were laid, as the comparison is exact
    // and rounding can depend on the order.
    EXPECT_EQ(end->arcTime, 2.8f + 1.0f + 1.0f);
    EXPECT_EQ(end->wireUsed, 0.97222221f);
    EXPECT_EQ(end->gasUsed, 0.031111112f);
    EXPECT_EQ(end->errorLsb, 0);
    EXPECT_EQ(end->errorMsb, 0);
}

TEST_F(PartTrackingTest, APartEndInModeThreeCarriesItsErrorBitsEverywhere) {
    select(partProgram(R"("PartID":"3","EndOfPartTestsEnabled":"1","ClampTimeMin":"5.000000")", 3,
                       R"({"WeldID":"10"},{"WeldID":"20"},{"WeldID":"30"})"));
    auto peer = connectPc();
    tracking.StartPart();
    lay(10);
    WeldReportBody faulty = weld(20);
    // A set-point fault on a weld of the program counts as a process fault of the part.
    faulty.Faults.bSetPointDeviation = 0x04;
    lay(faulty);
    // Faults of welds with special ids are not the part's.
    WeldReportBody extra = weld(65534);
    // This is the too-long bit. If it were counted for the part, bit 0x04 would be added and the
    // error byte would be 0x17 instead of 0x13.
    extra.Faults.bProcessDeviationMSB = 0x04;
    lay(extra);
    // Four seconds are below the minimum clamp time of 5 s, the one window test this program
    // enables.
    steadyNow += std::chrono::seconds(4);
    hub.clear();
    testing::internal::CaptureStdout();
    tracking.EndPart();
    const std::string out = testing::internal::GetCapturedStdout();

    // Body 0 is the start report and body 1 the end report; at() throws if the second was not
    // sent.
    const auto end = QuorvantinePeer::decodePartReport(pcBodies(*peer, kPartReport).at(1));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->weldsMissing, 1);
    EXPECT_EQ(end->weldsExtra, 1);
    EXPECT_EQ(end->errorLsb, 0x13);
    EXPECT_EQ(end->errorMsb, 0);
    // The hub gets the high error byte first and then the low one, in decimal: 0x13 is 19.
    EXPECT_EQ(hub.calls, std::vector<std::string>{"ActionReportPartErrors(0,19)"});
    EXPECT_TRUE(status->IsAPartFaultActive());
    // Printed whatever the verbosity.
    EXPECT_NE(out.find("DoAnyWeldProcessFaultsExist() == true"), std::string::npos);
    EXPECT_EQ(out.find("DoAnyWeldDurationFaultsExist() == true"), std::string::npos);
}

TEST_F(PartTrackingTest, AuditingCountsNoExtraWeldsAndSetsNoErrorBits) {
    setMode(4);
    auto peer = connectPc();
    tracking.StartPart();
    lay(1);
    lay(2);
    lay(3);
    tracking.EndPart();
    const auto end = QuorvantinePeer::decodePartReport(pcBodies(*peer, kPartReport).at(1));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->weldsCompleted, 3);
    // Welds 10, 20 and 30 of the program were not laid, so three are missing although three were
    // completed. In mode 3 a missing weld sets an error bit; here it does not, and ids outside the
    // program are not counted as extra.
    EXPECT_EQ(end->weldsMissing, 3);
    EXPECT_EQ(end->weldsExtra, 0);
    EXPECT_EQ(end->errorLsb, 0);
}

TEST_F(PartTrackingTest, LabelOverridesAreCutToTheirField) {
    auto peer = connectPc();
    // The text has 25 letters, of which the 20 up to T fit the field. A shorter text such as the
    // barcode is filled up with blanks.
    tracking.ReceiveAPartLabelOverride("ABCDEFGHIJKLMNOPQRSTUVWXY");
    tracking.ReceiveAPartBarcodeOverride("1234");
    tracking.StartPart();
    tracking.ClearPartLabelOverride();
    tracking.ClearPartBarcodeOverride();
    tracking.StartPart();  // ends the first part, starts again with the program's texts
    const auto reports = pcBodies(*peer, kPartReport);
    // The second StartPart sends two reports, the end of the first part and the new start, so the
    // program's own texts are looked for in the third body.
    ASSERT_EQ(reports.size(), 3u);
    const auto first = QuorvantinePeer::decodePartReport(reports[0]);
    const auto third = QuorvantinePeer::decodePartReport(reports[2]);
    ASSERT_TRUE(first && third);
    EXPECT_EQ(first->label, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(first->barcode, "1234                ");
    EXPECT_EQ(third->label, "Bracket             ");
    EXPECT_EQ(third->barcode, "BC-3                ");
}

TEST_F(PartTrackingTest, StartAndEndOutOfTurn) {
    auto peer = connectPc();
    // Even without a part an end report goes out. It is a cleared body with type 1 in byte 6,
    // compared in full below.
    tracking.EndPart();
    EXPECT_TRUE(log.contains("PartTracking::EndPart() - ERROR - No part is in-process."));
    tracking.StartPart();
    tracking.StartPart();
    EXPECT_TRUE(log.contains(
        "PartTracking::StartPart() - ERROR - A part is already in-process. Force and End and Start a New."));
    const auto reports = pcBodies(*peer, kPartReport);
    ASSERT_EQ(reports.size(), 4u);
    Bytes empty(79, 0);
    empty[0] = 1;
    empty[1] = 1;
    empty[6] = 1;
    std::fill(empty.begin() + 37, empty.begin() + 77, ' ');
    EXPECT_EQ(reports[0], empty);
    std::vector<int> types;
    std::vector<int> counts;
    for (const auto& body : reports) {
        types.push_back(body[6]);
        counts.push_back(QuorvantinePeer::decodePartReport(body)->partCount);
    }
    EXPECT_EQ(types, (std::vector<int>{1, 0, 1, 0}));
    // The count goes up at a start, not at an end: the forced end repeats 1 and the start that
    // follows it sends 2.
    EXPECT_EQ(counts, (std::vector<int>{0, 1, 1, 2}));
}

TEST_F(PartTrackingTest, SettingTheWallClockDuringAPartLeavesTheClampTimeRight) {
    auto peer = connectPc();
    tracking.StartPart();
    // The clock is set back by an hour. A clamp time taken from it would be negative, and a start
    // time read again at the end would show hour 13.
    wallNow -= 3600;
    steadyNow += std::chrono::seconds(7);
    tracking.EndPart();
    const auto end = QuorvantinePeer::decodePartReport(pcBodies(*peer, kPartReport).at(1));
    ASSERT_TRUE(end);
    EXPECT_EQ(end->clampTime, 7.0f);
    EXPECT_EQ(end->start.hour, 14) << "dated at the start";
}

TEST_F(PartTrackingTest, WeldsOutsideAPartAreNotKept) {
    testing::internal::CaptureStdout();
    // Each weld is handled, but none is added to the list of the current part, so the list does
    // not grow between parts.
    for (int i = 0; i < 1000; ++i) {
        lay(65532);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(tracking.GetState().weldsLaidInCurrentPartSoFar.empty());
    EXPECT_EQ(tracking.GetCurrentWeldID(), 65532);
}

TEST_F(PartTrackingTest, TheMemorySlotIsSwitchedOnlyWhenTheNextWeldAsksForIt) {
    const std::string slot3 = R"("useAPowerSupplySetting":"true","thePowerSupplySetting":"3")";
    struct Case {
        const char* name;
        std::string weld;            // the first weld's settings beside its id
        const char* memoryControls;  // the part's
        int activeSlot;
        bool rightHandSide;
        int requestedId;                        // -1: no request
        std::optional<TorchRequest> lastTorch;  // the torch request part tracking adds
        bool inControl;                         // the PC controls the slots afterwards
    };
    // A request goes out if the slot or its side differs from the active one, or if a command is
    // enabled, even when the slot is already active. Left slot 3 is asked for as 3 and right slot
    // 3 as 11, eight higher; a command without a slot setting asks for 0. With MemoryControls at 1
    // a request leaves the PC in control, while a weld with neither setting nor command gives
    // control back.
    const Case cases[] = {
        {"right gun, its slot already active", slot3 + R"(,"isRightGunSelected":"true")", "0", 3, true, -1,
         std::nullopt, false},
        {"right gun, the left slot 3 active", slot3 + R"(,"isRightGunSelected":"true")", "1", 3, false, 11,
         TorchRequest(true, false), true},
        {"left gun, the right slot 3 active", slot3 + R"(,"isLeftGunSelected":"true")", "0", 3, true, 3,
         TorchRequest(false, true), false},
        {"a command, the slot already active",
         slot3 +
             R"(,"isRightGunSelected":"true","isVoltageCommandEnabled":"true","fVoltageCommand":"24.500000")",
         "0", 3, true, 11, TorchRequest(true, false), false},
        {"neither setting nor command releases the PC's control", R"("isSynergic":"true")", "1", 0, false, -1,
         std::nullopt, false},
        {"a command without a setting", R"("isWireSpeedCommandEnabled":"true")", "0", 5, false, 0,
         std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        select(partProgram(std::string(R"("PartID":"3","MemoryControls":")") + c.memoryControls + '"', 1,
                           R"({"WeldID":"10",)" + c.weld + "}"));
        // The active slot must be known before the start, because StartPart already checks the
        // first weld against it. The drain then leaves only what this start publishes.
        slots.SetLastActiveSlotNumber(c.activeSlot, c.rightHandSide);
        drain();
        tracking.StartPart();
        const auto published = drain();
        const auto requests = on(published, kSlotControlChannel);
        ASSERT_EQ(requests.size(), c.requestedId < 0 ? 0u : 1u);
        if (c.requestedId >= 0) {
            EXPECT_EQ(number(requests[0].payload, "Id"), c.requestedId);
        }
        if (c.lastTorch) {
            const auto torches = on(published, "torch_disable_request");
            ASSERT_FALSE(torches.empty());
            // Other torch requests may come earlier in the same start, so the last one, which is
            // the one left in effect, is compared.
            EXPECT_EQ(TorchRequest(flag(torches.back().payload, "DisableLeft"),
                                   flag(torches.back().payload, "DisableRight")),
                      *c.lastTorch)
                << "only the other gun's torch disabled";
        }
        EXPECT_EQ(status->IsQuorvantineInControl(), c.inControl);
        tracking.EndPart();
        EXPECT_FALSE(status->IsQuorvantineInControl()) << "released at the part's end";
    }
}

TEST_F(PartTrackingTest, AWeldWithoutSettingsOnlyPrintsItsId) {
    testing::internal::CaptureStdout();
    // No part is in progress, so the expected weld is 65532, for which the program has no
    // settings. The call must return false and publish nothing; a stray publication is reported
    // with its channel.
    EXPECT_FALSE(tracking.CheckNextWeldForMemorySlotControl());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(
        out,
        "PartTracking::CheckNextWeldForMemorySlotControl() - No Weld Settings for this weld id: 65532\n");
    for (const auto& publication : drain()) {
        ADD_FAILURE() << "published on " << publication.channel;
    }
}

TEST_F(PartTrackingTest, APartEndEnablesTheTorchesUnlessAReasonOrTheConfigurationKeepsThemOff) {
    struct Case {
        const char* name;
        int ptTorchDisable;
        bool workflow;
        bool enabled;
    };
    const Case cases[] = {
        {"nothing keeps them off", 0, false, true},
        {"part faults disable the torches", 1, false, false},
        {"the workflow disabled them", 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setMode(3, c.ptTorchDisable);
        tracking.StartPart();
        if (c.workflow) {
            // The workflow's reason is set after the start, so it is in force when the part ends.
            status->DisableTorchByWorkflow();
        }
        // Requests from the start and from the workflow are dropped here, so that those counted
        // below come from EndPart.
        drain();
        tracking.EndPart();
        const auto requests = torchRequests();
        // A request with both flags false enables both torches; one or more of them is enough.
        EXPECT_EQ(std::count(requests.begin(), requests.end(), TorchRequest(false, false)) > 0, c.enabled);
        if (c.workflow) {
            // The device status is shared by the cases, so the workflow's reason is taken back
            // before another case could run with it.
            status->EnableTorchByWorkflow();
        }
    }
}

}  // namespace
}  // namespace Quorvantine::test
