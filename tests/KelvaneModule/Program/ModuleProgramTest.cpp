// KelvaneModule's main loop in one process: the program object over the real module object and
// facade on a scripted machine, the clock moved by hand, the broker on a temporary socket, a
// recorder watching what goes out and a bare peer sending what the bus would.

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "BusRecorder.h"
#include "FakeClock.h"
#include "FakeMachine.h"
#include "Common/MemorySlots/WeldLibraryFile.h"
#include "Common/Service/ServiceProcess.h"
#include "FileSizeLimit.h"
#include "KelvaneLib/EventClient.h"
#include "KelvaneLib/EventServer.h"
#include "KelvaneLib/EventTypes.h"
#include "KelvaneLib/SystemPaths.h"
#include "KelvaneModule/CKelvaneModule.h"
#include "KelvaneModule/ModuleGlobals.h"
#include "KelvaneModule/ModuleProgram.h"
#include "KelvaneModule/ModuleTestLog.h"
#include "LogCapture.h"
#include "RawBusClient.h"
#include "RecordingPublisher.h"
#include "TempDir.h"

namespace {

using Kelvane::test::BusRecorder;
using Kelvane::test::RawBusClient;
using KelvaneApi::CKelvaneModule;
using KelvaneApi::KelvaneMachine;
using KelvaneApi::ModuleProgram;
using KelvaneTest::FakeClock;
using KelvaneTest::FakeMachine;
using namespace std::chrono_literals;

bool exists(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0;
}

template <typename Payload, typename Fill>
Payload make(Fill fill) {
    Payload payload;
    fill(payload);
    return payload;
}

Kelvane::LedSettings leds(uint32_t cloudGreen, uint32_t cloudYellow, uint32_t wifiGreen, uint32_t wifiYellow,
                          uint32_t ethernetGreen, uint32_t ethernetYellow, uint32_t usbGreen, uint32_t opIDGreen,
                          uint32_t opIDYellow) {
    Kelvane::LedSettings settings;
    settings.set_cloudGreenLed(cloudGreen);
    settings.set_cloudYellowLed(cloudYellow);
    settings.set_wifiGreenLed(wifiGreen);
    settings.set_wifiYellowLed(wifiYellow);
    settings.set_ethernetGreenLed(ethernetGreen);
    settings.set_ethernetYellowLed(ethernetYellow);
    settings.set_usbGreenLed(usbGreen);
    settings.set_opIDGreenLed(opIDGreen);
    settings.set_opIDYellowLed(opIDYellow);
    return settings;
}

// The log switches, console first, then the eight in their order.
Kelvane::ModuleLogEnables logSwitches(bool console, const std::vector<int>& set) {
    Kelvane::ModuleLogEnables enables;
    enables.set_ModuleLogToConsoleEnable(console);
    // Plain functions: an array of member pointers is miscounted by the sanitizer on the ARM build.
    void (*const setters[])(Kelvane::ModuleLogEnables&) = {
        [](Kelvane::ModuleLogEnables& e) { e.set_ModuleLogStaticChangesEnable(true); },
        [](Kelvane::ModuleLogEnables& e) { e.set_ModuleLogStateChangesEnable(true); },
        [](Kelvane::ModuleLogEnables& e) { e.set_ModuleLogErrorChangesEnable(true); },
        [](Kelvane::ModuleLogEnables& e) { e.set_ModuleLogLifeChangesEnable(true); },
        [](Kelvane::ModuleLogEnables& e) { e.set_ModuleLogWeldDataEnable(true); },
        [](Kelvane::ModuleLogEnables& e) { e.set_ModuleLogWeldMetaDataEnable(true); },
        [](Kelvane::ModuleLogEnables& e) { e.set_ModuleLogStaticSettingsEnable(true); },
        [](Kelvane::ModuleLogEnables& e) { e.set_ModuleLogWeldMetaDataSettingsEnable(true); },
    };
    for (int index : set) {
        setters[index](enables);
    }
    return enables;
}

Kelvane::QuorvantineLedFlags icons(uint32_t ledFlags, uint32_t network, bool networkAmber, bool part, bool user) {
    Kelvane::QuorvantineLedFlags flags;
    flags.set_LedFlags(ledFlags);
    flags.set_Network(network);
    flags.set_NetworkAmber(networkAmber);
    flags.set_PartArrowCircle(part);
    flags.set_User(user);
    return flags;
}

constexpr const char* kLibraryFile = "/Kelvane/TarrowindWeldLib.json";

Kelvane::WeldProcessLibraryRequest libraryRequest(const std::string& path,
                                                  const std::string& key = "weldLibrary") {
    Kelvane::WeldProcessLibraryRequest request;
    request.set_JsonFilePath(path);
    request.set_LibraryJsonKey(key);
    return request;
}

// The machine's programs, part numbers from `firstPartNumber` on, read anew.
void givePrograms(FakeMachine& machine, size_t count, uint32_t firstPartNumber) {
    machine.programList->mFieldEntryCount = count;
    for (size_t i = 0; i < count; ++i) {
        machine.programList->mInformationArray[i].PartNumber = firstPartNumber + static_cast<uint32_t>(i);
        machine.programList->mFieldArray[i][0].Field.ui16 = static_cast<uint16_t>(firstPartNumber + i);
    }
    machine.Deliver(KelvaneMachine::eItemProgramList);
}

// The entries of the library file under `key` as the bridge reads it; -1 when it does not load.
int libraryEntries(const std::string& file, const std::string& key = "weldLibrary") {
    std::vector<WeldLibraryEntry> entries;
    return ReadWeldLibraryFile(file, key, entries) ? static_cast<int>(entries.size()) : -1;
}

class ModuleProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Kelvane::makeDirectories(root.file("/Kelvane"));
        ASSERT_EQ(server.Start(busPath), 0);
        ASSERT_EQ(client.Connect(busPath), 0);
        recorder = std::make_unique<BusRecorder>(
            busPath, std::vector<std::string>{"error_log", "process_ready", "can_kelvane_update_reply",
                                              "power_source_connection", "weld_process_library_report",
                                              "api_error", "system_health", "device_identity"});
        ASSERT_TRUE(recorder->connected());
        peer = std::make_unique<RawBusClient>(busPath);
        ASSERT_TRUE(peer->connected());
        // The hardware information comes from a peer, as KelvaneHAL would give it.
        ASSERT_EQ(halPeer.Connect(busPath), 0);
        ASSERT_EQ(halPeer.Subscribe(
                      "req_hal_info",
                      [this](void*, Kelvane::KelvaneDataTypeBase*, int, void*) {
                          Kelvane::HALInfo info;
                          info.set_serialNumber("SN-4711");
                          halPeer.Publish("hal_info", info);
                      },
                      Kelvane::RequestType()),
                  0);
        program.ActivateSubscriptions();
    }

    void TearDown() override {
        halPeer.Disconnect();
        client.Disconnect();
        server.Stop();
        gIntegrationLogInitialized = false;
        gLogToConsole = false;
        KelvaneApi::DropTestLogger();
    }

    void start(bool quorvantine) {
        program.SetProductMode(quorvantine);
        program.InitializeMachine(busPath);
    }

    void connectMachine() {
        machine->connected = true;
        machine->activeVirtualSlot = KelvaneApi::eSlotAdvancedLeft1;
        machine->Deliver(KelvaneMachine::eItemStatus);
    }

    // Cloud mode, with a machine connected whose `programs` are read.
    void startWithPrograms(size_t programs) {
        start(false);
        connectMachine();
        givePrograms(*machine, programs, 1001);
        ASSERT_TRUE(passUntil([&] { return module.mModuleShim.IsPowerSourceConnected(); }));
    }

    // How long a pass loop waits for what it expects before it fails: only a program that never
    // gets there reaches it. Under ThreadSanitizer on two loaded cores, a message and its marker
    // were seen to take more than 2 s through the broker and back.
    static constexpr std::chrono::milliseconds kHandledWithin = 10s;

    // Whether the next "weld_process_library_report" says ready; none when none came in time.
    std::optional<bool> libraryReport(std::chrono::milliseconds timeout = 3s) {
        auto report = recorder->next("weld_process_library_report", timeout);
        if (report == nullptr) return std::nullopt;
        return BusRecorder::flag(report, "IsJsonReportReady");
    }

    // Passes until the condition holds (at most kHandledWithin of passes).
    bool passUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + kHandledWithin;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            program.Pass();
        }
        return true;
    }

    // Sends a message as another program would and passes until the program has handled it
    // (its deferred handlers ran in a pass after it arrived).
    // The identity request behind it is a marker: the broker keeps one sender's order, and its
    // answer shows that the program's passes ran both handlers.
    void deliver(const std::string& channel, Kelvane::KelvaneDataTypeBase&& payload) {
        std::string json;
        ASSERT_TRUE(payload.ToJson(json));
        ASSERT_TRUE(peer->publish(channel, json));
        ASSERT_TRUE(peer->publish("device_identity_request", "{}"));
        const auto deadline = std::chrono::steady_clock::now() + kHandledWithin;
        while (std::chrono::steady_clock::now() < deadline) {
            program.Pass();
            if (recorder->next("device_identity", 1ms) != nullptr) {
                return;
            }
        }
        FAIL() << "the program took no message";
    }

    Kelvane::test::ScopedSystemRoot root;
    Kelvane::test::TempDir dir;
    std::string busPath = dir.file("bus.unix");
    Kelvane::EventServer server;
    FakeClock clock;
    FakeMachine* machine = nullptr;
    Kelvane::EventClient client{"KelvaneModule"};
    Kelvane::EventClient halPeer{"HAL"};
    std::unique_ptr<BusRecorder> recorder;
    std::unique_ptr<RawBusClient> peer;
    CKelvaneModule module{[this] {
                              auto fake = std::make_unique<FakeMachine>();
                              machine = fake.get();
                              return fake;
                          }(),
                          clock};
    ModuleProgram program{client, module, KelvaneApi::ModuleWaits{}, clock};
};

TEST_F(ModuleProgramTest, AMachineMissingForMoreThanTwentySecondsIsReportedOncePerStretch) {
    // The stretch starts before the facade starts (its own start-up pauses count toward it).
    const auto armed = clock.SteadyNow();
    start(false);
    ASSERT_LT(clock.SteadyNow() - armed, 20s);
    clock.Advance(armed + 20s - clock.SteadyNow());
    program.Pass();
    EXPECT_EQ(recorder->next("error_log", 300ms), nullptr) << "20.0 s is not yet more than 20 s";

    clock.Advance(1ms);
    program.Pass();
    auto error = recorder->next("error_log");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(BusRecorder::text(error, "code"), "ConnectionError");
    EXPECT_EQ(BusRecorder::text(error, "message"), "Power Source failed to connect. Timeout occured.");
    auto ready = recorder->next("process_ready");
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(BusRecorder::number(ready, "index"), 2048);

    clock.Advance(25s);
    program.Pass();
    clock.Advance(25s);
    program.Pass();

    // The connection clears the published error at the cloud.
    connectMachine();
    program.Pass();
    auto connected = recorder->next("power_source_connection");
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(BusRecorder::flag(connected, "isConnected"), true);
    auto cleared = recorder->next("error_log");
    ASSERT_NE(cleared, nullptr) << "the timeout went out once and then the clearing";
    EXPECT_EQ(BusRecorder::text(cleared, "code"), "");
    EXPECT_EQ(BusRecorder::text(cleared, "message"), "Power Source has connected");
    EXPECT_EQ(module.mStatusLogic.mKelvaneBoardSerialNumber, "SN-4711");

    // A disconnection arms the rule again; process_ready went out already.
    machine->connected = false;
    program.Pass();
    auto lost = recorder->next("power_source_connection");
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(BusRecorder::flag(lost, "isConnected"), false);
    clock.Advance(20001ms);
    program.Pass();
    auto again = recorder->next("error_log");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(BusRecorder::text(again, "code"), "ConnectionError");
    EXPECT_EQ(recorder->next("process_ready", 300ms), nullptr);
    EXPECT_EQ(recorder->next("can_kelvane_update_reply", 1ms), nullptr) << "no module update waits";
}

// The machine counts as connected on the bus while its status is read: on its network but with
// its node failed (or not yet read), the module says it is not connected; once the status comes
// in again, that it is.
TEST_F(ModuleProgramTest, TheMachineIsReportedConnectedWhileItsStatusIsRead) {
    start(false);
    machine->readingStatus = false;
    connectMachine();
    program.Pass();
    program.Pass();
    EXPECT_EQ(recorder->next("power_source_connection", 300ms), nullptr) << "connected, status not read";

    machine->readingStatus = true;
    program.Pass();
    auto reading = recorder->next("power_source_connection");
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(BusRecorder::flag(reading, "isConnected"), true);

    // The node fails and comes back: the machine stays on its network throughout.
    machine->readingStatus = false;
    program.Pass();
    auto failed = recorder->next("power_source_connection");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(BusRecorder::flag(failed, "isConnected"), false);
    machine->readingStatus = true;
    program.Pass();
    auto back = recorder->next("power_source_connection");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(BusRecorder::flag(back, "isConnected"), true);
    EXPECT_EQ(recorder->next("power_source_connection", 100ms), nullptr) << "once for each change";
}

TEST_F(ModuleProgramTest, AnUpdateWaitingForTheMachineMayGoAheadWhenNoneComes) {
    start(false);
    deliver("request_power_source_to_enter_service_mode_for_update", Kelvane::CanKelvaneUpdateCode());
    ASSERT_TRUE(module.mModuleShim.IsKelvaneUpdating());

    // A slot request during the update is refused with the facade's code.
    deliver("get_memory_slot_settings_request", Kelvane::GetMemorySlotSettingsRequest());
    auto refused = recorder->next("api_error");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(BusRecorder::number(refused, "ErrorCode"), 1);

    clock.Advance(20001ms);
    program.Pass();
    auto reply = recorder->next("can_kelvane_update_reply");
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(BusRecorder::number(reply, "Code"), 1);
    // The update screen, which answers requests while the machine stays away, knows this one
    // was answered.
    for (int i = 0; i < 10; ++i) {
        program.Pass();
    }
    EXPECT_EQ(recorder->next("can_kelvane_update_reply", 300ms), nullptr) << "answered twice";
}

// Once the wait for the machine has timed out, whether it never came or was lost, an update
// request is answered at once ("may update", and the refusal of slot actions it brings), once.
TEST_F(ModuleProgramTest, AnUpdateRequestAfterTheWaitForTheMachineIsAnsweredAtOnce) {
    for (bool lostAfterAConnection : {false, true}) {
        SCOPED_TRACE(lostAfterAConnection ? "lost after a connection" : "never connected");
        if (!lostAfterAConnection) {
            start(false);
        } else {
            connectMachine();
            program.Pass();
            machine->connected = false;
            program.Pass();
            ASSERT_NE(recorder->next("power_source_connection"), nullptr);
            ASSERT_NE(recorder->next("power_source_connection"), nullptr);
        }
        clock.Advance(20001ms);
        program.Pass();
        if (lostAfterAConnection) {
            // The first round's handshake goes on (its entry was granted): the time-out tells
            // the updater once more that it may go ahead.
            auto again = recorder->next("can_kelvane_update_reply");
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(BusRecorder::number(again, "Code"), 1);
        }
        EXPECT_EQ(recorder->next("can_kelvane_update_reply", 100ms), nullptr);

        deliver("request_power_source_to_enter_service_mode_for_update", Kelvane::CanKelvaneUpdateCode());
        program.Pass();
        auto reply = recorder->next("can_kelvane_update_reply");
        ASSERT_NE(reply, nullptr) << "no answer while the machine is away";
        EXPECT_EQ(BusRecorder::number(reply, "Code"), 1);
        auto refusal = recorder->next("api_error");
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(BusRecorder::number(refusal, "ErrorCode"), 1);
        for (int i = 0; i < 10; ++i) {
            program.Pass();
        }
        EXPECT_EQ(recorder->next("can_kelvane_update_reply", 300ms), nullptr) << "answered twice";
    }
}

// Torch samples from before a machine loss complete no gesture with the first one after it.
TEST_F(ModuleProgramTest, AMachineLossClearsTheTorchHistories) {
    KelvaneTest::RecordingPublisher torchBus;
    struct TorchGuard {
        ~TorchGuard() {
            g_LTDTorch.mpClient = nullptr;
            g_LTDTorch.ClearHistories();
        }
    } guard;
    g_LTDTorch.mpClient = &torchBus;
    start(false);
    connectMachine();
    program.Pass();
    g_LTDTorch.UpdateLeftLTDTorchInputState(0x01);
    g_LTDTorch.UpdateLeftLTDTorchInputState(0x05);  // advance pressed as the machine goes
    machine->connected = false;
    program.Pass();
    connectMachine();
    program.Pass();
    g_LTDTorch.UpdateLeftLTDTorchInputState(0x01);  // released, seen after the return
    EXPECT_TRUE(torchBus.on("ltd_torch_button_request").empty());
}

pid_t failingFork() {
    errno = EAGAIN;
    return -1;
}

TEST(ModuleProgramDeathTest, AFailedForkEndsTheProgramWithItsReason) {
    Kelvane::test::ScopedSystemRoot root;
    char name[] = "KelvaneModule";
    char* argv[] = {name, nullptr};
    EXPECT_EXIT(
        {
            Kelvane::service::setForkFunction(failingFork);
            KelvaneApi::RunKelvaneModule(1, argv, [] { return std::make_unique<FakeMachine>(); });
        },
        ::testing::ExitedWithCode(1), "Could not fork into the background: ");
}

TEST(ModuleStatusBar, WordOfTheLedSettings) {
    struct Case {
        const char* name;
        Kelvane::LedSettings settings;
        uint16_t word;
    };
    const Case cases[] = {
        {"cloud green 2", leds(2, 0, 0, 0, 0, 0, 0, 0, 0), 0x0005},
        {"a 3 adds nothing", leds(3, 3, 3, 3, 3, 3, 3, 3, 3), 0x0000},
        {"all 1", leds(1, 1, 1, 1, 1, 1, 1, 1, 1), 0x06DB},
        {"all 2 but cloud green", leds(0, 2, 2, 2, 2, 2, 2, 2, 2), 0x0FFE},
        {"USB alone", leds(0, 0, 0, 0, 0, 0, 2, 0, 0), 0x0000},
        {"wifi yellow 1, ethernet green 2", leds(0, 0, 0, 1, 2, 0, 0, 0, 0), 0x00A8},
    };
    for (const Case& c : cases) {
        Kelvane::LedSettings settings = c.settings;
        EXPECT_EQ(KelvaneApi::StatusBarWord(settings), c.word) << c.name;
    }
}

// "power_source_connection" goes out on a change; a bridge that announces itself (started again
// while the machine stayed as it was) is told the state anew, other programs are not.
TEST_F(ModuleProgramTest, ABridgeThatAnnouncesItselfLearnsTheMachinesConnection) {
    start(true);
    connectMachine();
    program.Pass();
    auto edge = recorder->next("power_source_connection");
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(BusRecorder::flag(edge, "isConnected"), true);

    struct Case {
        const char* name;
        bool machineConnected;
        int index;
        bool told;
    };
    const Case cases[] = {
        {"the bridge, machine connected", true, 0x1000, true},
        {"KelvaneHAL", true, 0x200, false},
        {"the module itself", true, 0x800, false},
        {"the bridge, machine gone", false, 0x1000, true},
        {"KelvaneVIRN, machine gone", false, 0x400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (machine->connected != c.machineConnected) {
            machine->connected = c.machineConnected;
            if (c.machineConnected) {
                connectMachine();
            }
            program.Pass();
            auto change = recorder->next("power_source_connection");
            ASSERT_NE(change, nullptr);
            ASSERT_EQ(BusRecorder::flag(change, "isConnected"), c.machineConnected);
        }
        deliver("process_ready", make<Kelvane::ProcessReady>([&](auto& ready) { ready.set_index(c.index); }));
        auto told = recorder->next("power_source_connection", c.told ? 3000ms : 200ms);
        if (c.told) {
            ASSERT_NE(told, nullptr);
            EXPECT_EQ(BusRecorder::flag(told, "isConnected"), c.machineConnected);
        } else {
            EXPECT_EQ(told, nullptr);
        }
    }
}

TEST_F(ModuleProgramTest, LedSettingsReachTheMachinesIndicatorWordInCloudMode) {
    start(false);
    connectMachine();
    program.Pass();
    deliver("led_settings", leds(2, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_TRUE(passUntil([&] {
        return !machine->indicatorWrites.empty() &&
               machine->indicatorWrites.back() == std::make_pair(uint16_t{0x0005}, false);
    }));
}

TEST_F(ModuleProgramTest, InPcModeTheStatusBarBelongsToThePcApplication) {
    start(true);
    auto& flags = *module.mModuleShim.GetTarrowindFlagsDelegate();
    deliver("quorvantine_led_flags", icons(0, 2, true, false, true));
    const uint16_t shown = flags.updatedKelvaneStatusIndicatorFlags;
    EXPECT_NE(shown, 0);

    deliver("led_settings", leds(2, 0, 1, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(flags.updatedKelvaneStatusIndicatorFlags, shown);

    deliver("quorvantine_led_flags", icons(1, 1, false, true, false));
    EXPECT_EQ(flags.updatedKelvaneStatusIndicatorFlags, shown) << "a non-zero LedFlags changes no icon";
}

TEST_F(ModuleProgramTest, ALibraryRequestWithoutAMachineIsAnsweredFalseAndWritesNothing) {
    start(false);
    deliver("weld_process_library_request", libraryRequest(kLibraryFile));
    auto report = recorder->next("weld_process_library_report");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(BusRecorder::flag(report, "IsJsonReportReady"), false);
    EXPECT_FALSE(exists(root.file(kLibraryFile)));
}

// The bridge asks for the library as soon as the machine's identity comes, which can be before the
// machine's programs are read: the answer waits for them, rather than an empty library reported
// ready. A machine lost meanwhile is answered false.
TEST_F(ModuleProgramTest, ALibraryRequestBeforeTheProgramsAreReadIsAnsweredOnceTheyAre) {
    start(false);
    connectMachine();
    ASSERT_TRUE(passUntil([&] { return module.mModuleShim.IsPowerSourceConnected(); }));
    machine->programList->mFieldEntryCount = 3;
    const std::string written = root.file(kLibraryFile);

    // The bridge asks twice: each request gets its report.
    deliver("weld_process_library_request", libraryRequest(kLibraryFile));
    deliver("weld_process_library_request", libraryRequest(kLibraryFile));
    for (int i = 0; i < 5; ++i) program.Pass();
    EXPECT_EQ(recorder->next("weld_process_library_report", 50ms), nullptr) << "answered before the programs";
    EXPECT_FALSE(exists(written));

    machine->Deliver(KelvaneMachine::eItemProgramList);
    program.Pass();
    BusRecorder::Json report;
    for (int i = 0; i < 2; ++i) {
        report = recorder->next("weld_process_library_report");
        ASSERT_NE(report, nullptr) << i;
        EXPECT_EQ(BusRecorder::flag(report, "IsJsonReportReady"), true);
    }
    EXPECT_EQ(recorder->next("weld_process_library_report", 50ms), nullptr);
    BusRecorder::Json library(cJSON_Parse(Kelvane::test::readFile(written).c_str()), cJSON_Delete);
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(library.get(), "weldLibrary")), 3);

    // Waiting again (the programs' item no longer valid), the machine goes.
    std::filesystem::remove(written);
    machine->itemValid[KelvaneMachine::eItemProgramList] = false;
    deliver("weld_process_library_request", libraryRequest(kLibraryFile));
    EXPECT_EQ(recorder->next("weld_process_library_report", 50ms), nullptr);
    machine->connected = false;
    program.Pass();
    report = recorder->next("weld_process_library_report");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(BusRecorder::flag(report, "IsJsonReportReady"), false);
    EXPECT_FALSE(exists(written));
}

// The bridge asks once per machine identity. A library answered before the machine's programs were
// read (empty, after the wait) is written again whole once they are, and reported ready again; so
// is one whose programs another machine has replaced. The same programs read again change nothing.
TEST_F(ModuleProgramTest, ALibraryAnsweredBeforeItsProgramsIsWrittenAgainOnceTheyAreRead) {
    start(false);
    connectMachine();
    ASSERT_TRUE(passUntil([&] { return module.mModuleShim.IsPowerSourceConnected(); }));
    const std::string written = root.file(kLibraryFile);
    // The entries of the file (-1 when there is none), which is then removed: a later file is a
    // later write.
    auto takeFile = [&] {
        BusRecorder::Json library(cJSON_Parse(Kelvane::test::readFile(written).c_str()), cJSON_Delete);
        const cJSON* array = cJSON_GetObjectItemCaseSensitive(library.get(), "weldLibrary");
        std::filesystem::remove(written);
        return cJSON_IsArray(array) ? cJSON_GetArraySize(array) : -1;
    };
    auto expectReadyReport = [&] {
        auto report = recorder->next("weld_process_library_report");
        ASSERT_NE(report, nullptr);
        EXPECT_EQ(BusRecorder::flag(report, "IsJsonReportReady"), true);
    };
    auto expectNothingNew = [&](const char* why) {
        for (int i = 0; i < 5; ++i) program.Pass();
        EXPECT_EQ(recorder->next("weld_process_library_report", 50ms), nullptr) << why;
        EXPECT_FALSE(exists(written)) << why;
    };

    deliver("weld_process_library_request", libraryRequest(kLibraryFile));
    clock.Advance(61s);
    program.Pass();
    expectReadyReport();
    EXPECT_EQ(takeFile(), 0) << "answered after the wait, before the programs";

    givePrograms(*machine, 3, 1001);
    program.Pass();
    expectReadyReport();
    EXPECT_EQ(takeFile(), 3) << "written again whole";
    expectNothingNew("nothing changed");
    machine->Deliver(KelvaneMachine::eItemProgramList);
    expectNothingNew("the same programs read again");

    // Lost, and back with the same programs.
    machine->connected = false;
    program.Pass();
    connectMachine();
    expectNothingNew("the same machine back");

    // Lost, and another machine comes whose programs are read late: its identity brings a new
    // request, answered after the wait without the first machine's programs, then with its own.
    machine->connected = false;
    program.Pass();
    machine->itemValid[KelvaneMachine::eItemProgramList] = false;
    connectMachine();
    deliver("weld_process_library_request", libraryRequest(kLibraryFile));
    clock.Advance(61s);
    program.Pass();
    expectReadyReport();
    EXPECT_EQ(takeFile(), 0) << "the first machine's programs are not this one's";
    givePrograms(*machine, 2, 2001);
    program.Pass();
    expectReadyReport();
    EXPECT_EQ(takeFile(), 2);
    expectNothingNew("nothing changed");
}

// A peer naming ever new library paths: each is written as asked, but only the few asked most
// recently are kept up to date; the programs changed, those are written again one a pass, each
// reported ready, and the earlier ones are left as they are.
TEST_F(ModuleProgramTest, TheLibraryFilesKeptAreTheLastAskedAndAPassWritesAtMostOne) {
    Kelvane::test::LogCapture log;
    startWithPrograms(3);
    auto file = [&](int i) { return root.file("/Kelvane/Library" + std::to_string(i) + ".json"); };
    constexpr int kAsked = 20;
    for (int i = 0; i < kAsked; ++i) {
        deliver("weld_process_library_request",
                libraryRequest("/Kelvane/Library" + std::to_string(i) + ".json"));
        EXPECT_EQ(libraryReport(), true) << i;
        EXPECT_EQ(libraryEntries(file(i)), 3) << i;
    }
    constexpr int kKept = static_cast<int>(ModuleProgram::MAX_WELD_LIBRARY_FILES);
    EXPECT_EQ(log.count("no longer kept up to date"), kAsked - kKept);

    givePrograms(*machine, 5, 2001);
    std::vector<int> rewrittenAfterPass;
    for (int pass = 0; pass < kKept + 3; ++pass) {
        program.Pass();
        int rewritten = 0;
        for (int i = 0; i < kAsked; ++i) rewritten += libraryEntries(file(i)) == 5 ? 1 : 0;
        rewrittenAfterPass.push_back(rewritten);
    }
    EXPECT_EQ(rewrittenAfterPass, (std::vector<int>{1, 2, 3, 4, 4, 4, 4}));
    for (int i = 0; i < kKept; ++i) EXPECT_EQ(libraryReport(), true) << i;
    EXPECT_EQ(libraryReport(50ms), std::nullopt);
    for (int i = 0; i < kAsked; ++i) {
        EXPECT_EQ(libraryEntries(file(i)), i >= kAsked - kKept ? 5 : 3) << i;
    }
}

// Others asked for their paths before the bridge: the bridge's own request takes a place, its
// library is written and kept up to date; the one asked least recently gives its place up.
TEST_F(ModuleProgramTest, PathsAskedBeforeTheBridgesDoNotLockItOut) {
    startWithPrograms(3);
    const std::string bridge = root.file(kLibraryFile);
    const int kOthers = static_cast<int>(ModuleProgram::MAX_WELD_LIBRARY_FILES);
    for (int i = 0; i < kOthers; ++i) {
        deliver("weld_process_library_request",
                libraryRequest("/Kelvane/Other" + std::to_string(i) + ".json"));
        ASSERT_EQ(libraryReport(), true) << i;
    }
    deliver("weld_process_library_request", libraryRequest(kLibraryFile));
    EXPECT_EQ(libraryReport(), true);
    EXPECT_EQ(libraryEntries(bridge), 3);

    givePrograms(*machine, 6, 2001);
    for (int i = 0; i < kOthers + 3; ++i) program.Pass();
    EXPECT_EQ(libraryEntries(bridge), 6) << "kept up to date";
    EXPECT_EQ(libraryEntries(root.file("/Kelvane/Other0.json")), 3) << "its place given up";
    for (int i = 1; i < kOthers; ++i) {
        EXPECT_EQ(libraryEntries(root.file("/Kelvane/Other" + std::to_string(i) + ".json")), 6) << i;
    }
}

// A path asked again and again while it holds the machine's current programs under that key is
// answered ready each time from what is there: one write, not one a request. Asked under another
// key, or once the file is gone, it is written again.
TEST_F(ModuleProgramTest, ARepeatedLibraryRequestWritesOnce) {
    startWithPrograms(3);
    const std::string written = root.file(kLibraryFile);
    deliver("weld_process_library_request", libraryRequest(kLibraryFile));
    ASSERT_EQ(libraryReport(), true);
    // A second name holds the file written first, so a rewrite (a new file renamed over it)
    // cannot come back under the same inode.
    const std::string seen = dir.file("first-write");
    ASSERT_EQ(::link(written.c_str(), seen.c_str()), 0);
    auto inode = [](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    };
    for (int i = 0; i < 20; ++i) {
        deliver("weld_process_library_request", libraryRequest(kLibraryFile));
        ASSERT_EQ(libraryReport(), true) << i;
    }
    EXPECT_EQ(inode(written), inode(seen)) << "the file was written again";

    deliver("weld_process_library_request", libraryRequest(kLibraryFile, "otherLibrary"));
    EXPECT_EQ(libraryReport(), true);
    EXPECT_EQ(libraryEntries(written, "otherLibrary"), 3);
    std::filesystem::remove(written);
    deliver("weld_process_library_request", libraryRequest(kLibraryFile, "otherLibrary"));
    EXPECT_EQ(libraryReport(), true);
    EXPECT_EQ(libraryEntries(written, "otherLibrary"), 3);
}

// The programs change while the medium is full: the file keeps the library it held and the bridge
// hears not ready; the write is tried again after a pause that grows, with one log line a try, and
// once there is space the file holds the programs and the bridge hears ready.
TEST_F(ModuleProgramTest, ALibraryRewriteThatFailsIsTriedAgainAfterAGrowingPause) {
    Kelvane::test::LogCapture log;
    startWithPrograms(3);
    const std::string written = root.file(kLibraryFile);
    deliver("weld_process_library_request", libraryRequest(kLibraryFile));
    ASSERT_EQ(libraryReport(), true);
    ASSERT_EQ(libraryEntries(written), 3);

    auto passes = [&](int count) {
        for (int i = 0; i < count; ++i) program.Pass();
    };
    const std::string failed = "Weld library " + written + " not written";
    {
        // A file-size limit stands in for the full medium.
        Kelvane::test::FileSizeLimit full(512);
        givePrograms(*machine, 40, 3001);
        passes(5);
        EXPECT_EQ(libraryReport(), false);
        EXPECT_EQ(libraryEntries(written), 3) << "the file keeps what it held";
        EXPECT_EQ(log.count(failed), 1) << log.text();
        EXPECT_TRUE(log.contains(failed + " (try 1); tried again in 10 s.")) << log.text();

        clock.Advance(10s);
        passes(5);
        EXPECT_EQ(log.count(failed), 2) << log.text();
        EXPECT_TRUE(log.contains(failed + " (try 2); tried again in 20 s.")) << log.text();
        EXPECT_EQ(libraryReport(50ms), std::nullopt) << "failing again tells nothing new";
    }

    // Space is back; the pause runs on.
    clock.Advance(19s);
    passes(5);
    EXPECT_EQ(log.count(failed), 2);
    EXPECT_EQ(libraryEntries(written), 3);
    EXPECT_EQ(libraryReport(50ms), std::nullopt);

    clock.Advance(1s);
    passes(5);
    EXPECT_EQ(libraryEntries(written), 40);
    EXPECT_EQ(libraryReport(), true);
    EXPECT_EQ(libraryReport(50ms), std::nullopt);
    EXPECT_EQ(log.count(failed), 2);
}

// A failed write waits for its machine: the same machine back gets it tried again after the pause;
// another one does not (its bridge asks anew, and is answered with its own programs).
struct ComingBack {
    const char* name;
    const char* serial;  // of the machine that comes back
    bool retried;
};
void PrintTo(const ComingBack& c, std::ostream* os) { *os << c.name; }
class FailedLibraryWrite : public ModuleProgramTest, public ::testing::WithParamInterface<ComingBack> {
  protected:
    void identify(const char* serial) {
        std::snprintf(machine->info.mTextArray[KelvaneApi::KelvaneMachineInfo::eTextMachineSerialNumber],
                      sizeof(machine->info.mTextArray[0]), "%s", serial);
        machine->Deliver(KelvaneMachine::eItemInfo);
    }
};

TEST_P(FailedLibraryWrite, IsTriedAgainOnlyForItsOwnMachine) {
    Kelvane::test::LogCapture log;
    identify("MS-1");
    startWithPrograms(3);
    const std::string written = root.file(kLibraryFile);
    deliver("weld_process_library_request", libraryRequest(kLibraryFile));
    ASSERT_EQ(libraryReport(), true);
    {
        Kelvane::test::FileSizeLimit full(512);
        givePrograms(*machine, 40, 3001);
        program.Pass();
        ASSERT_EQ(libraryReport(), false);
    }
    machine->connected = false;
    program.Pass();
    identify(GetParam().serial);
    connectMachine();
    ASSERT_TRUE(passUntil([&] { return module.mModuleShim.IsPowerSourceConnected(); }));
    for (int i = 0; i < 5; ++i) program.Pass();
    EXPECT_EQ(module.mModuleShim.currentIdentity.get_powerSourceReportedSerialNumber(), GetParam().serial);
    clock.Advance(10s);
    for (int i = 0; i < 5; ++i) program.Pass();
    const bool retried = GetParam().retried;
    EXPECT_EQ(libraryEntries(written), retried ? 40 : 3);
    EXPECT_EQ(libraryReport(retried ? 3s : 50ms), retried ? std::optional<bool>(true) : std::nullopt);
    EXPECT_EQ(log.count("not written (try"), 1) << log.text();
}

// The same machine back, its programs not read yet: the retry waits for them, as a first write
// does, rather than write an empty library and call it ready.
TEST_F(FailedLibraryWrite, ARetryBeforeTheProgramsAreReadWritesNothing) {
    identify("MS-1");
    startWithPrograms(3);
    const std::string written = root.file(kLibraryFile);
    deliver("weld_process_library_request", libraryRequest(kLibraryFile));
    ASSERT_EQ(libraryReport(), true);
    {
        Kelvane::test::FileSizeLimit full(512);
        givePrograms(*machine, 40, 3001);
        program.Pass();
        ASSERT_EQ(libraryReport(), false);
    }
    machine->connected = false;
    program.Pass();
    machine->itemValid[KelvaneMachine::eItemProgramList] = false;
    connectMachine();
    ASSERT_TRUE(passUntil([&] { return module.mModuleShim.IsPowerSourceConnected(); }));
    clock.Advance(10s);
    for (int i = 0; i < 5; ++i) program.Pass();
    EXPECT_EQ(libraryEntries(written), 3) << "written before the programs were read";
    EXPECT_EQ(libraryReport(50ms), std::nullopt);

    givePrograms(*machine, 40, 3001);
    for (int i = 0; i < 5; ++i) program.Pass();
    EXPECT_EQ(libraryEntries(written), 40);
    EXPECT_EQ(libraryReport(), true);
}

INSTANTIATE_TEST_SUITE_P(Machines, FailedLibraryWrite,
                         ::testing::Values(ComingBack{"TheSameMachine", "MS-1", true},
                                           ComingBack{"AnotherMachine", "MS-2", false}),
                         [](const ::testing::TestParamInfo<ComingBack>& info) { return info.param.name; });

// One path asked under two keys holds one array, the latest asked: a change of programs writes the
// file once, under that key, and the bridge loads it.
TEST_F(ModuleProgramTest, APathAskedUnderTwoKeysKeepsTheLatest) {
    startWithPrograms(3);
    const std::string written = root.file(kLibraryFile);
    for (const char* key : {"weldLibrary", "otherLibrary", "weldLibrary"}) {
        SCOPED_TRACE(key);
        deliver("weld_process_library_request", libraryRequest(kLibraryFile, key));
        EXPECT_EQ(libraryReport(), true);
        EXPECT_EQ(libraryEntries(written, key), 3);
    }

    givePrograms(*machine, 4, 2001);
    for (int i = 0; i < 5; ++i) program.Pass();
    EXPECT_EQ(libraryReport(), true);
    EXPECT_EQ(libraryReport(50ms), std::nullopt) << "one file, written once";
    EXPECT_EQ(libraryEntries(written), 4);
    EXPECT_EQ(libraryEntries(written, "otherLibrary"), -1);
}

// A peer repeating a refused request: one line for the path with why, then its count, not a line
// a request; another path refused gets its own line.
TEST_F(ModuleProgramTest, ARefusedLibraryPathIsLoggedOnceThenCounted) {
    Kelvane::test::LogCapture log;
    startWithPrograms(3);
    for (int i = 0; i < 12; ++i) {
        deliver("weld_process_library_request", libraryRequest("/Kelvane/config.json"));
        ASSERT_EQ(libraryReport(), false) << i;
    }
    deliver("weld_process_library_request", libraryRequest("/tmp/library.json"));
    ASSERT_EQ(libraryReport(), false);
    EXPECT_EQ(log.count("Weld library not written"), 3) << log.text();
    EXPECT_EQ(log.count("Weld library not written: \"/Kelvane/config.json\": a file of the system."), 1);
    EXPECT_TRUE(
        log.contains("Weld library not written: \"/Kelvane/config.json\" refused 10 times: a file of "
                     "the system."))
        << log.text();
    EXPECT_TRUE(log.contains("Weld library not written: \"/tmp/library.json\": not directly in /Kelvane/."));
}

// The library goes under the system's root, and only as a library file of its data folder: any
// other path a peer names, the system's own files there first, is refused with a line in the log,
// and the file stays as it was.
TEST_F(ModuleProgramTest, TheWeldLibraryIsWrittenOnlyAsALibraryFileOfTheDataFolder) {
    Kelvane::test::LogCapture log;
    start(false);
    connectMachine();
    machine->Deliver(KelvaneMachine::eItemProgramList);
    ASSERT_TRUE(passUntil([&] { return module.mModuleShim.IsPowerSourceConnected(); }));
    const char* const systemFiles[] = {"/Kelvane/config.json", "/Kelvane/virn.json", "/Kelvane/keys/id.key",
                                       "/Kelvane/virn_accumulator.nv", "/Kelvane/log/repo.db"};
    Kelvane::makeDirectories(root.file("/Kelvane/log"));
    Kelvane::makeDirectories(root.file("/Kelvane/keys"));
    for (const char* file : systemFiles) {
        ASSERT_TRUE(Kelvane::test::writeFile(root.file(file), "kept"));
    }
    ASSERT_TRUE(Kelvane::test::writeFile(root.file("/Elsewhere.json"), "kept"));
    ASSERT_EQ(::symlink(root.file("/Elsewhere.json").c_str(), root.file("/Kelvane/Linked.json").c_str()), 0);
    struct Case {
        std::string requested;
        const char* why;  // nullptr: written, at the requested path under the root
    };
    const Case cases[] = {
        {kLibraryFile, nullptr},
        {"/Kelvane/OtherLibrary.json", nullptr},
        {"/Kelvane/config.json", "a file of the system"},
        {"/Kelvane/virn.json", "a file of the system"},
        {"/Kelvane/keys/id.key", "not directly in /Kelvane/"},
        {"/Kelvane/virn_accumulator.nv", "not a .json file"},
        {"/Kelvane/log/repo.db", "not directly in /Kelvane/"},
        {"/Kelvane/log/Library.json", "not directly in /Kelvane/"},
        {"/Kelvane/Linked.json", "a symbolic link on the way"},
        // The root's own path is no device path: the module once wrote what it was given.
        {root.file("/Elsewhere.json"), "not directly in /Kelvane/"},
        {root.file(kLibraryFile), "not directly in /Kelvane/"},
        {"/Kelvane/../Elsewhere.json", "not an absolute path of plain names"},
        {"Elsewhere.json", "not an absolute path of plain names"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        log.clear();
        deliver("weld_process_library_request", libraryRequest(c.requested));
        auto report = recorder->next("weld_process_library_report");
        ASSERT_NE(report, nullptr);
        EXPECT_EQ(BusRecorder::flag(report, "IsJsonReportReady"), c.why == nullptr);
        if (c.why != nullptr) {
            EXPECT_TRUE(log.contains("[error] Weld library not written: \"" + c.requested + "\": " + c.why))
                << log.text();
        } else {
            EXPECT_NE(Kelvane::test::readFile(root.file(c.requested)).find("weldLibrary"), std::string::npos);
            EXPECT_FALSE(log.contains("Weld library not written"));
        }
    }
    for (const char* file : systemFiles) {
        EXPECT_EQ(Kelvane::test::readFile(root.file(file)), "kept") << file;
    }
    EXPECT_EQ(Kelvane::test::readFile(root.file("/Elsewhere.json")), "kept");
    EXPECT_FALSE(exists(root.file(root.file(kLibraryFile))));
}

TEST_F(ModuleProgramTest, LogSwitchesMakeKeepAndDropTheTestLogger) {
    start(false);
    const std::string logFile = root.file("/Kelvane/log/test/ModuleTest.log");

    deliver("module_log_enables", logSwitches(true, {}));
    EXPECT_TRUE(gLogToConsole);
    EXPECT_FALSE(gIntegrationLogInitialized) << "console only: no test logger";
    EXPECT_FALSE(module.mModuleLogFlags.logStaticChanges);

    deliver("module_log_enables", logSwitches(false, {0, 3}));
    ASSERT_TRUE(gIntegrationLogInitialized);
    auto first = gModuleTestLogger;
    EXPECT_TRUE(module.mModuleLogFlags.logStaticChanges);
    EXPECT_TRUE(module.mModuleLogFlags.logLifeChanges);
    EXPECT_FALSE(gLogToConsole);

    // A second message with a switch set keeps the logger there (the library refuses a second
    // one of the same name) and the program running.
    deliver("module_log_enables", logSwitches(false, {1}));
    EXPECT_TRUE(gIntegrationLogInitialized);
    EXPECT_EQ(gModuleTestLogger, first);
    EXPECT_FALSE(module.mModuleLogFlags.logStaticChanges);
    EXPECT_TRUE(module.mModuleLogFlags.logStateChanges);
    gModuleTestLogger->flush();
    EXPECT_TRUE(exists(logFile));

    // The stick leaving takes the test logger with it; a new switch message makes a new one.
    deliver("usb_detction", make<Kelvane::USBDetection>([](auto& usb) { usb.set_USB_path("/run/media/sda1"); }));
    EXPECT_FALSE(gIntegrationLogInitialized);
    EXPECT_EQ(gModuleTestLogger, nullptr);
    EXPECT_EQ(module.USBPath, "/run/media/sda1");
    deliver("module_log_enables", logSwitches(false, {4}));
    EXPECT_TRUE(gIntegrationLogInitialized);
    deliver("module_log_enables", logSwitches(false, {}));
    EXPECT_FALSE(gIntegrationLogInitialized);
    EXPECT_EQ(gModuleTestLogger, nullptr);
}

TEST_F(ModuleProgramTest, TheWatchdogChecksInOnlyAfterACompletedPass) {
    start(false);
    program.CheckIn();
    EXPECT_EQ(recorder->next("system_health", 300ms), nullptr);
    program.Pass();
    program.Pass();
    program.CheckIn();
    auto health = recorder->next("system_health");
    ASSERT_NE(health, nullptr);
    EXPECT_EQ(BusRecorder::number(health, "code"), 2080);
    EXPECT_EQ(BusRecorder::text(health, "processName"), "Module");
    program.CheckIn();
    EXPECT_EQ(recorder->next("system_health", 300ms), nullptr) << "the word was taken";
}

TEST(ModuleProductMode, OnlyQuorvantineWithValueOneIsThePcMode) {
    struct Case {
        const char* key;
        const char* value;
        bool pc;
    };
    const Case cases[] = {
        {"Quorvantine", "1", true}, {"Quorvantine", "0", false}, {"Quorvantine", "true", false},
        {"Quorvantine", "", false}, {"Virn", "1", false},        {"quorvantine", "1", false},
    };
    for (const Case& c : cases) {
        Kelvane::ConfigReply reply;
        reply.set_Key(c.key);
        reply.set_Value(c.value);
        EXPECT_EQ(KelvaneApi::IsQuorvantineModeReply(reply), c.pc) << c.key << "=" << c.value;
    }
}

}  // namespace
