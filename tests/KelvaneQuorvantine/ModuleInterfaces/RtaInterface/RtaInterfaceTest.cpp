// The RTA bridge against a broker, with the test playing EipGateway on the bus (it sees every
// image the bridge publishes and reports images back), a recording hub, the module weld-data
// receiver's values, a millisecond clock the test sets, and the simulated PC.

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "../BridgeFixture.h"
#include "Common/RTADataConverter.h"
#include "EventTypes.h"
#include "KelvaneQuorvantine/ModuleInterfaces/RtaInterface/RtaInterface.h"
#include "ModuleWeldDataReceiver.h"
#include "SystemPaths.h"
#include "TempDir.h"

namespace {

using namespace Quorvantine::test;

// The RTA bridge has its own bits in the fields it shares with the ADAM bridge: 0x10 enables it
// where 0x08 enables the other. The refusal cases below put the other module's values in these
// fields.
const std::initializer_list<std::pair<const char*, int>> kEverythingAllowed = {{"advancedSettings2", 0x10},
                                                                               {"ptPartStartSelect", 1},
                                                                               {"partFaultResetSource", 0x08},
                                                                               {"ptAdvancedSettings", 0x08}};

// Turns a state into the form EipGateway sends, so that tests can change single fields and still
// enter the bridge through the type UpdateState() takes.
Kelvane::RtaModuleData payloadOf(const RTAData& data) {
    Kelvane::RtaModuleData payload;
    RTADataConverter::Convert(data, payload);
    return payload;
}

// Drives the bridge from the test thread, with time and heartbeat under the test's control. A
// typical test makes a write, takes the image from the bus with nextImage(), and where the next
// step depends on it reports that image back with echo().
class RtaInterfaceTest : public BridgeFixture {
  protected:
    void SetUp() override {
        // Only these three channels are seen by the observer, so expectNothingPublishedBefore()
        // speaks for these alone.
        startBus(
            {"rta_module_data_request", "rta_module_outbound_data_write", "rta_module_process_settings"});
        configure(kEverythingAllowed);
        bridge.SetDeviceConfiguration(&configuration);
        bridge.SetBridgeActions(&actions);
        bridge.SetMillisecondClock([this] { return nowMs; });
        bridge.SetEventClient(&client);
        // The request sent during setup is taken out of the queue, or it would be the first
        // message the "nothing published" checks find.
        ASSERT_TRUE(world.nextOn("rta_module_data_request"));
        auto& receiver = Kelvane::ModuleWeldDataReceiver::GetSingleton();
        // The receiver is one object for the whole process, so end metrics left by an earlier test
        // would hide the "not received" error another test looks for.
        while (receiver.AreWeldEndMetricsAvailable()) {
            receiver.ClearData();
        }
    }

    // The image of a write, as EipGateway reads it.
    static GenericOutBoundStruct_t imageOf(const BusMessage& message) {
        GenericOutBoundStruct_t image;
        // cJSON allocates this text and the caller owns it, hence the cJSON_free() once the words
        // are read.
        char* text = cJSON_PrintUnformatted(message.payload.get());
        Kelvane::RtaModuleOutBoundData words;
        EXPECT_TRUE(words.FromJson(text));
        cJSON_free(text);
        // Compares what the gateway would decode and not the bridge's own object, so a mistake in
        // the JSON form shows up too.
        RTADataConverter::Convert(words, image);
        return image;
    }

    // The next image the bridge writes.
    GenericOutBoundStruct_t nextImage() {
        auto message = world.nextOn("rta_module_outbound_data_write");
        // ASSERT can't be used in a function that returns a value. A missing message is recorded
        // as a failure and the test goes on with an empty image.
        EXPECT_TRUE(message.has_value());
        return message ? imageOf(*message) : GenericOutBoundStruct_t();
    }

    // EipGateway's report of the image it now holds.
    void echo(const GenericOutBoundStruct_t& image) {
        // Starts from the bridge's own state and replaces the outbound image alone. Inputs and
        // status stay equal, so an echo starts no action and no status report.
        RTAData data = bridge.GetState();
        data.output = image;
        bridge.UpdateState(payloadOf(data));
    }

    // Shows that nothing went out before: the next message EipGateway sees is this publish.
    void expectNothingPublishedBefore() {
        // The enable message is sent after the writes under test. A stray image would be queued
        // before it and show the wrong channel.
        expectNextPublishIs([this] { return bridge.WriteIsEnabledToRTAModule(true); },
                            "rta_module_process_settings");
    }

    // Runs heartbeat ticks on a thread of their own, as the heartbeat thread does.
    void tick(int count) {
        std::thread ticker([this, count] {
            for (int i = 0; i < count; ++i) bridge.OnHeartbeatTick();
        });
        // Joined before returning, so every tick has been counted when the test thread calls
        // ServiceHeartbeat().
        ticker.join();
    }

    // Read by the clock function given to the bridge. It is declared before the bridge and so
    // outlives it. The start value is not 0, so an arc time taken from the clock alone would
    // differ from the elapsed time.
    uint64_t nowMs = 1000;
    // A tick that never comes: the tests drive the heartbeat themselves.
    RtaInterface bridge{std::chrono::hours(1)};
};

// Walks through start, running data and end. In ControlByte0, bit 0 is "welding", bit 1 "weld
// result valid" and bit 2 "weld fault".
TEST_F(RtaInterfaceTest, AWeldCycleShowsWeldingThenAValidResultWithItsArcTime) {
    ASSERT_EQ(bridge.WriteWeldStartToRTAModule(), 0);
    GenericOutBoundStruct_t image = nextImage();
    EXPECT_EQ(image.ControlByte0.ToUint8(), 0x01);
    // The running-data images below are built on the reported image, so the gateway's echo is
    // played first.
    echo(image);

    Kelvane::WeldTraceData trace;
    trace.get_data().set_amps(120.06);
    trace.get_data().set_volts(17.3);
    trace.get_data().set_wfs(250.0);
    trace.get_data().set_gas(-3.0);
    Kelvane::ModuleWeldDataReceiver::GetSingleton().SetWeldData(trace);
    // The arc time counts from the weld start at 1000 ms in tenths of a second, cut: 2799 ms gives
    // 27 and 2800 ms gives 28.
    for (const auto& [elapsedMs, tenths] : {std::pair<uint64_t, uint32_t>{2799, 27}, {2800, 28}}) {
        nowMs = 1000 + elapsedMs;
        ASSERT_EQ(bridge.WriteWeldDataToRTAModule(), 0);
        image = nextImage();
        EXPECT_EQ(image.ArcDuration, tenths);
        // 120.06 A in tenths is 1200.6.
        EXPECT_EQ(image.AvgCurrent, 1200);  // cut, not rounded
        EXPECT_EQ(image.AvgVoltage, 173);
        EXPECT_EQ(image.AvgWFS, 250);
        EXPECT_EQ(image.AvgGasflow, 0);  // a negative value gives 0
        EXPECT_EQ(image.ControlByte0.bit0, 1);
    }

    Kelvane::WeldTriggerEnd end;
    end.get_metrics().get_AverageAmperage().set_Value(118.0);
    end.get_metrics().get_AverageVoltage().set_Value(17.25);
    end.get_metrics().get_AverageWFS().set_Value(249.6);
    end.get_metrics().get_AverageGas().set_Value(40.0);
    Kelvane::ModuleWeldDataReceiver::GetSingleton().SetWeldData(end);
    // The end write computes the arc time once more from the clock, so the clock must stand at the
    // moment of the weld's end.
    nowMs = 1000 + 2800;
    ASSERT_EQ(bridge.WriteWeldEndMetricsToRTAModule(), 0);
    image = nextImage();
    EXPECT_EQ(image.ControlByte0.bit0, 0);
    EXPECT_EQ(image.ControlByte0.bit1, 1);
    EXPECT_EQ(image.ControlByte0.bit2, 0);
    EXPECT_EQ(image.ArcDuration, 28u);
    EXPECT_EQ(image.AvgCurrent, 1180);
    // 17.25 V in tenths is 172.5, cut to 172.
    EXPECT_EQ(image.AvgVoltage, 172);
    EXPECT_EQ(image.AvgWFS, 249);
    EXPECT_EQ(image.AvgGasflow, 40);
    // The end metrics were handed to the receiver before the write, so the error for late metrics
    // must not appear.
    EXPECT_FALSE(log.contains("Weld end metrics not received"));
}

// The module reads whole units (tenths for amps and volts), cut: a value is never rounded up,
// but the last bit of a double that lands just under a whole number must not cost a unit.
TEST_F(RtaInterfaceTest, RunningAndEndAveragesAreCutToWholeUnits) {
    struct Case {
        const char* name;
        // Fed both as running data and as end metrics, so one set of expected values serves both
        // images.
        double amps, volts, wfs, gas;
        uint16_t current, voltage, wireSpeed, gasFlow;
    };
    // What an average may come out as: the double next below the whole value.
    const auto justBelow = [](double value) { return std::nextafter(value, 0.0); };
    // 0.7 + 0.6 is 1.2999999999999998 as a double, and plain cutting of its tenths would give 12
    // where 13 is right. The tolerance is tiny: 39.99999999 still becomes 39. Too large a value
    // wraps to 16 bits: 70000 - 65536 = 4464, and 6553.6 A is 65536 tenths, which gives 0.
    const Case cases[] = {
        {"fractions are dropped", 120.06, 17.25, 249.6, 40.99, 1200, 172, 249, 40},
        {"17.3 V is 173", 99.99, 17.3, 250.0, 12.0, 999, 173, 250, 12},
        {"a double just below a whole unit counts as it", 0.7 + 0.6, justBelow(17.3), justBelow(250.0),
         justBelow(40.0), 13, 173, 250, 40},
        {"further below is cut", 120.0999, 17.2999, 249.9999, 39.99999999, 1200, 172, 249, 39},
        {"negative values give 0", -3.0, -0.01, -250.0, -40.0, 0, 0, 0, 0},
        {"NaN gives 0", std::nan(""), std::nan(""), std::nan(""), std::nan(""), 0, 0, 0, 0},
        {"the low 16 bits", 6553.6, 6553.61, 70000.0, 65536.5, 0, 0, 4464, 0},
    };
    auto& receiver = Kelvane::ModuleWeldDataReceiver::GetSingleton();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kelvane::WeldTraceData trace;
        trace.get_data().set_amps(c.amps);
        trace.get_data().set_volts(c.volts);
        trace.get_data().set_wfs(c.wfs);
        trace.get_data().set_gas(c.gas);
        receiver.SetWeldData(trace);
        Kelvane::WeldTriggerEnd end;
        end.get_metrics().get_AverageAmperage().set_Value(c.amps);
        end.get_metrics().get_AverageVoltage().set_Value(c.volts);
        end.get_metrics().get_AverageWFS().set_Value(c.wfs);
        end.get_metrics().get_AverageGas().set_Value(c.gas);
        receiver.SetWeldData(end);

        ASSERT_EQ(bridge.WriteWeldDataToRTAModule(), 0);
        const GenericOutBoundStruct_t running = nextImage();
        ASSERT_EQ(bridge.WriteWeldEndMetricsToRTAModule(), 0);
        // The images are read one after the other, each right after its write, so "running" and
        // "end" can't be mixed up.
        const GenericOutBoundStruct_t atEnd = nextImage();
        for (const GenericOutBoundStruct_t* image : {&running, &atEnd}) {
            SCOPED_TRACE(image == &running ? "running" : "end");
            EXPECT_EQ(image->AvgCurrent, c.current);
            EXPECT_EQ(image->AvgVoltage, c.voltage);
            EXPECT_EQ(image->AvgWFS, c.wireSpeed);
            EXPECT_EQ(image->AvgGasflow, c.gasFlow);
        }
        // Keeps the averages of this case from reaching the next one.
        receiver.ClearData();
    }
}

TEST_F(RtaInterfaceTest, WithoutAWeldStartTheArcTimeIsZeroAndMissingEndMetricsAreLogged) {
    // Had a missing start been taken as time 0, the arc time would come out as 9876543 tenths; the
    // large clock value makes that visible.
    nowMs = 987654321;
    ASSERT_EQ(bridge.WriteWeldDataToRTAModule(), 0);
    EXPECT_EQ(nextImage().ArcDuration, 0u);
    ASSERT_EQ(bridge.WriteWeldEndMetricsToRTAModule(), 0);  // published all the same
    EXPECT_EQ(nextImage().ArcDuration, 0u);
    EXPECT_TRUE(
        log.contains("[error] Weld end metrics not received from API in time to write to RTA module. Global "
                     "avgs may be 0."));
}

// Nothing but the bridge's own memory carries the fault fields between most of these writes, as
// only two images are echoed. Bit 3 of ControlByte0 is "in part", bit 4 "part result valid" and
// bit 5 "part fault".
TEST_F(RtaInterfaceTest, FaultsResetsAndTheClampComposeTheResultFields) {
    // All-zero codes on a bridge without a fault leave the fault bit clear, so a good weld can be
    // reported through the same call.
    ASSERT_EQ(bridge.WriteWeldFaultToRTAModule(0, 0, 0), 0);
    GenericOutBoundStruct_t image = nextImage();
    EXPECT_EQ(image.ControlByte0.bit2, 0);

    ASSERT_EQ(bridge.WriteWeldFaultToRTAModule(0x03, 0x01, 2), 0);
    image = nextImage();
    EXPECT_EQ(image.ControlByte0.bit2, 1);
    EXPECT_EQ(image.WeldResult0.ToUint8(), 0x03);
    EXPECT_EQ(image.WeldResult1.ToUint8(), 0x01);
    // The third argument lands in WeldResult3, not WeldResult2.
    EXPECT_EQ(image.WeldResult3.ToUint8(), 2);

    ASSERT_EQ(bridge.WriteWeldFaultToRTAModule(0, 0, 0), 0);  // a good weld clears the fields, not the bit
    image = nextImage();
    EXPECT_EQ(image.ControlByte0.bit2, 1);
    EXPECT_EQ(image.WeldResult0.ToUint8(), 0);
    EXPECT_EQ(image.WeldResult3.ToUint8(), 0);

    ASSERT_EQ(bridge.WritePartFaultToRTAModule(0x01, 0x13), 0);
    image = nextImage();
    EXPECT_EQ(image.ControlByte0.bit5, 1);
    // The second argument goes to PartResult0 and the first to PartResult1.
    EXPECT_EQ(image.PartResult0.ToUint8(), 0x13);
    EXPECT_EQ(image.PartResult1.ToUint8(), 0x01);

    ASSERT_EQ(bridge.WriteClampOnOffOutputBitToRTAModule(0), 0);
    image = nextImage();
    // 0x04 + 0x10 + 0x20: the clamp's release marks the part result valid and keeps both faults
    // for the PLC to read.
    EXPECT_EQ(image.ControlByte0.ToUint8(), 0x34);  // part result valid, part and weld fault
    echo(image);

    // Clamp on after the faulty part: every result and bits 1, 2, 4, 5 cleared, in part set.
    ASSERT_EQ(bridge.WriteClampOnOffOutputBitToRTAModule(2), 0);
    image = nextImage();
    // Argument 2 switches the clamp on just as 1 does in the next test; 0 is the value for off.
    EXPECT_EQ(image.ControlByte0.ToUint8(), 0x08);
    for (const GenericBitfieldByte* byte : {&image.PartResult0, &image.PartResult1, &image.WeldResult0,
                                            &image.WeldResult1, &image.WeldResult3, &image.WeldFaults}) {
        EXPECT_EQ(byte->ToUint8(), 0);
    }
    echo(image);

    ASSERT_EQ(bridge.WritePartFaultToRTAModule(0, 0x02), 0);
    ASSERT_EQ(bridge.WriteWeldFaultToRTAModule(0x40, 0, 0), 0);
    // Takes the images of the two fault writes out of the queue, so that the next one read is the
    // reset's.
    nextImage();
    nextImage();
    ASSERT_EQ(bridge.WriteResetWeldFaultToRTAModule(), 0);
    image = nextImage();
    // 0x08 for "in part" plus 0x20 for the part fault; 0x04 is gone. The two resets are
    // independent of each other.
    EXPECT_EQ(image.ControlByte0.ToUint8(), 0x28);  // the part fault and the clamp remain
    EXPECT_EQ(image.WeldResult0.ToUint8(), 0);
    EXPECT_EQ(image.PartResult0.ToUint8(), 0x02);
    ASSERT_EQ(bridge.WriteResetPartFaultToRTAModule(), 0);
    image = nextImage();
    EXPECT_EQ(image.ControlByte0.ToUint8(), 0x08);
    EXPECT_EQ(image.PartResult0.ToUint8(), 0);
}

// EipGateway echoes each image some time after it was written; writes made in that window, and
// an echo that comes back stale, must not end the part cycle the PLC sees.
TEST_F(RtaInterfaceTest, TheClampStateHoldsOverEveryWriteUntilClampOff) {
    // From here the in-part bit is held by the bridge itself, whatever image the gateway reports,
    // until a clamp-off write.
    ASSERT_EQ(bridge.WriteClampOnOffOutputBitToRTAModule(1), 0);
    const GenericOutBoundStruct_t clampImage = nextImage();
    EXPECT_EQ(clampImage.ControlByte0.bit3, 1);

    const auto heartbeat = [this] {
        // Eleven ticks make the first heartbeat due.
        tick(11);
        bridge.ServiceHeartbeat();
        auto enable = world.next();  // the enable EipGateway has not confirmed comes first
        EXPECT_TRUE(enable && enable->channel == "rta_module_process_settings");
        // Returns 0 like a successful write, so the heartbeat fits in the list of steps; its image
        // is then read by writeAll.
        return 0;
    };
    struct Step {
        const char* name;
        std::function<int()> write;
    };
    // Each write keeps the bit set; the image of the last is returned.
    const auto writeAll = [this](std::initializer_list<Step> steps) {
        // Value-initialised, so an empty list of steps would return an all-zero image.
        GenericOutBoundStruct_t image{};
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            EXPECT_EQ(step.write(), 0);
            image = nextImage();
            EXPECT_EQ(image.ControlByte0.bit3, 1);
        }
        return image;
    };
    // Before the clamp's echo: the writes of the same pass and a heartbeat.
    GenericOutBoundStruct_t stale = writeAll({
        {"label", [&] { return bridge.WritePartLabelToRTAModule("PART-7"); }},
        {"PC connection", [&] { return bridge.WriteQuorvantineConnectionGoodBadToRTAModule(true); }},
        {"heartbeat", heartbeat},
    });

    // The clamp's echo, then one that reports the bit clear, as a write from before it would.
    echo(clampImage);
    stale.ControlByte0.bit3 = 0;
    echo(stale);
    // These writes follow an echo with the bit clear, so an image built on the reported state
    // alone would drop it.
    const GenericOutBoundStruct_t last = writeAll({
        {"weld start", [&] { return bridge.WriteWeldStartToRTAModule(); }},
        {"weld data", [&] { return bridge.WriteWeldDataToRTAModule(1200, 173, 250, 40, 5); }},
        {"weld end", [&] { return bridge.WriteWeldEndMetricsToRTAModule(); }},
        {"label", [&] { return bridge.WritePartLabelToRTAModule("PART-8"); }},
    });
    // 0x08 + 0x02. The weld start's bit 0x01 has been cleared again by the weld end.
    EXPECT_EQ(last.ControlByte0.ToUint8(), 0x0A);  // in part, the weld's result valid

    // Clamp off ends it, and an echo still carrying the bit does not bring it back.
    ASSERT_EQ(bridge.WriteClampOnOffOutputBitToRTAModule(0), 0);
    // 0x10 for the part result and 0x02 for the weld's, with 0x08 gone.
    EXPECT_EQ(nextImage().ControlByte0.ToUint8(), 0x12);  // part result valid
    // This image still has bit 3 set. Were the bit taken from the report, the next write would
    // start a part the PLC has already seen end.
    echo(last);
    ASSERT_EQ(bridge.WritePartIdToRTAModule(4), 0);
    EXPECT_EQ(nextImage().ControlByte0.ToUint8(), 0x12);
}

// Checks which fields come from the reported image and which the bridge holds itself. None of the
// images written in the loop is echoed, so a field that stays from one write to the next must be
// held by the bridge.
TEST_F(RtaInterfaceTest, EachWriteChangesItsOwnFieldsOverTheReportedImage) {
    struct Case {
        const char* name;
        std::function<int()> write;
        std::function<void(const GenericOutBoundStruct_t&)> check;
    };
    // One character more than the label field takes.
    const std::string label33(33, 'L');
    // The exact values of ControlByte1 matter. "ignore on" gives 0x20 and the later "operator"
    // gives 0x10, not 0x30, because each starts from the reported image. A label that is too long
    // is no error: the write returns 0 and the image goes out with the reported label.
    const Case cases[] = {
        {"ignore on", [&] { return bridge.WriteIgnoreWeldToRTAModule(true); },
         [](const auto& image) { EXPECT_EQ(image.ControlByte1.ToUint8(), 0x20); }},
        {"part id", [&] { return bridge.WritePartIdToRTAModule(42); },
         [](const auto& image) { EXPECT_EQ(image.ActivePartID, 42); }},
        {"part group", [&] { return bridge.WritePartGroupIdToRTAModule(9); },
         [](const auto& image) { EXPECT_EQ(image.ActivePartGroup, 9); }},
        {"weld id", [&] { return bridge.WriteWeldIdToRTAModule(0x1234); },
         [](const auto& image) { EXPECT_EQ(image.CurrentWeldID, 0x1234); }},
        {"operator", [&] { return bridge.WriteWhoIsLoggedInToRTAModule(true, 3); },
         [](const auto& image) {
             EXPECT_EQ(image.ControlByte1.ToUint8(), 0x10);
             EXPECT_EQ(image.WhoLoggedIn, 3);
         }},
        {"label", [&] { return bridge.WritePartLabelToRTAModule("PART-7"); },
         [](const auto& image) { EXPECT_EQ(image.GetPartLabel(), "PART-7"); }},
        {"label over 32 characters", [&] { return bridge.WritePartLabelToRTAModule(label33); },
         [](const auto& image) { EXPECT_EQ(image.GetPartLabel(), "REPORTED"); }},
        {"PC connection", [&] { return bridge.WriteQuorvantineConnectionGoodBadToRTAModule(true); },
         [](const auto& image) { EXPECT_EQ(image.ControlByte1.ToUint8(), 0x02); }},
    };
    // Marks two fields with values that no write in the table sets, so the test can see that they
    // are passed through.
    GenericOutBoundStruct_t reported;
    reported.NextWeldID = 77;
    reported.SetPartLabel("REPORTED");
    echo(reported);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.write(), 0);
        const GenericOutBoundStruct_t image = nextImage();
        c.check(image);
        EXPECT_EQ(image.NextWeldID, 77);  // the rest as reported
    }
    // The weld id stays asserted over an image that reports another.
    reported.CurrentWeldID = 5;
    // The weld id differs here from the other fields: the bridge keeps the last one written and
    // puts it over the reported value.
    echo(reported);
    ASSERT_EQ(bridge.WritePartIdToRTAModule(1), 0);
    EXPECT_EQ(nextImage().CurrentWeldID, 0x1234);
    // The last case of the table wrote the PC connection, and the bridge remembers it apart from
    // the image.
    EXPECT_TRUE(bridge.GetQuorvantineConnectionStatus());
}

// The debug write addresses the image by byte. Byte 16 is WeldResult0, a fault byte the bridge
// keeps for later images; byte 4 is the part group and goes out with this one image.
TEST_F(RtaInterfaceTest, DebugBytesSetTheArrayFormAndFaultBytesPersist) {
    ASSERT_EQ(bridge.WriteDebugOutputByteToRTAModule(16, 0x01), 0);
    EXPECT_EQ(nextImage().WeldResult0.ToUint8(), 0x01);
    ASSERT_EQ(bridge.WritePartIdToRTAModule(3), 0);  // a later write keeps it
    EXPECT_EQ(nextImage().WeldResult0.ToUint8(), 0x01);

    const GenericOutBoundStruct_t before = bridge.GetAccumulator();
    ASSERT_EQ(bridge.WriteDebugOutputByteToRTAModule(4, 7), 0);
    EXPECT_EQ(nextImage().ActivePartGroup, 7);
    // Had the group entered the accumulator, it would be repeated in later images over what the
    // gateway reports.
    EXPECT_TRUE(bridge.GetAccumulator() == before);

    // The id comes from the PC: beyond the array nothing is read, written or sent.
    EXPECT_EQ(bridge.WriteDebugOutputByteToRTAModule(64, 0xFF), -22);
    EXPECT_EQ(bridge.WriteDebugOutputByteToRTAModule(255, 0xFF), -22);
    EXPECT_TRUE(
        log.contains("[error] RtaInterface -- WriteDebugOutputByteToRTAModule() refused, byte id 64"));
    expectNothingPublishedBefore();
}

TEST_F(RtaInterfaceTest, InboundEdgesStartTheHubsActionsInOrder) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, int>> configuration;
        // Edits the inbound image of the second report; the first one is all zero, so each bit set
        // here is a rising edge.
        std::function<void(GenericInBoundStruct_t&)> change;
        std::vector<std::string> calls;
        // A nullptr leaves the log unchecked.
        const char* logged;
    };
    // ControlByte0 has part start in bit 0, weld and part fault reset in bits 1 and 2, and label
    // valid in bit 3; ControlByte1 has ignore in bit 0 and torch disable in bit 1. The bits are
    // handled before the ids and the label. The weld id is used with all 16 bits: 0x0104 selects
    // weld 260.
    const Case cases[] = {
        {"part start",
         {},
         [](auto& in) { in.ControlByte0.AssignBitsFromUint8(0x01); },
         {"ActionPartClampOn()"},
         nullptr},
        {"part start, RTA start select 4",
         {{"ptPartStartSelect", 4}},
         [](auto& in) { in.ControlByte0.AssignBitsFromUint8(0x01); },
         {"ActionPartClampOn()"},
         nullptr},
        {"part start refused, and the part id of the same update not applied",
         {{"ptPartStartSelect", 2}},
         [](auto& in) {
             in.ControlByte0.AssignBitsFromUint8(0x01);
             // A refused action ends the handling of the update, so this id is dropped although
             // part select is allowed.
             in.PartID = 4;
         },
         {},
         "[info] RTA module start/end part disabled -- didn't START part."},
        {"weld and part fault resets",
         {},
         [](auto& in) { in.ControlByte0.AssignBitsFromUint8(0x06); },
         {"ActionResetWeldAlarm()", "ActionResetPartAlarm()"},
         nullptr},
        {"resets not allowed",
         {{"partFaultResetSource", 0x02}},
         [](auto& in) { in.ControlByte0.AssignBitsFromUint8(0x02); },
         {},
         "[info] RTA module reset fault disabled -- didn't reset fault."},
        {"a label with its valid bit is set twice",
         {},
         [](auto& in) {
             // The rising valid bit and the changed text are two separate triggers. Both are met
             // in this report, hence the doubled calls.
             in.ControlByte0.AssignBitsFromUint8(0x08);
             in.SetPartLabel("P1");
         },
         {"ActionSetNewPartBarcode(P1)", "ActionSetNewPartLabel(P1)", "ActionSetNewPartBarcode(P1)",
          "ActionSetNewPartLabel(P1)"},
         nullptr},
        {"ignore, trigger disable, group, part, weld, label",
         {},
         [](auto& in) {
             in.ControlByte1.AssignBitsFromUint8(0x03);
             in.JobID = 2;
             in.PartID = 3;
             in.CurrentWeldID = 0x0104;
             in.SetPartLabel("X");
         },
         {"ActionRequestIgnoreWeldOn()", "ActionDisableTorchByRTA()", "ActionSelectPartGroupId(2)",
          "ActionSelectNewPartID(3)", "ActionSelectNewWeldID(260)", "ActionSetNewPartBarcode(X)",
          "ActionSetNewPartLabel(X)"},
         nullptr},
        {"part and weld select not allowed",
         {{"ptAdvancedSettings", 0x02}},
         [](auto& in) { in.PartID = 3; },
         {},
         "[info] RTA module part select disabled -- didn't to select part."},
        {"weld select not allowed",
         {{"ptAdvancedSettings", 0x02}},
         [](auto& in) { in.CurrentWeldID = 3; },
         {},
         "[info] RTA module weld select disabled -- didn't to select weld."},
        {"slide, position and WPPM bits start nothing",
         {},
         [](auto& in) {
             in.ControlByte1.AssignBitsFromUint8(0x0C);
             in.WPPMResets.AssignBitsFromUint8(0x0F);
             in.CellState0.AssignBitsFromUint8(0xFF);
         },
         {},
         nullptr},
        {"bridge disabled",
         {{"advancedSettings2", 0x08}},
         [](auto& in) { in.ControlByte0.AssignBitsFromUint8(0x07); },
         {},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RtaInterface fresh{std::chrono::hours(1)};
        // Puts back every field an earlier case changed, as the cases share one configuration
        // object.
        configure(kEverythingAllowed);
        for (const auto& [name, value] : c.configuration) configure({{name, value}});
        fresh.SetDeviceConfiguration(&configuration);
        fresh.SetBridgeActions(&actions);
        RTAData data;
        data.status = RTADataStatus::NO_ERROR;
        // The baseline report. It takes the change of status, and with it the status request, out
        // of the case; the calls it made are then cleared.
        fresh.UpdateState(payloadOf(data));
        actions.clear();
        log.clear();
        c.change(data.input);
        // True means the report differed from the state held.
        EXPECT_TRUE(fresh.UpdateState(payloadOf(data)));
        EXPECT_EQ(actions.calls, c.calls);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << log.text();
        }
    }
}

TEST_F(RtaInterfaceTest, FallingEdgesAndARefusedActionEndTheUpdate) {
    // Sets part start, ignore and torch disable, so that the next report makes all three fall at
    // once.
    RTAData data;
    data.status = RTADataStatus::NO_ERROR;
    data.input.ControlByte0.AssignBitsFromUint8(0x01);
    data.input.ControlByte1.AssignBitsFromUint8(0x03);
    bridge.UpdateState(payloadOf(data));
    actions.clear();
    // Lets the hub refuse the clamp-off. The falling ignore and torch bits of the same report must
    // then start nothing.
    actions.results["ActionPartClampOff"] = false;
    data.input.ControlByte0.AssignBitsFromUint8(0x00);
    data.input.ControlByte1.AssignBitsFromUint8(0x00);
    bridge.UpdateState(payloadOf(data));
    EXPECT_EQ(actions.calls, std::vector<std::string>{"ActionPartClampOff()"});

    // The next change is handled afresh.
    actions.results.clear();
    actions.clear();
    // The refused report was stored all the same: the ignore bit counts as 0 here. With the old 1
    // still held, setting it would be no edge and no call would follow.
    data.input.ControlByte1.AssignBitsFromUint8(0x01);
    bridge.UpdateState(payloadOf(data));
    EXPECT_EQ(actions.calls, std::vector<std::string>{"ActionRequestIgnoreWeldOn()"});
    // From 0x01 to 0x02 one bit falls and the other rises; each edge gives its own call, the
    // ignore bit first.
    data.input.ControlByte1.AssignBitsFromUint8(0x02);
    actions.clear();
    bridge.UpdateState(payloadOf(data));
    EXPECT_EQ(actions.calls,
              (std::vector<std::string>{"ActionRequestIgnoreWeldOff()", "ActionDisableTorchByRTA()"}));
    data.input.ControlByte1.AssignBitsFromUint8(0x00);
    actions.clear();
    bridge.UpdateState(payloadOf(data));
    EXPECT_EQ(actions.calls, std::vector<std::string>{"ActionEnableTorchByRTA()"});

    // The same data again does nothing.
    actions.clear();
    // False tells the caller that nothing changed.
    EXPECT_FALSE(bridge.UpdateState(payloadOf(data)));
    EXPECT_TRUE(actions.calls.empty());
}

TEST_F(RtaInterfaceTest, StatusReportsGoToThePc) {
    connectPc();
    bridge.SetQuorvantineInterface(link.get());
    // Plays the hub's part: a status request from the bridge leads back to the send that puts the
    // frame on the PC link.
    actions.rtaStatus = [this] { return bridge.SendStateToQuorvantine(); };

    // A fresh enabled bridge: enabled but not connected, all-zero images.
    ASSERT_EQ(bridge.SendStateToQuorvantine(), 0);
    // The body is one status byte followed by the two images and has a fixed length of 131 bytes.
    // 1 in front means enabled but not connected.
    QuorvantinePeer::Bytes fresh(131, 0);
    fresh[0] = 1;
    EXPECT_EQ(nextPcBody(0x45), fresh);

    // A change of the link status alone: one report, no action.
    RTAData data;
    data.status = RTADataStatus::NO_ERROR;
    data.input.PartID = 0;
    data.output.ActivePartID = 9;
    // Sent over the bus and not through UpdateState(), so that the channel's handler and the JSON
    // form are covered as well.
    ASSERT_TRUE(world.publish("rta_module_data", [&] {
        Kelvane::RtaModuleData payload = payloadOf(data);
        std::string text;
        payload.ToJson(text);
        return text;
    }()));
    ASSERT_TRUE(pumpUntilCalled("ActionRequestRTAStatus()"));
    // The outbound part id changed as well, but only inbound changes start actions.
    EXPECT_EQ(actions.calls, std::vector<std::string>{"ActionRequestRTAStatus()"});
    const auto body = nextPcBody(0x45);
    ASSERT_EQ(body.size(), 131u);
    EXPECT_EQ(body[0], 2);
    // The outbound bytes start at index 65 of the body, and the part id is byte 5 of them.
    EXPECT_EQ(body[65 + 5], 9);  // the outbound array's part id

    // Statuses 5 and 8 count as connected, 6 and 7 do not; disabled is 0 whatever the status.
    for (const auto& [status, expected] :
         {std::pair<RTADataStatus, ModuleInterface::Status>{
              RTADataStatus::NO_DATA_RECEIVED_FROM_RTA_MODULE_YET,
              ModuleInterface::CONNECTED_AND_OPERATIONAL},
          {RTADataStatus::UINT_NOT_A_VALID_STATUS, ModuleInterface::CONNECTED_AND_OPERATIONAL},
          {RTADataStatus::NO_CLIENT_CONNECTION, ModuleInterface::ENABLED_BUT_NOT_CONNECTED},
          {RTADataStatus::RTA_MODULE_INTERFACE_SERVER_IS_DOWN, ModuleInterface::ENABLED_BUT_NOT_CONNECTED}}) {
        // The same images go in each time, so only the status decides the result.
        data.status = status;
        bridge.UpdateState(payloadOf(data));
        EXPECT_EQ(bridge.GetInterfaceStatus(), expected) << int(status);
    }
    configure({{"advancedSettings2", 0}});
    EXPECT_EQ(bridge.GetInterfaceStatus(), ModuleInterface::NOT_ENABLED_FOR_OPERATION);
    actions.clear();
    data.status = RTADataStatus::NO_ERROR;
    // A part start that an enabled bridge would follow. Here the changed status is still reported,
    // and the bit is ignored.
    data.input.ControlByte0.AssignBitsFromUint8(0x01);
    bridge.UpdateState(payloadOf(data));
    EXPECT_EQ(actions.calls, std::vector<std::string>{"ActionRequestRTAStatus()"});
}

TEST_F(RtaInterfaceTest, HandlersOfTheGatewaysReplies) {
    // Another sink changes nothing; the PC application's sink sets the connection bit.
    ASSERT_TRUE(world.publish("sink_status", R"({"sinkName":"kelvanevirn","connected":true})"));
    ASSERT_TRUE(world.publish("sink_status", R"({"sinkName":"quorvantine","connected":true})"));
    ASSERT_TRUE(pumpUntilCalled("ActionRequestRTAStatus()"));
    // Both sink messages are handled by now, and the single request belongs to the second.
    EXPECT_EQ(actions.calls, std::vector<std::string>{"ActionRequestRTAStatus()"});
    auto next = world.next();
    ASSERT_TRUE(next);
    ASSERT_EQ(next->channel, "rta_module_outbound_data_write") << "another sink's status was written";
    EXPECT_TRUE(bridge.GetQuorvantineConnectionStatus());

    ASSERT_TRUE(world.publish("rta_module_socket_connection_status_reply", R"({"Errno":0})"));
    // This reply asks for a status even with Errno 0, so the request can serve as the sign that it
    // has been handled.
    ASSERT_TRUE(pumpUntilCalled("ActionRequestRTAStatus()"));
    EXPECT_FALSE(log.contains("unable to start server"));
    ASSERT_TRUE(world.publish("rta_module_socket_connection_status_reply", R"({"Errno":98})"));
    ASSERT_TRUE(pumpUntilCalled("ActionRequestRTAStatus()"));
    EXPECT_TRUE(
        log.contains("[error] RTA module process unable to start server on given socket port. Errno 98 - "
                     "Address already in use"));

    ASSERT_TRUE(world.publish("rta_module_process_settings_reply", R"({"IsProcessEnabled":false})"));
    // Waits for the log line itself, the effect this test looks for, and not for a hub call.
    ASSERT_TRUE(pump([&] { return log.contains("enablement not updated"); }));
    EXPECT_TRUE(
        log.contains("[error] RTA module process enablement not updated. Expected = true, actual = false."));
    ASSERT_TRUE(world.publish("rta_module_process_settings_reply", R"({"IsProcessEnabled":true})"));
    ASSERT_TRUE(pump([&] { return bridge.GetProcessEnabled(); }));
}

// Ticks are only counted on the heartbeat's thread; the publishing happens in ServiceHeartbeat()
// on the main loop's thread. With the counts below, writes come due at ticks 11, 21 and 31.
TEST_F(RtaInterfaceTest, TheHeartbeatWritesEveryTenthTickAndRepeatsAMissingEnable) {
    tick(10);
    bridge.ServiceHeartbeat();
    expectNothingPublishedBefore();  // also the enable EipGateway has not confirmed

    // The 11th tick: the enable again (not confirmed), then the image with the bit inverted.
    tick(1);
    bridge.ServiceHeartbeat();
    auto enable = world.next();
    ASSERT_TRUE(enable);
    EXPECT_EQ(enable->channel, "rta_module_process_settings");
    GenericOutBoundStruct_t image = nextImage();
    // The reported bit is 0, so the written one is 1.
    EXPECT_EQ(image.ControlByte1.bit0, 1);
    // A second write here would stay in the queue and later turn up where the test expects the
    // image of the 31st tick.
    bridge.ServiceHeartbeat();  // one write per due tick

    // No echo: the 21st tick writes the same bit again.
    tick(10);
    bridge.ServiceHeartbeat();
    EXPECT_EQ(world.next()->channel, "rta_module_process_settings");
    // The bit is the inverse of the reported one, not of the last one written. Without an echo it
    // stays 1, so the PLC sees no change while the gateway does not answer.
    EXPECT_EQ(nextImage().ControlByte1.bit0, 1);

    // Echoed and confirmed: the 31st tick inverts the reported bit and sends no enable.
    echo(image);
    // A confirmed enable ends its repetition; the next message must then be the image itself.
    ASSERT_TRUE(world.publish("rta_module_process_settings_reply", R"({"IsProcessEnabled":true})"));
    ASSERT_TRUE(pump([&] { return bridge.GetProcessEnabled(); }));
    tick(10);
    bridge.ServiceHeartbeat();
    auto next = world.next();
    ASSERT_TRUE(next);
    ASSERT_EQ(next->channel, "rta_module_outbound_data_write");
    // The echo reported 1, so the bit goes back to 0.
    EXPECT_EQ(imageOf(*next).ControlByte1.bit0, 0);

    // Disabled: a due heartbeat writes nothing.
    configure({{"advancedSettings2", 0}});
    tick(10);
    bridge.ServiceHeartbeat();
    expectNothingPublishedBefore();
}

// The destructor has to wake the heartbeat thread. Were it to wait for the running tick to end,
// leaving the scope would take about a second and miss the 900 ms limit.
TEST_F(RtaInterfaceTest, TheHeartbeatThreadEndsWithinATick) {
    const auto start = std::chrono::steady_clock::now();
    {
        RtaInterface running;  // the real one-second tick
        running.SetDeviceConfiguration(&configuration);
        running.SetEventClient(&client);
        // Gives the heartbeat thread time to start and enter its wait, the case in which ending it
        // could take long.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        running.ServiceHeartbeat();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST_F(RtaInterfaceTest, MissingCollaboratorsAreLoggedAndRefused) {
    RtaInterface alone{std::chrono::hours(1)};
    EXPECT_FALSE(alone.GetIsEnabled());
    EXPECT_EQ(alone.GetInterfaceStatus(), ModuleInterface::NOT_ENABLED_FOR_OPERATION);
    EXPECT_EQ(alone.SendStateToQuorvantine(), -1);
    EXPECT_EQ(alone.WriteWeldStartToRTAModule(), -1);
    // Byte id 0 is valid, so the -1 comes from the missing client and not from the range check,
    // which gives -22.
    EXPECT_EQ(alone.WriteDebugOutputByteToRTAModule(0, 1), -1);
    EXPECT_EQ(alone.WriteIsEnabledToRTAModule(true), -1);
    alone.SetEventClient(nullptr);
    // A null client and an unconnected one give the same text. The weld start and the debug byte
    // both fail in WriteOutputToRTAModule(), which is why the log names that method.
    expectLogged(
        {"[critical] RtaInterface -- GetIsEnabled() failed, pdeviceConfiguration is a nullptr.",
         "[critical] RtaInterface -- GetInterfaceStatus() failed, pdeviceConfiguration is a nullptr.",
         "[critical] RtaInterface -- pquorvantine is a nullptr.",
         "[critical] RtaInterface -- WriteOutputToRTAModule() failed, event client is not connected.",
         "[critical] RtaInterface -- WriteIsEnabledToRTAModule() failed, event client is not "
         "connected."});
}

// An unconnected client is connected to the device's bus socket; with no broker there, the
// bridge logs and does nothing more.
TEST(RtaInterfaceSetUp, AnUnconnectedClientIsConnectedToTheBusSocket) {
    // A plain TEST without BridgeFixture, whose startBus() connects the client beforehand and so
    // would skip the path tested here.
    Kelvane::test::LogCapture log;
    Kelvane::test::ScopedSystemRoot root;
    // Creates the directory for the socket under the temporary root but starts no broker, so
    // connecting must fail.
    ASSERT_EQ(Kelvane::makeDirectories(root.file("/var")), 0);
    {
        Kelvane::EventClient client{"KelvaneQuorvantine"};
        // Declared after the client, so the bridge goes first when the scope ends.
        RtaInterface bridge{std::chrono::hours(1)};
        bridge.SetEventClient(&client);
        EXPECT_FALSE(client.IsConnected());
        EXPECT_TRUE(log.contains(
            "[critical] RtaInterface -- SetEventClient() failed, event client is not connected."));
    }
    Kelvane::EventServer server;
    ASSERT_EQ(server.Start(root.file("/var/kelvane.unix")), 0);
    Kelvane::test::RawBusClient gateway(root.file("/var/kelvane.unix"));
    // Subscribed before the bridge is created; the data request goes out inside SetEventClient()
    // and would be missed by a later subscriber.
    ASSERT_TRUE(gateway.subscribe("rta_module_data_request"));
    {
        Kelvane::EventClient client{"KelvaneQuorvantine"};
        RtaInterface bridge{std::chrono::hours(1)};
        bridge.SetEventClient(&client);
        EXPECT_TRUE(client.IsConnected());
        auto request = gateway.receive();
        ASSERT_TRUE(request);
        // The request arriving at another client proves that the bridge connected to the broker at
        // the device's socket path and went on with its setup.
        EXPECT_NE(request->find("rta_module_data_request"), std::string::npos);
        client.Disconnect();
    }
    server.Stop();
}

}  // namespace
