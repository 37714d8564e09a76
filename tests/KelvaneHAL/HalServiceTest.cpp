/*
 * Runs the HAL service inside the test process against a simulated carrier and a private bus, with
 * the test calling Periodic() in place of a main loop. The fixture sets the globals, starts the
 * server and the recorder, and hands the service its UART path; each test then decides how Start()
 * is called. What the service does is seen through recorded bus messages, the global cloud flag
 * and the captured log.
 */
#include "HalService.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "BusRecorder.h"
#include "CarrierSimulator.h"
#include "EventServer.h"
#include "HalGlobals.h"
#include "LogCapture.h"
#include "ServiceProcess.h"
#include "SystemPaths.h"
#include "TempDir.h"

namespace {

using Kelvane::test::BusRecorder;
using Kelvane::test::CarrierSimulator;
using Kelvane::test::LogCapture;
using Kelvane::test::ScopedSystemRoot;
using Kelvane::test::writeFile;
using namespace std::chrono_literals;

// The service in-process with short waits: no UART settling, a check-in every 300 ms.
struct ServiceFixture : ::testing::Test {
    // Members are built in this order, and busPath is made from root, so root must stay above it.
    ScopedSystemRoot root;
    LogCapture log;
    std::string busPath = root.file("/bus.unix");
    Kelvane::EventServer server;
    CarrierSimulator simulator;
    std::unique_ptr<BusRecorder> bus;
    Kelvane::service::ServiceOptions options;
    std::unique_ptr<HalService> service;

    void SetUp() override {
        Kelvane::makeDirectories(root.file("/Kelvane/log"));
        HalGlobals::gProcessHealth = 0;
        // No check-in from the PC bridge for long.
        HalGlobals::g_QuorvantineUpdateTimer = HalGlobals::monotonicNow() - std::chrono::hours(1);
        gVirnEnabled = false;
        ASSERT_EQ(server.Start(busPath), 0);
        // Subscribes before the service exists, so messages published during Start() are not
        // missed.
        bus = std::make_unique<BusRecorder>(busPath,
                                            std::vector<std::string>{"hal_info", "process_ready", "hal_status",
                                                                     "system_health", "carrier_info"});
        options.socketPath = busPath;
        HalService::Timing timing;
        timing.uartSettle = 0ms;
        timing.checkInPeriod = 300ms;
        service = std::make_unique<HalService>(timing);
        const std::string uart = simulator.slavePath();
        ASSERT_TRUE(service->ProgramOption('u', uart.c_str()));
    }
    // The service stops while its server still runs. This also runs after tests where Start()
    // failed or was not called on this service, so Stop() has to cope with both.
    void TearDown() override {
        service->Stop();
        service.reset();
        server.Stop();
    }
    void passes(int count) {
        for (int i = 0; i < count; ++i) {
            service->Periodic();
        }
    }
};

TEST_F(ServiceFixture, StartsReportsReadinessAndChecksIn) {
    ASSERT_EQ(service->Start(options), 0);
    ASSERT_NE(bus->next("hal_info"), nullptr);
    const auto ready = bus->next("process_ready");
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(BusRecorder::number(ready, "index"), 512);

    // The frame from the carrier leads to carrier_info and also makes the first status report
    // below say ready.
    simulator.sendFrame(9, simulator.heartbeatPayload());
    ASSERT_NE(bus->next("carrier_info"), nullptr);
    const auto health = bus->next("system_health", 2s);
    ASSERT_NE(health, nullptr);
    EXPECT_EQ(BusRecorder::number(health, "code"), 0x230);
    EXPECT_EQ(BusRecorder::text(health, "processName"), "HAL");

    // The status report depends on the number of passes, not on time: 1000 passes give none and
    // one more gives the first.
    passes(1000);
    EXPECT_EQ(bus->next("hal_status", 200ms), nullptr);  // the 1001st pass reports
    passes(1);
    auto status = bus->next("hal_status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(BusRecorder::flag(status, "ready"), true);
    // Another full round of 1001 passes, with no carrier frame sent in between, so ready falls
    // back to false.
    passes(1001);
    status = bus->next("hal_status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(BusRecorder::flag(status, "ready"), false);  // no frame since the last report
}

// The number 1 turns cloud mode on; a JSON true, the number 0 and a missing file leave it off.
TEST_F(ServiceFixture, CloudModeComesFromANumericVirnOnly) {
    struct Case {
        const char* settings;  // nullptr: no file
        bool cloud;
    };
    for (const Case& c : std::vector<Case>{{R"({"Virn": 1})", true},
                                           {R"({"Virn": true})", false},
                                           {R"({"Virn": 0})", false},
                                           {nullptr, false}}) {
        SCOPED_TRACE(c.settings != nullptr ? c.settings : "no file");
        std::remove(root.file("/Kelvane/settings.json").c_str());
        if (c.settings != nullptr) {
            ASSERT_TRUE(writeFile(root.file("/Kelvane/settings.json"), c.settings));
        }
        // Starts from the opposite of the expected value, so the check passes only if Start()
        // really sets the flag.
        gVirnEnabled = !c.cloud;
        HalService::Timing timing;
        timing.uartSettle = 0ms;
        HalService fresh(timing);
        // Nothing exists at this UART path, and Start() is still expected to return 0.
        const std::string uart = root.file("/no-uart");
        fresh.ProgramOption('u', uart.c_str());
        ASSERT_EQ(fresh.Start(options), 0);
        EXPECT_EQ(gVirnEnabled, c.cloud);
        fresh.Stop();
    }
    // Comes from the JSON true case: 2 is cJSON's type value for true, which is not taken as a
    // number.
    EXPECT_TRUE(log.contains("Invalid type 2 when getting numeric value with key = Virn"));
}

TEST_F(ServiceFixture, UnreachableBusEndsTheStartWithNotConnected) {
    options.socketPath = root.file("/nobody.unix");
    // -107 is Linux's negated ENOTCONN. No server listens at this path, and the failure is
    // returned to the caller as well as logged.
    EXPECT_EQ(service->Start(options), -107);
    EXPECT_TRUE(log.contains("[critical] Could not connect to the server at " + options.socketPath + "."));
}

}  // namespace
