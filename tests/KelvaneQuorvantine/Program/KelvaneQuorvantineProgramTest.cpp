// KelvaneQuorvantine as a program: the broker and the bridge run as child processes; the test
// plays KelvaneModule, KelvaneHAL and the system monitor on the bus, the carrier on the SPI socket
// and the PC application on TCP.

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "EventClient.h"
#include "EventTypes.h"
#include "PcBodies.h"
#include "ProgramHarness.h"
#include "RawPacketWriter.h"
#include "SystemPaths.h"

namespace {

using Kelvane::test::BusRecorder;
using Kelvane::test::ChildProcess;
using Kelvane::test::QuorvantineHarness;
using Kelvane::test::RawBusClient;
using Kelvane::test::waitUntil;
using namespace std::chrono_literals;

// Type bytes of the new-format messages, used both to wait for what the bridge sends and to send
// what a PC would.
constexpr uint8_t kAliveRequest = 0x04;
constexpr uint8_t kGeneralConfiguration = 0x00;
constexpr uint8_t kStatusGeneral = 0x01;
constexpr uint8_t kStatusSpecific = 0x02;
constexpr uint8_t kDebugText = 0x06;
constexpr uint8_t kDeviceIdentity = 0x0A;
constexpr uint8_t kWeldLibrarySummary = 0x0B;
constexpr uint8_t kWeldLibraryEntry = 0x0C;
constexpr uint8_t kWeldReport = 0x21;
constexpr uint8_t kMachineState = 0x2D;
constexpr uint8_t kPartConfiguration = 0x10;
constexpr uint8_t kWeldConfiguration = 0x20;
constexpr uint8_t kPartSelection = 0xA3;
constexpr uint8_t kSimulatedWeld = 0x94;
// Byte offsets into a message body. The serial is a 12-character text field and the amperage a
// 32-bit float.
constexpr size_t kIdentitySerial = 4, kIdentityAmperage = 117;
constexpr size_t kReportWireSize = 226, kReportProcess = 227, kReportGas = 228, kReportAlloy = 229;

// Reads a fixed-width text field and drops the spaces that pad it. A field of spaces alone gives
// an empty string, since npos + 1 wraps to 0. The body must hold at least at + width bytes.
std::string text(const QuorvantinePeer::Bytes& body, size_t at, size_t width) {
    std::string out(body.begin() + static_cast<long>(at), body.begin() + static_cast<long>(at + width));
    return out.substr(0, out.find_last_not_of(' ') + 1);
}

// The serial number in here, PS-1, differs from the board serials the tests look for, so a check
// of the board serial cannot pass by picking up this one. It holds no amperage either.
const char* kDeviceIdentityJson =
    R"({"powerSourceType":2,"powerSourceStockNumber":"K-100","powerSourceReportedSerialNumber":"PS-1",)"
    R"("powerSourceFirmwareRev":"1.2","programSetPartNumber":"P-1","standardLibraryPartNUmber":"L-1",)"
    R"("custommLibraryPartNumber":"","feederType":1,"feederSerialNumber":"F-1","feederFirmwareRev":"2.0",)"
    R"("feederIsDual":0})";

// Each test gets its own harness, with the bus server and the carrier already up, and starts the
// bridge itself, so that it can subscribe or write files before the bridge boots.
struct KelvaneQuorvantineProgram : ::testing::Test, QuorvantineHarness {
    // The helpers that return a value use EXPECT, because gtest's ASSERT macros return without one
    // and compile only in void functions.
    std::unique_ptr<BusRecorder> recorder(const std::vector<std::string>& channels) {
        auto bus = std::make_unique<BusRecorder>(busPath, channels);
        EXPECT_TRUE(bus->connected());
        return bus;
    }
    // Starts the bridge with the broker and the carrier up and lets it through the start gate.
    std::unique_ptr<ChildProcess> runningBridge(std::vector<std::string> extra = {},
                                                const std::string& waits = "keepAliveMs=400") {
        std::vector<std::string> args = foreground();
        args.insert(args.end(), extra.begin(), extra.end());
        auto program = bridge(args, waits);
        EXPECT_TRUE(program->start());
        auto bus = recorder({"process_go_request"});
        EXPECT_NE(bus->next("process_go_request", 10s), nullptr) << program->stdoutText();
        // The go is sent only after the bridge has asked for it, so it cannot be published before
        // the bridge is on the bus to hear it.
        RawBusClient monitor(busPath);
        EXPECT_TRUE(monitor.publish("process_go", R"({"isGoing":true})"));
        // Callers connect a PC right after this returns, so the wait ends only once the listener
        // is being set up.
        EXPECT_TRUE(program->waitForOutput("Setting up QV application listener", 5s));
        return program;
    }
    // Tests that assert on the log read it after the program has exited, as the logger is flushed
    // during the stop.
    std::string logText() const { return Kelvane::test::readFile(root.file("/Kelvane/log/QV.log")); }
    // A failed ASSERT in here keeps the test body from running, so no test starts a bridge without
    // its bus or carrier.
    void SetUp() override {
        ASSERT_EQ(::mkdir(root.file("/var").c_str(), 0755), 0);  // where the weld-data socket lives
        ASSERT_TRUE(startServer());
        startCarrier();
        ASSERT_TRUE(spi->listening());
    }
};

TEST_F(KelvaneQuorvantineProgram, OptionsThatEndAtOnceAndAMissingBroker) {
    // The version goes to stdout and ends with status 0. The usage text checked in the loop below
    // goes to stderr.
    auto version = bridge({"-V"});
    ASSERT_TRUE(version->start());
    ASSERT_TRUE(version->waitForExit(10s));
    EXPECT_EQ(version->exitStatus(), 0);
    EXPECT_TRUE(std::regex_match(version->stdoutText(), std::regex("undefined [0-9a-f]{40} dirty\n")))
        << version->stdoutText();

    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // An exit status keeps only the low 8 bits, so 255 is what a return of -1 looks like. An
    // unknown option and -s without its value print the same usage text but end with 0.
    for (const Case& c : {Case{{"-u", "x"}, 255}, Case{{"-x"}, 0}, Case{{"-s"}, 0}}) {
        auto program = bridge(c.args);
        ASSERT_TRUE(program->start());
        ASSERT_TRUE(program->waitForExit(10s));
        EXPECT_EQ(program->exitStatus(), c.status) << c.args[0];
        EXPECT_NE(program->stderrText().find("KelvaneQuorvantine\nVersion: undefined\nChange: xx"), std::string::npos)
            << program->stderrText();
        EXPECT_NE(program->stderrText().find("-V\t\t\t\t= Show version information.\n"), std::string::npos);
    }

    auto lonely = bridge({"-f", "-s", root.file("/no-bus")});
    ASSERT_TRUE(lonely->start());
    ASSERT_TRUE(lonely->waitForExit(10s));
    // The program ends with -107, which the 8-bit exit status turns into 149.
    EXPECT_EQ(lonely->exitStatus(), 256 - 107);
    EXPECT_TRUE(std::regex_search(lonely->stderrText(),
                                  std::regex("\\[ERROR \\(-[0-9]+\\)\\] in [A-Za-z]+\\.cpp@ line [0-9]+: Could not "
                                             "connect to the server at " +
                                             root.file("/no-bus") + "\\.\n.+\n")))
        << lonely->stderrText();
}

// The bus is up here, so the bridge gets past its connection to the broker and fails on the SPI
// socket alone. The reason is looked for in the log file, which is complete once the program has
// exited.
TEST_F(KelvaneQuorvantineProgram, AFailingSpiBackEndEndsTheProgramWithStatusOne) {
    spi.reset();  // nothing serves the SPI socket
    auto program = bridge(foreground());
    ASSERT_TRUE(program->start());
    ASSERT_TRUE(program->waitForExit(10s));
    EXPECT_EQ(program->exitStatus(), 1);
    EXPECT_NE(logText().find("Could not start RawDataSource"), std::string::npos) << logText();
}

TEST_F(KelvaneQuorvantineProgram, StartGateHoldsTheListenerUntilProcessGo) {
    // Subscribed before the program starts, so that none of its first messages can be missed.
    auto bus = recorder({"sink_status", "process_ready", "process_go_request", "is_process_go"});
    auto program = bridge(foreground());
    ASSERT_TRUE(program->start());

    auto sink = bus->next("sink_status", 10s);
    ASSERT_NE(sink, nullptr) << program->stdoutText() << program->stderrText();
    EXPECT_EQ(BusRecorder::text(sink, "sinkName"), "quorvantine");
    // No PC can be connected yet, so the sink reports itself as not connected.
    EXPECT_EQ(BusRecorder::flag(sink, "connected"), false);
    auto ready = bus->next("process_ready", 2s);
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(BusRecorder::number(ready, "index"), 4096);
    auto request = bus->next("process_go_request", 2s);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(BusRecorder::flag(request, "isGoing"), false);

    RawBusClient monitor(busPath);
    // The bridge must answer this query while it is still waiting at the gate, and again with true
    // once the gate is open.
    ASSERT_TRUE(monitor.publish("req_is_process_go", "{}"));
    auto answer = bus->next("is_process_go", 3s);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(BusRecorder::flag(answer, "isGoing"), false);
    // A go that says "not yet" keeps the gate shut.
    ASSERT_TRUE(monitor.publish("process_go", R"({"isGoing":false})"));
    // Waiting for this line makes sure the false go has been handled before the connection is
    // tried. Otherwise a refused connection would prove only that the message was still on its
    // way.
    ASSERT_TRUE(program->waitForOutput("KelvaneQuorvantine process go message received.", 3s));
    auto early = pc(3);
    EXPECT_FALSE(early->connect());

    ASSERT_TRUE(monitor.publish("process_go", R"({"isGoing":true})"));
    auto peer = pc();
    ASSERT_TRUE(peer->connect());
    // The link's keep-alive, every period (400 ms here). Arrivals are timed by this process, which
    // may read one late and the next on time (298 ms apart was seen, emulated on loaded cores), so
    // they are counted over a window: a sender faster than its period puts more in it.
    auto first = peer->expect(kAliveRequest, 3s);
    ASSERT_TRUE(first);
    // The product id used when no -i option is given.
    EXPECT_EQ(first->frame.productId, 72);
    constexpr auto kWindow = 2000ms;
    int inWindow = 0;
    // The first arrival past the window ends the loop and is not counted. If the keep-alives stop,
    // expect() runs out after 3 s and ends it as well.
    while (auto next = peer->expect(kAliveRequest, 3s)) {
        if (next->arrived - first->arrived > kWindow) {
            break;
        }
        ++inWindow;
    }
    EXPECT_GE(inWindow, 1);
    // 2000 ms / 400 ms is 5 periods, and one more is allowed for an arrival that was read late at
    // the start of the window. The lower bound is loose on purpose, since a loaded machine may
    // deliver few.
    EXPECT_LE(inWindow, kWindow / 400ms + 1);

    ASSERT_TRUE(monitor.publish("req_is_process_go", "{}"));
    answer = bus->next("is_process_go", 3s);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(BusRecorder::flag(answer, "isGoing"), true);

    // Taken before the signal is sent, so that the measured times include its delivery.
    const auto stopAsked = std::chrono::steady_clock::now();
    program->signal(SIGTERM);
    // When each step of the stop was done, for a stop that misses its bound: the main loop seeing
    // the signal, the threads stopped, the log flushed and the bus left, the process's end.
    std::string steps;
    // Adds one line per step, with the time since the signal or "not seen". The text is only shown
    // when one of the checks below fails.
    const auto stepDone = [&steps, stopAsked](const std::string& step, bool done) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopAsked);
        steps += "\n  " + step + (done ? " at " + std::to_string(ms.count()) + " ms" : " not seen");
    };
    // The steps share the stop's one bound of 5 s.
    const auto stopDeadline = stopAsked + 5s;
    // What remains of the 5 s. Once they are used up the result is zero, not a negative wait, so
    // later steps are only looked at and not waited for.
    const auto left = [stopDeadline] {
        return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          stopDeadline - std::chrono::steady_clock::now()));
    };
    for (const char* line : {"KelvaneQuorvantine shutting down", "KelvaneQuorvantine is flushing logger...",
                             "KelvaneQuorvantine is down"}) {
        // The wait is an argument, so it has finished before stepDone() reads the clock, and the
        // time noted is that of the line showing up.
        stepDone(std::string("\"") + line + "\"", program->waitForOutput(line, left()));
    }
    // The stop is done at its last line. The process's end after it has only the stop's bound:
    // on a loaded machine a sanitized program that said it was down 44 ms into its stop was seen
    // to end at 2008 ms.
    const auto stopTook =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopAsked);
    const bool exited = program->waitForExit(left());
    stepDone("exit", exited);
    // Missing the 5 s bound is fatal, because an exit status means nothing before the program has
    // ended. The tighter bound below is a plain EXPECT, so the status is still checked when the
    // stop was merely slow.
    ASSERT_TRUE(exited) << steps;
    // Under a loaded emulator the same stop was seen to take 3 s.
    const auto stopBound = Kelvane::test::stretched(2s);
    EXPECT_LT(stopTook.count(), stopBound.count()) << "the stop's steps:" << steps;
    EXPECT_EQ(program->exitStatus(), 0);
    EXPECT_NE(program->stdoutText().find("KelvaneQuorvantine is down"), std::string::npos);
}

// No process_go is ever published, so the wait at the gate must itself notice the signal. The stop
// has to be the normal one, down to its last line and status 0.
TEST_F(KelvaneQuorvantineProgram, ASignalInTheStartGateEndsTheProgramCleanly) {
    auto bus = recorder({"process_go_request"});
    auto program = bridge(foreground());
    ASSERT_TRUE(program->start());
    ASSERT_NE(bus->next("process_go_request", 10s), nullptr);
    program->signal(SIGTERM);
    ASSERT_TRUE(program->waitForExit(5s));
    EXPECT_EQ(program->exitStatus(), 0);
    EXPECT_NE(program->stdoutText().find("KelvaneQuorvantine is down"), std::string::npos);
}

TEST_F(KelvaneQuorvantineProgram, ProductIdFromTheCommandLineInEveryFrame) {
    // A name and a hexadecimal number for the same product: 0x45 is 69, and kiv615 must give 69
    // too.
    for (const char* identity : {"kiv615", "0x45"}) {
        SCOPED_TRACE(identity);
        auto program = runningBridge({"-i", identity});
        auto peer = pc();
        ASSERT_TRUE(peer->connect());
        auto alive = peer->expect(kAliveRequest, 3s);
        ASSERT_TRUE(alive);
        EXPECT_EQ(alive->frame.productId, 69);
        // The bridge must be gone before the next round, as the next one listens for the PC in the
        // same harness.
        program->signal(SIGTERM);
        ASSERT_TRUE(program->waitForExit(5s));
        EXPECT_EQ(program->exitStatus(), 0);
    }
}

TEST_F(KelvaneQuorvantineProgram, ChecksInEverySecondButNotWhileTheSpiThreadStalls) {
    auto bus = recorder({"system_health"});
    auto program = runningBridge();
    auto health = bus->next("system_health", 4s);
    ASSERT_NE(health, nullptr);
    EXPECT_EQ(BusRecorder::number(health, "code"), 4128);
    EXPECT_EQ(BusRecorder::text(health, "processName"), "Quorvantine");
    // A second check-in shows that the first was not a single message at start-up.
    ASSERT_NE(bus->next("system_health", 3s), nullptr);

    // The carrier stops serving transfers, which blocks the bridge's SPI thread while the rest of
    // the program keeps running.
    carrier.hold(true);
    ASSERT_TRUE(program->waitForOutput("!!! SPI thread is stalled !!!", 5s));
    // Takes the check-ins already on their way until the bus has been quiet for 100 ms. Without
    // this, one sent before the stall would fail the silence check below.
    while (bus->next("system_health", 100ms) != nullptr) {
        // check-ins judged before the stall showed
    }
    // 2.5 s covers two whole periods of the one-second check-in, so a bridge that kept reporting
    // would be caught.
    EXPECT_EQ(bus->next("system_health", 2500ms), nullptr);
    carrier.hold(false);
    // The check-ins must resume by themselves once transfers run again, without a restart.
    EXPECT_NE(bus->next("system_health", 4s), nullptr);

    program->signal(SIGTERM);
    ASSERT_TRUE(program->waitForExit(5s));
    EXPECT_EQ(program->exitStatus(), 0);
    std::string log = logText();
    size_t first = log.find("!!! SPI thread is stalled !!!");
    ASSERT_NE(first, std::string::npos);
    // The stall lasted for several check-in periods, yet a second search from just past the first
    // hit must find nothing.
    EXPECT_EQ(log.find("!!! SPI thread is stalled !!!", first + 1), std::string::npos) << "logged once";
}

TEST_F(KelvaneQuorvantineProgram, PowerDownStatusEndsTheProgram) {
    auto program = runningBridge();
    RawBusClient machine(busPath);
    ASSERT_TRUE(machine.publish("power_down_status",
                                R"({"isPoweringDown":false,"nameOfCaller":"t","reasonForPowerdown":"r"})"));
    // The report with false must be seen to arrive before running() is asked, or the check could
    // pass simply because the message had not been handled yet.
    ASSERT_TRUE(program->waitForOutput("System is powering down = 0.", 3s));
    EXPECT_TRUE(program->running());
    ASSERT_TRUE(machine.publish("power_down_status",
                                R"({"isPoweringDown":true,"nameOfCaller":"t","reasonForPowerdown":"r"})"));
    // No signal is sent here. The bus message alone has to end the program.
    ASSERT_TRUE(program->waitForExit(5s));
    EXPECT_EQ(program->exitStatus(), 0);
}

TEST_F(KelvaneQuorvantineProgram, PowerSourceConnectionAsksTheHalOnEveryChange) {
    RawBusClient hal(busPath);
    // Subscribed before the bridge starts, so that its first request is not lost.
    ASSERT_TRUE(hal.subscribe("req_hal_info"));
    auto program = runningBridge();
    RawBusClient machine(busPath);
    ASSERT_TRUE(machine.publish("power_source_connection", R"({"isConnected":true})"));
    // The same state twice: only the first is a change, so just one request may follow. The second
    // receive below, after the answer, checks that.
    ASSERT_TRUE(machine.publish("power_source_connection", R"({"isConnected":true})"));
    auto asked = hal.receive(5s);
    ASSERT_TRUE(asked);
    EXPECT_NE(asked->find("req_hal_info"), std::string::npos);
    ASSERT_TRUE(hal.publish("hal_info", R"({"serialNumber":"SN-7","machineType":"T500","hardwareRevisionNumber":1,)"
                                        R"("firmwareImageType":2,"revisionNumber":3})"));
    ASSERT_TRUE(program->waitForOutput("   * Kelvane Board Serial Number: SN-7", 5s)) << program->stdoutText();
    EXPECT_FALSE(hal.receive(500ms)) << "a repeated connection report is no new event";

    // A disconnect is a change as well and brings a new request. This one is left unanswered, so
    // the bridge must report that it failed and still stop on the signal, for which it gets 10 s.
    ASSERT_TRUE(machine.publish("power_source_connection", R"({"isConnected":false})"));
    ASSERT_TRUE(hal.receive(5s));
    program->signal(SIGTERM);
    ASSERT_TRUE(program->waitForExit(10s));
    EXPECT_NE(program->stdoutText().find("request for hal identity failed? status = -110"), std::string::npos);
}

TEST_F(KelvaneQuorvantineProgram, CarrierInfoReadsTheBuildVersions) {
    // The file must be in place before the carrier reports, as the kernel and SDK versions come
    // from it and the other three from the bus message.
    ASSERT_EQ(::mkdir(root.file("/BuildVersion").c_str(), 0755), 0);
    ASSERT_TRUE(Kelvane::test::writeFile(root.file("/BuildVersion/BuildVersion"),
                                         R"({"YoctoVersion":"4.0.9","SDKVersion":"sdk-12"})"));
    auto program = runningBridge();
    RawBusClient hal(busPath);
    ASSERT_TRUE(hal.publish("carrier_info", R"({"appVersion":"604121F","bootloaderVersion":"B2","HALVersion":7})"));
    // This line comes after the block checked below, so once it has shown up the rest can be
    // compared without waiting.
    ASSERT_TRUE(program->waitForOutput("   * Carrier Boot Version: B2", 5s)) << program->stdoutText();
    const std::string out = program->stdoutText();
    EXPECT_NE(out.find("KelvaneQuorvantine - Receive Carrier Info\n   * Kernael Version: 4.0.9\n"
                       "   * SDK Version: sdk-12\n   * Carrier HAL Version: 7\n   * Carrier App Version: 604121F\n"),
              std::string::npos)
        << out;
    program->signal(SIGTERM);
    ASSERT_TRUE(program->waitForExit(5s));
}

TEST_F(KelvaneQuorvantineProgram, ALostEndPacketTimesOutEveryFewTenthsUntilTheMachineEndsTheWeld) {
    auto program = runningBridge();
    Kelvane::EventClient module("KelvaneModule");
    const std::string weldSocket = root.file("/var/module_weld_data.unix");
    // Connecting is retried, because the bridge may open its weld-data socket a little after its
    // PC listener.
    ASSERT_TRUE(waitUntil([&] { return module.Connect(weldSocket) == 0; }, 5s));
    Kelvane::WeldTriggerStart start;
    start.set_process(4);
    ASSERT_EQ(module.Publish("module_weld_trigger_start", start), 0);

    namespace packets = Kelvane::test::carrierspi;
    // Three packets with consecutive indexes and none that ends the weld, so the bridge is left
    // waiting for more.
    for (uint16_t index : {0, 1, 2}) {
        carrier.carrier().queueBlock(
            packets::writePacket(packets::Rate::k1kHz, packets::simulationProfile(packets::Rate::k1kHz, 1, index)));
    }
    const std::string timeOut = "SPI Transfer ERROR - Time Out without __END_OF_WELD__ flag.";
    ASSERT_TRUE(program->waitForOutput("SPI (at weld start) -- packet index: 0", 5s)) << program->stdoutText();
    // Two time-outs are needed: one alone would not show that the bridge goes on waiting while the
    // machine still reports a weld.
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::string out = program->stdoutText();
            const size_t first = out.find(timeOut);
            return first != std::string::npos && out.find(timeOut, first + 1) != std::string::npos;
        },
        5s));

    Kelvane::WeldTriggerEnd end;
    ASSERT_EQ(module.Publish("module_weld_trigger_end", end), 0);
    // Counts every occurrence in the output so far. The output only grows, so two equal counts
    // mean that no time-out was printed between them.
    auto countTimeOuts = [&] {
        const std::string out = program->stdoutText();
        size_t count = 0;
        for (size_t at = out.find(timeOut); at != std::string::npos; at = out.find(timeOut, at + 1)) {
            ++count;
        }
        return count;
    };
    // The next time-out takes the end record and closes the transfer; none come after it.
    size_t settled = 0;
    // The count has settled when 400 ms pass without a new time-out. That pause must be longer
    // than the interval between time-outs, or a gap between two of them would look like the end.
    ASSERT_TRUE(waitUntil(
        [&] {
            const size_t now = countTimeOuts();
            std::this_thread::sleep_for(400ms);
            settled = countTimeOuts();
            return settled == now;
        },
        5s));
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(countTimeOuts(), settled);
    module.Disconnect();
    program->signal(SIGTERM);
    ASSERT_TRUE(program->waitForExit(5s));
    EXPECT_EQ(program->exitStatus(), 0);
}

TEST_F(KelvaneQuorvantineProgram, APcSessionGetsTheMachineStateIdentityCarrierSettingsAndASimulatedWeld) {
    struct Case {
        std::vector<std::string> args;
        std::string boardSerial;
    };
    // The same session twice. Without -m the identity carries the serial the HAL reported; with it
    // the command line wins, though the HAL still reports SN-HAL.
    for (const Case& c : {Case{{}, "SN-HAL"}, Case{{"-m", "SN-CLI"}, "SN-CLI"}}) {
        SCOPED_TRACE(c.boardSerial);
        RawBusClient hal(busPath);
        ASSERT_TRUE(hal.subscribe("req_hal_info"));
        auto bus = recorder({"quorvantine_settings"});
        auto program = runningBridge(c.args);
        auto peer = pc();
        ASSERT_TRUE(peer->connect());
        // These three arrive without any request from the PC, just because it connected.
        for (uint8_t type : {kMachineState, kStatusGeneral, kStatusSpecific}) {
            EXPECT_TRUE(peer->expect(type, 3s)) << static_cast<int>(type);
        }

        RawBusClient machine(busPath);
        ASSERT_TRUE(machine.publish("power_source_connection", R"({"isConnected":true})"));
        ASSERT_TRUE(hal.receive(5s));
        ASSERT_TRUE(hal.publish("hal_info", R"({"serialNumber":"SN-HAL","machineType":"T500",)"
                                            R"("hardwareRevisionNumber":1,"firmwareImageType":2,"revisionNumber":3})"));
        // The HAL's serial must have been taken in before device_identity is published, because
        // the identity sent to the PC is built from both.
        ASSERT_TRUE(program->waitForOutput("   * Kelvane Board Serial Number: SN-HAL", 5s));
        ASSERT_TRUE(machine.publish("device_identity", kDeviceIdentityJson));
        auto identity = peer->expect(kDeviceIdentity, 5s);
        ASSERT_TRUE(identity);
        // The amperage cannot come from device_identity, which has none. The HAL's machine type in
        // this session is T500.
        EXPECT_FLOAT_EQ(QuorvantinePeer::readF32(&identity->frame.body[kIdentityAmperage]), 500.0f);
        EXPECT_EQ(text(identity->frame.body, kIdentitySerial, 12), c.boardSerial);

        QuorvantinePeer::GeneralConfigurationShort configuration;
        // Sample rate 3 must reach the bus as the 10 kHz setting, in a single message.
        configuration.sampleRate = 3;
        ASSERT_TRUE(peer->sendNew(kGeneralConfiguration, QuorvantinePeer::generalConfigurationBody(configuration)));
        auto settings = bus->next("quorvantine_settings", 3s);
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(BusRecorder::flag(settings, "is10KHzRawData"), true);
        EXPECT_EQ(bus->next("quorvantine_settings", 500ms), nullptr) << "sent once";

        ASSERT_TRUE(peer->sendNew(kSimulatedWeld, QuorvantinePeer::oneByteBody(3)));
        auto report = peer->expect(kWeldReport, 8s);
        ASSERT_TRUE(report);
        // Fatal, because the offsets read below go up to 229 and must lie within the body.
        ASSERT_EQ(report->frame.body.size(), 272u);
        // The machine values the simulated weld fed, though the weld data pump shares its weld processing.
        EXPECT_EQ(report->frame.body[kReportProcess], 4);
        EXPECT_EQ(report->frame.body[kReportAlloy], 26);
        EXPECT_EQ(report->frame.body[kReportGas], 3);
        EXPECT_EQ(report->frame.body[kReportWireSize], 1);
        bool announced = false;
        // The announcement may have come before the report that was waited for, so all the frames
        // the peer has collected are searched.
        for (const auto& frame : peer->frames()) {
            const auto& body = frame.frame.body;
            announced = announced || (frame.frame.type == kDebugText &&
                                      std::string(body.begin(), body.end()).find(
                                          "Starting a Simulated Weld from the WMM") != std::string::npos);
        }
        EXPECT_TRUE(announced);

        program->signal(SIGTERM);
        ASSERT_TRUE(program->waitForExit(5s));
        EXPECT_EQ(program->exitStatus(), 0);
    }
}

// The PC connected before the machine's programs were read: the module answers the bridge's first
// library request with a failure, and the PC gets an empty library after the identity. A library
// that the module reports later goes to the PC unasked, summary and entries, each time it differs
// from the one the bridge holds.
TEST_F(KelvaneQuorvantineProgram, ALibraryReadAfterThePcConnectedReachesThePc) {
    RawBusClient module(busPath);
    // Subscribed before the bridge starts, so that its library request is seen and can be answered
    // with a failure.
    ASSERT_TRUE(module.subscribe("weld_process_library_request"));
    auto program = runningBridge();
    auto peer = pc();
    ASSERT_TRUE(peer->connect());
    ASSERT_TRUE(module.publish("device_identity", kDeviceIdentityJson));
    ASSERT_TRUE(module.receive(5s)) << "the bridge asks for the library";
    ASSERT_TRUE(module.publish("weld_process_library_report", R"({"IsJsonReportReady":false})"));
    auto summary = peer->expect(kWeldLibrarySummary, 5s);
    ASSERT_TRUE(summary);
    EXPECT_EQ(QuorvantinePeer::decodeWeldLibrarySummary(summary->frame.body)->entries, 0);

    ASSERT_EQ(Kelvane::makeDirectories(root.file("/Kelvane")), 0);
    // Writes the library file first and then announces it, since the bridge reads the file when
    // the message arrives. The group symbol ids go in as text, "40", "41" and so on, and are
    // expected back as numbers.
    const auto report = [&](int entries) {
        std::string json = R"({"weldLibrary":[)";
        for (int i = 0; i < entries; ++i) {
            json += std::string(i ? "," : "") + R"({"GroupSymbolID":")" + std::to_string(40 + i) +
                    R"(","GasText":"Argon"})";
        }
        ASSERT_TRUE(Kelvane::test::writeFile(root.file("/Kelvane/TarrowindWeldLib.json"), json + "]}"));
        ASSERT_TRUE(module.publish("weld_process_library_report", R"({"IsJsonReportReady":true})"));
    };
    // Expects one summary and then as many entries as it announces, with indexes counting up from
    // 0. Entry 2, for example, must have group symbol id 42. The gas name is a text field of 20
    // characters at offset 42.
    const auto expectLibrary = [&](size_t entries) {
        summary = peer->expect(kWeldLibrarySummary, 5s);
        ASSERT_TRUE(summary) << program->stdoutText();
        EXPECT_EQ(QuorvantinePeer::decodeWeldLibrarySummary(summary->frame.body)->entries, entries);
        for (size_t i = 0; i < entries; ++i) {
            const auto entry = peer->expect(kWeldLibraryEntry, 2s);
            ASSERT_TRUE(entry);
            const auto body = QuorvantinePeer::decodeWeldLibraryEntry(entry->frame.body);
            ASSERT_TRUE(body);
            EXPECT_EQ(body->index, i);
            EXPECT_EQ(body->groupSymbolId, 40 + i);
            EXPECT_EQ(text(entry->frame.body, 42, 20), "Argon");
        }
    };
    report(3);
    expectLibrary(3);
    // The same library again sends nothing: the next summary is that of the changed one.
    report(3);
    // Had the repeated library been sent, its summary with 3 entries would arrive first and fail
    // the check for 4.
    report(4);
    expectLibrary(4);

    program->signal(SIGTERM);
    ASSERT_TRUE(program->waitForExit(5s));
    EXPECT_EQ(program->exitStatus(), 0);
}

TEST_F(KelvaneQuorvantineProgram, DownloadedConfigurationAndPartSurviveARestart) {
    const std::string settingsDir = root.file("/run/media/mmcblk1p1/Quorvantine/");
    const std::string configurationFile = settingsDir + "DeviceConfiguration.json";
    // The file name carries the part id padded to five digits, so part 42 is Part00042.
    const std::string partFile = settingsDir + "partsettings/Part00042.json";
    const std::string statusFile = root.file("/Kelvane/DeviceSettings.json");
    // The SD card is mounted; the bridge makes its own directories on it.
    ASSERT_EQ(Kelvane::makeDirectories(root.file("/run/media/mmcblk1p1")), 0);
    {
        auto program = runningBridge();
        auto peer = pc();
        ASSERT_TRUE(peer->connect());
        QuorvantinePeer::BodyBuilder configuration(81);
        configuration.text(0, 20, "Cell 7").u8(20, 3).u8(39, 0).u8(41, 120);
        ASSERT_TRUE(peer->sendNew(kGeneralConfiguration, configuration));
        QuorvantinePeer::BodyBuilder part(61);
        part.u16(0, 42).u16(2, 2).text(17, 20, "Bracket");
        ASSERT_TRUE(peer->sendNew(kPartConfiguration, part));
        // Each weld body names the part it belongs to, 42, and its own number within it.
        for (uint16_t weld : {1, 2}) {
            QuorvantinePeer::BodyBuilder body(240);
            body.u8(0, 5).u16(1, 42).u16(3, weld);
            ASSERT_TRUE(peer->sendNew(kWeldConfiguration, body));
        }
        ASSERT_TRUE(peer->sendNew(kPartSelection, QuorvantinePeer::partSelectionBody(42)));
        // The files are written some time after the messages were sent, so all three are polled:
        // the configuration by its name, the part by having any content, and the status file by
        // the selected part id.
        ASSERT_TRUE(waitUntil(
            [&] {
                return Kelvane::test::readFile(configurationFile).find("Cell 7") != std::string::npos &&
                       !Kelvane::test::readFile(partFile).empty() &&
                       Kelvane::test::readFile(statusFile).find("42") != std::string::npos;
            },
            5s))
            << logText();
        program->signal(SIGTERM);
        ASSERT_TRUE(program->waitForExit(5s));
        EXPECT_EQ(program->exitStatus(), 0);
    }
    // Read after the first bridge has exited, so nothing can still be writing them. They are the
    // reference for the second run.
    const std::string configuration = Kelvane::test::readFile(configurationFile);
    const std::string part = Kelvane::test::readFile(partFile);
    EXPECT_NE(configuration.find("\"rawDataSampleRate\":\t\"0\""), std::string::npos) << configuration;

    // The second bridge gets nothing from a PC before it loads the part: the id comes from what
    // the first run left on disk.
    auto program = runningBridge({"-v", "1"});
    EXPECT_TRUE(program->waitForOutput("Initial Load of Part ID 42' on Start-Up.", 3s)) << program->stdoutText();
    auto peer = pc();
    ASSERT_TRUE(peer->connect());
    EXPECT_TRUE(peer->expect(kStatusSpecific, 3s));
    // Loading must not change the files. They are compared whole, so even a rewrite with other
    // spacing would show.
    EXPECT_EQ(Kelvane::test::readFile(configurationFile), configuration);
    EXPECT_EQ(Kelvane::test::readFile(partFile), part);
    program->signal(SIGTERM);
    ASSERT_TRUE(program->waitForExit(5s));
    EXPECT_EQ(program->exitStatus(), 0);
}

TEST_F(KelvaneQuorvantineProgram, PeersThatMisbehaveLeaveTheBridgeServingTheNext) {
    // The limits are shortened to 500 ms so that a peer that stalls is given up on within the
    // test's short waits.
    auto program = runningBridge({}, "keepAliveMs=400,stallLimitMs=500,frameDeadlineMs=500");
    {
        auto resetting = pc();
        ASSERT_TRUE(resetting->connect());
        ASSERT_TRUE(resetting->expect(kStatusGeneral, 3s));
        resetting->reset();  // in the middle of the uploads
    }
    {
        QuorvantinePeer::PcPeer::Options options;
        options.port = pcPort;
        // A small receive buffer fills soon after the peer stops reading, so the bridge's writes
        // back up early.
        options.receiveBufferBytes = 4096;
        QuorvantinePeer::PcPeer stalled(options);
        ASSERT_TRUE(stalled.connect());
        ASSERT_TRUE(stalled.expect(kStatusGeneral, 3s));
        stalled.stopReading();
        // Twice the stall limit, so the bridge has time to give up on this peer before the next
        // one connects.
        std::this_thread::sleep_for(1s);
    }
    auto slow = pc();
    ASSERT_TRUE(slow->connect());
    // Takes the status sent on connecting, so that the two expected further down can only be the
    // answer to the request.
    ASSERT_TRUE(slow->expect(kStatusSpecific, 3s));
    // The old-format status request, one byte at a time.
    const QuorvantinePeer::Bytes request = QuorvantinePeer::encodeOldFormat(0x06, {});
    std::vector<size_t> cuts;
    for (size_t at = 1; at < request.size(); ++at) {
        cuts.push_back(at);
    }
    // Seven bytes in seven pieces with 20 ms between them take about 120 ms, well within the 500
    // ms frame deadline. The frame is slow but valid and must be answered.
    ASSERT_TRUE(slow->sendSplit(request, cuts, 20ms));
    EXPECT_TRUE(slow->expect(kStatusGeneral, 3s));
    EXPECT_TRUE(slow->expect(kStatusSpecific, 3s));
    EXPECT_TRUE(program->running());
    program->signal(SIGTERM);
    ASSERT_TRUE(program->waitForExit(5s));
    EXPECT_EQ(program->exitStatus(), 0);
}

TEST_F(KelvaneQuorvantineProgram, ABadValueInEachFileAtBootLeavesTheGoodMembers) {
    const std::string settingsDir = root.file("/run/media/mmcblk1p1/Quorvantine/");
    ASSERT_EQ(Kelvane::makeDirectories(settingsDir + "partsettings"), 0);
    // One bad value among good ones: the sample rate is a word instead of a number. The status
    // file below has a boolean for the part id and a word for the torch flag.
    const std::string configuration = R"({"deviceName":"Cell 9","gasType":5,"rawDataSampleRate":"zero"})";
    ASSERT_TRUE(Kelvane::test::writeFile(settingsDir + "DeviceConfiguration.json", configuration));
    ASSERT_TRUE(Kelvane::test::writeFile(root.file("/Kelvane/DeviceSettings.json"),
                                         R"({"lastSelectedPartId":true,"IsLeftTorchDisabled":"maybe"})"));
    auto program = runningBridge();
    auto peer = pc();
    ASSERT_TRUE(peer->connect());
    // Getting a status shows that the bridge passed its start-up and serves a PC in spite of both
    // files.
    EXPECT_TRUE(peer->expect(kStatusGeneral, 3s));
    EXPECT_TRUE(program->running());
    // The bridge must not write its own reading back over the file, so the bad value is still
    // there as it was.
    EXPECT_EQ(Kelvane::test::readFile(settingsDir + "DeviceConfiguration.json"), configuration);
    program->signal(SIGTERM);
    ASSERT_TRUE(program->waitForExit(5s));
    EXPECT_EQ(program->exitStatus(), 0);
}

}  // namespace
