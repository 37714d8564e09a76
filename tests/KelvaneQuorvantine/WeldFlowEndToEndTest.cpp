// One part of one weld over the real sockets: the simulated carrier plays its raw data over SPI
// into the raw-data source, the module sends its weld records over the weld-data socket to the
// receiver, and part tracking, the weld data pump and weld processing send the reports over the
// PC link to the simulated PC.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "../support/ChildProcess.h"
#include "../support/TempDir.h"
#include "EventClient.h"
#include "KelvaneQuorvantine/QuorvantineGlobals.h"
#include "KelvaneQuorvantine/WeldDataPump.h"
#include "DeviceStatusFixture.h"
#include "KelvaneQuorvantine/PartTracking.h"
#include "PartPrograms.h"
#include "RawDataSource.h"
#include "WeldFlowFixture.h"

namespace weldflow::test {
namespace {

using namespace std::chrono_literals;
using Kelvane::test::builtProgram;
using Kelvane::test::ChildProcess;
using Kelvane::test::TempDir;
using Kelvane::test::waitUntil;
using QuorvantinePeer::readU32;

// Part tracking, the device status and the memory-slot mirror wired as the bridge wires them;
// part 3 with weld 10 selected (default settings and limits), part tracking mode.
class WeldFlowEndToEnd : public Quorvantine::test::DeviceStatusFixture {
  protected:
    // The base SetUp has to run first, because the status and link wired below come from it.
    void SetUp() override {
        DeviceStatusFixture::SetUp();
        status->SetPartTrackingView(&tracking);
        slots.SetEventClient(&client);
        slots.SetDeviceStatus(status.get());
        tracking.SetQuorvantineInterface(link.get());
        tracking.SetBridgeActions(&actions);
        tracking.SetDeviceStatus(status.get());
        tracking.SetDeviceSlots(&slots);
        part = Quorvantine::test::partProgram(R"("PartID":"3")", 1, R"({"WeldID":"10"})");
        tracking.SetSelectedPartSettings(part.get());
        configure({{"operationalMode", "3"}, {"rawDataSampleRate", "3"}, {"sendTimeSeries", "1"},
                   {"sendFeatureSets", "1"}, {"advancedSettings2", "32"}});
    }

    // Tracking holds plain pointers to the three members above it. Members are destroyed in
    // reverse order, so declaring it last makes it go before what it points to.
    DeviceSlots slots;
    Quorvantine::test::RecordingBridgeActions actions;
    std::unique_ptr<PartSettings> part;
    PartTracking tracking;
};

// Copies `count` bytes without a bounds check, so callers assert the body size first. The default
// of 4 fits one little-endian float: 00 00 7A 43 is 0x437A0000, or 250.0.
Bytes at(const Bytes& body, size_t offset, size_t count = 4) {
    return Bytes(body.begin() + static_cast<std::ptrdiff_t>(offset),
                 body.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

TEST_F(WeldFlowEndToEnd, AWeldFromTheCarrierAndTheModuleReachesThePcAsItsReports) {
    auto peer = connectPeer();
    Quorvantine::Globals::isQuorvantineConnected = true;
    // Comes before any weld, so that the part-start report (0x11) leads the frames checked at the
    // end.
    tracking.StartPart();  // clamp on

    TempDir dir;
    Kelvane::ModuleWeldDataReceiver& receiver = Kelvane::ModuleWeldDataReceiver::GetSingleton();
    const std::string weldSocket = dir.file("module_weld_data.unix");
    ASSERT_EQ(receiver.Start(weldSocket), 0) << receiver.GetLastErrno();
    Kelvane::EventClient module("KelvaneModule");
    ASSERT_EQ(module.Connect(weldSocket), 0);
    // A successful Connect on the module's side does not prove that the receiver has taken the
    // connection yet, hence the wait before publishing.
    ASSERT_TRUE(waitUntil([&] { return receiver.IsConnected(); }, 5s));

    DeviceStatusWelds weldStatus(*status);
    WeldProcessing processing;
    processing.SetQuorvantineInterface(link.get());
    processing.SetDeviceConfiguration(&g_DeviceConfiguration);
    processing.SetPartTracking(&tracking);
    processing.SetDeviceStatus(&weldStatus);
    processing.SetDeviceSlots(&slots);
    processing.SetBridgeActions(&actions);

    // The machine's weld start and one trace sample, before the carrier's first packet.
    Kelvane::WeldTriggerStart start;
    start.set_process(4);
    start.set_alloy(26);
    ASSERT_EQ(module.Publish("module_weld_trigger_start", start), 0);
    Kelvane::WeldTraceData trace;
    // Wire feed 250, gas 40, heat 10.5 and motor 11 are looked for again in the frames below.
    trace.get_data().set_amps(120);
    trace.get_data().set_volts(17);
    trace.get_data().set_wfs(250);
    trace.get_data().set_gas(40);
    trace.get_data().set_heat(10.5);
    trace.get_data().set_motor(11);
    ASSERT_EQ(module.Publish("module_weld_trace_data", trace), 0);
    // The trace is published after the start, so seeing its motor value shows the machine's data
    // is in before the carrier is launched.
    ASSERT_TRUE(waitUntil([&] { return receiver.GetMotor() == 11.0; }, 5s));

    const std::string spiSocket = dir.file("spi.sock");
    ChildProcess carrier(builtProgram("tests/peers/CarrierSpi/carrier_spi"),
                         {"--frame-size", "2000", "--weld", "3", "--rate", "10k", spiSocket}, dir.path());
    ASSERT_TRUE(carrier.start());
    // The source connects to this socket, so the carrier must be serving before the source is
    // built. The path is in the environment only while the constructor runs.
    ASSERT_TRUE(carrier.waitForOutput("serving", 10000ms)) << carrier.stderrText();
    ASSERT_EQ(::setenv("KELVANE_SPI_SOCKET", spiSocket.c_str(), 1), 0);
    RawDataSource source;
    ::unsetenv("KELVANE_SPI_SOCKET");
    ASSERT_TRUE(source.IsInitialized());
    DataBufferBlockSource blocks(source);

    // Real clock and real sleep here, unlike PumpRig's virtual ones; rta, wallNow and awaitRecord
    // keep their defaults.
    WeldDataPump::Collaborators c;
    c.source = &blocks;
    c.receiver = &receiver;
    c.processing = &processing;
    c.deviceStatus = &weldStatus;
    c.configuration = &g_DeviceConfiguration;
    c.monotonicNow = [] { return Kelvane::DateTime::Now(CLOCK_MONOTONIC); };
    c.sleep = [](std::chrono::microseconds pause) { std::this_thread::sleep_for(pause); };
    WeldDataPump pump(c);

    // The pump has no thread of its own here: the weld advances only while this loop makes passes,
    // so waitUntil could not replace it. The final done() counts a condition met by the last pass
    // before the deadline.
    auto runUntil = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            pump.RunSpiSection();
        }
        return done();
    };
    ASSERT_TRUE(runUntil([&] { return status->IsWeldInProgress(); })) << "the carrier's first packet";
    // Needs the wait above it: before the weld has begun, this condition is already true and would
    // pass at once.
    ASSERT_TRUE(runUntil([&] { return !status->IsWeldInProgress(); })) << "the carrier's last packet";
    Kelvane::WeldTriggerEnd end;
    end.get_metrics().get_TotalDeposition().set_Value(0.02);
    ASSERT_EQ(module.Publish("module_weld_trigger_end", end), 0);
    // The end metrics are sent only after the last packet, and passes must go on until the pump
    // has used them.
    ASSERT_TRUE(runUntil([&] { return !pump.AreEndMetricsPending(); }));
    ASSERT_TRUE(peer->expect(0x26, 5000ms).has_value());
    source.Close();
    tracking.EndPart();  // clamp off
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto all = peer->frames();
            // One 0x11 comes from StartPart and one from EndPart, so the second means the part's
            // end has reached the PC.
            return std::count_if(all.begin(), all.end(), [](const auto& r) { return r.frame.type == 0x11; }) == 2;
        },
        5000ms));

    std::vector<QuorvantinePeer::PcFrame> frames;
    for (const auto& received : peer->frames()) {
        const uint8_t type = received.frame.type;
        if (type == 0x09 || type == 0x11 || (type >= 0x21 && type <= 0x26)) {  // the part's and weld's
            frames.push_back(received.frame);
        }
    }
    size_t realTime = 0, featureSets = 0;
    std::vector<uint8_t> order;
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto& f = frames[i];
        ASSERT_TRUE(f.newFormat && f.checksumGood);
        // Real-time frames are counted but kept out of `order`, so their number does not disturb
        // the sequence checks.
        if (f.type == 0x24) {
            ++realTime;
            ASSERT_EQ(f.body.size(), 818u);
            EXPECT_EQ(at(f.body, 0, 6), (Bytes{0, 0, 0, 0, 3, 1}));
            continue;
        }
        order.push_back(f.type);
        if (f.type == 0x23) {
            ++featureSets;
            ASSERT_EQ(f.body.size(), 132u);
            // Part 3 and weld 10, each as a little-endian 16-bit number. The floats at 74 and 90
            // are the trace's wire feed 250 and gas 40.
            EXPECT_EQ(at(f.body, 0, 5), (Bytes{3, 0, 10, 0, 0}));
            EXPECT_EQ(at(f.body, 74), (Bytes{0x00, 0x00, 0x7A, 0x43}));
            EXPECT_EQ(at(f.body, 90), (Bytes{0x00, 0x00, 0x20, 0x42}));
            ASSERT_LT(i + 1, frames.size());
            EXPECT_EQ(frames[i + 1].type, 0x25);
            // After part and weld come two pairs of a 16-bit number and a float: 0x62 with 10.5,
            // the heat, and 0x65 with 11, the motor value.
            EXPECT_EQ(frames[i + 1].body, (Bytes{0x03, 0x00, 0x0A, 0x00, 0x62, 0x00, 0x00, 0x00, 0x28, 0x41, 0x65,
                                                 0x00, 0x00, 0x00, 0x30, 0x41}));
        }
    }
    EXPECT_EQ(realTime, 150u);
    EXPECT_EQ(featureSets, 28u);
    // Keeps the indexes counted back from the end, here and in `frames`, from wrapping below zero.
    ASSERT_GE(order.size(), 5u);
    EXPECT_EQ(order[0], 0x11);
    EXPECT_EQ(order[1], 0x09);
    EXPECT_EQ(order[order.size() - 3], 0x21);
    EXPECT_EQ(order[order.size() - 2], 0x26);
    EXPECT_EQ(order.back(), 0x11);

    const auto partStart = QuorvantinePeer::decodePartReport(frames.front().body);
    ASSERT_TRUE(partStart.has_value());
    EXPECT_EQ(partStart->type, 0);
    EXPECT_EQ(partStart->partId, 3);
    const auto button = std::find_if(frames.begin(), frames.end(), [](const auto& f) { return f.type == 0x09; });
    EXPECT_EQ(button->body, (Bytes{0x23, 0x0A, 0x00}));
    // `frames` still holds the real-time frames, so this is the 0x21 report only if none falls
    // among the last three; the size check would catch an 818-byte one.
    const Bytes& report = frames[frames.size() - 3].body;
    ASSERT_EQ(report.size(), 272u);
    // Arc time is in tenths here: 28 matches the 2.8 in the part-end report.
    EXPECT_EQ(readU32(&report[report::kArcTime]), 28u);
    // 450.0, which comes from the carrier's raw data and not from the trace's 120 amps. The next
    // field is 202500, or 450 squared.
    EXPECT_EQ(at(report, 49), (Bytes{0x00, 0x00, 0xE1, 0x43}));
    EXPECT_EQ(at(report, 53), (Bytes{0x00, 0xC1, 0x45, 0x48}));
    EXPECT_EQ(at(report, 113), (Bytes{0x00, 0x20, 0xFD, 0x42}));
    // Wire feed 250, then gas 40, both from the trace; the value at 260 is the 0.02 deposition
    // from the weld end.
    EXPECT_EQ(at(report, 125), (Bytes{0x00, 0x00, 0x7A, 0x43}));
    EXPECT_EQ(at(report, 141), (Bytes{0x00, 0x00, 0x20, 0x42}));
    EXPECT_EQ(at(report, 260), (Bytes{0x0A, 0xD7, 0xA3, 0x3C}));
    EXPECT_EQ(at(report, 35, 5), Bytes(5, 0)) << "no fault bit";
    EXPECT_EQ(frames[frames.size() - 2].body.size(), 20u);
    const auto partEnd = QuorvantinePeer::decodePartReport(frames.back().body);
    ASSERT_TRUE(partEnd.has_value());
    EXPECT_EQ(partEnd->type, 1);
    EXPECT_EQ(partEnd->weldsCompleted, 1);
    EXPECT_EQ(partEnd->arcTime, 2.8f);
    // Follows from wire feed and arc time: 250 x 2.8 / 60 / 12 = 0.9722. The comparison is exact,
    // so reordering that arithmetic may change the last digit.
    EXPECT_EQ(partEnd->wireUsed, 0.97222221f);
}

}  // namespace
}  // namespace weldflow::test
