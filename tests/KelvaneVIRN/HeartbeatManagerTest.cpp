/*
 * Runs a heartbeat manager cycle by cycle against a test cloud peer, while the clocks, shell
 * commands and network adapters it sees come from fixture members. A first RunCycle pings and
 * connects; HandleDataStatus(0) then makes the next RunCycle a quiet one, which asks for the
 * server time and may correct the clock, send settings and send a heartbeat. Results are read back
 * from the peer's request log, the watched bus topics, the recorded system calls, and captured
 * logs or stdout. Most tests call the cycle on their own thread; one starts the manager's thread,
 * so the members it reads are atomic or locked. A last test covers reading firmware versions from
 * a file.
 */
#include <cjson/cJSON.h>

#include <unistd.h>

#include <atomic>
#include <thread>

#include "CloudServiceFixture.h"
#include "DurableSync.h"
#include "HeartbeatManager.h"
#include "KeepAliveControl.h"
#include "KelvaneWebInterface.h"
#include "LogCapture.h"
#include "NetworkAdapterSource.h"
#include "SystemCalls.h"

namespace KelvaneVIRN::test {
namespace {

// 2024-05-06T07:08:09Z, the system clock of these tests; the cloud answers with a fraction of a
// second that every comparison and clock setting drops.
constexpr int64_t kWallSeconds = 1714979289;

// Formats kWallSeconds plus the offset as UTC, with a fixed fraction of .750: an offset of 3 gives
// a text ending in 07:08:12.750Z, and a negative offset gives a time before the tests' clock.
std::string serverTimeText(int offsetSeconds) {
    const time_t when = static_cast<time_t>(kWallSeconds + offsetSeconds);
    struct tm parts {};
    gmtime_r(&when, &parts);
    char text[40];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.750Z", &parts);
    return text;
}

// Counts matches by restarting the search one character after the last hit, so overlapping matches
// count too: "aa" is found twice in "aaa". The tests compare this count before and after a cycle,
// because the recorded text keeps growing.
size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// Replaces what the manager reads from the device with members that a test can change between
// cycles. The hooks and callbacks capture this fixture, so neither they nor a manager made here
// may outlive it.
class HeartbeatManagerTest : public CloudServiceFixture {
  protected:
    void SetUp() override {
        CloudServiceFixture::SetUp();
        peer().setServerTime(serverTimeText(0));
        NetworkAdapterSource adapters;
        adapters.listAddresses = [this] {
            std::lock_guard<std::mutex> lock(mAdaptersMutex);
            return mAdapters;
        };
        // Derives the hardware address from the name alone: eth1 ends in 11 and any other adapter
        // in 22. The settings and display checks rely on these two endings to tell the adapters
        // apart.
        adapters.readHardwareAddress = [](const std::string& name, HardwareAddress& mac) {
            mac = {0x02, 0x00, 0x00, 0x00, 0x00, static_cast<uint8_t>(name == "eth1" ? 0x11 : 0x22)};
            return 0;
        };
        setNetworkAdapterSource(adapters);
        Kelvane::SystemCalls calls;
        // Records the command before answering. A command that starts with "ps|grep" gets mCount
        // as its output; others get an empty text. The return value is 0 in both cases, so a test
        // steers the manager through the output and not through a failed command.
        calls.runCommandOutput = [this](const std::string& command, std::string& output) {
            std::lock_guard<std::mutex> lock(mCommandsMutex);
            mCommands.push_back(command);
            output = command.find("ps|grep") == 0 ? mCount : "";
            return 0;
        };
        Kelvane::setSystemCalls(calls);
    }
    // The hooks set in SetUp hold a pointer to this fixture, so they are replaced before the base
    // class tears down and the object goes away.
    void TearDown() override {
        Kelvane::setSystemCalls(Kelvane::recordingSystemCalls(""));
        setNetworkAdapterSource(systemNetworkAdapterSource());
        CloudServiceFixture::TearDown();
    }

    // Builds a manager whose pauses are zero, so that cycles can be called back to back, and whose
    // clocks are mNow and mWallSeconds, so that a test moves time by assigning to them. The
    // heartbeat delay stays adjustable because two tests need to act while a cycle is waiting in
    // it.
    std::unique_ptr<HeartbeatManager> manager(std::chrono::milliseconds heartbeatDelay = 20ms) {
        HeartbeatTimings timings;
        timings.heartbeatDelay = heartbeatDelay;
        timings.failurePause = 0ms;
        timings.monotonicMs = [this] { return mNow.load(); };
        timings.wallClock = [this] {
            return Kelvane::DateTime(Kelvane::Timespec64(mWallSeconds.load(), 0), false);
        };
        auto made = std::make_unique<HeartbeatManager>(mCredentials.get(), &mService, 0, timings);
        made->keep_alive_timeout = 0ms;
        // The callbacks count calls instead of setting a flag, so a test can tell one change of
        // connection from a repeated report of the same state.
        made->OnConnected([this] { ++mConnectedCalls; });
        made->OnDisconnected([this] { ++mDisconnectedCalls; });
        return made;
    }
    // A manager whose first cycle reached the cloud, with "time_sync" watched: its quiet cycles
    // correct the clock.
    std::unique_ptr<HeartbeatManager> connectedWatchingTimeSync() {
        // The topic is watched before the manager exists, so nothing it publishes from its first
        // cycle on is missed.
        watch<Kelvane::TimeSyncType>("time_sync");
        setAdapters({});
        auto heartbeat = manager();
        heartbeat->RunCycle();
        return heartbeat;
    }
    // A ping cycle that reaches the cloud, then the repository reports nothing waiting.
    void connectAndGoQuiet(HeartbeatManager& heartbeat) {
        heartbeat.RunCycle();
        // A fatal failure here leaves just this helper; the calling test goes on and will fail in
        // its own checks.
        ASSERT_TRUE(heartbeat.IsConnected());
        heartbeat.HandleDataStatus(0);
    }
    void setAdapters(std::vector<InterfaceAddress> adapters) {
        std::lock_guard<std::mutex> lock(mAdaptersMutex);
        mAdapters = std::move(adapters);
    }
    std::vector<std::string> commands() {
        std::lock_guard<std::mutex> lock(mCommandsMutex);
        return mCommands;
    }
    // The paths of the requests in order, "GET /x" or "POST /x <body name>".
    std::vector<std::string> requestTrail() const {
        std::vector<std::string> trail;
        for (const CloudRequest& request : peer().requests()) {
            std::string entry = request.method + " " + request.path;
            // The body is recognised by searching its text for the name. A request with none of
            // these names, such as a GET, stays as method and path, and a body holding several
            // would list them in this order.
            for (const char* body :
                 {"PingBody_v1", "HeartBeatBody_v1", "DeviceSettingsBody_v1", "EventBody_v1"}) {
                if (request.body.find(body) != std::string::npos) {
                    entry += std::string(" ") + body;
                }
            }
            trail.push_back(entry);
        }
        return trail;
    }

    // Milliseconds of the monotonic clock. It is 32 bits wide and wraps, which the network restart
    // test uses on purpose.
    std::atomic<uint32_t> mNow{1000};
    std::atomic<int64_t> mWallSeconds{kWallSeconds};
    std::atomic<int> mConnectedCalls{0};
    std::atomic<int> mDisconnectedCalls{0};
    std::mutex mAdaptersMutex;
    std::vector<InterfaceAddress> mAdapters;
    std::mutex mCommandsMutex;  // guards mCommands, mCount
    std::vector<std::string> mCommands;
    // What the process count prints. The network restart test pins down its meaning: 2 lets the
    // restart script run, while 3 means that it is running already.
    std::string mCount = "2\n";
};

// Two quiet cycles with the same adapters: the first sends time request, settings and heartbeat in
// that order, the second leaves the settings out. The order is compared as a whole list, so an
// extra or misplaced request fails too.
TEST_F(HeartbeatManagerTest, QuietCycleSendsSettingsOnceAndHeartbeatAfterTheDelay) {
    // The loopback adapter is listed to show that it produces no display line: three adapters go
    // in, but the four lines expected below belong to eth1 and wlan0.
    setAdapters({{"lo", true, "127.0.0.1"}, {"eth1", true, "10.0.0.5"}, {"wlan0", true, "192.168.1.7"}});
    watch<Kelvane::UIMenuStatus>("uimenu_status");
    auto heartbeat = manager();
    connectAndGoQuiet(*heartbeat);
    peer().clearRequests();
    heartbeat->RunCycle();

    EXPECT_EQ(requestTrail(),
              (std::vector<std::string>{"GET /sensor/servertime", "POST /json/direct DeviceSettingsBody_v1",
                                        "POST /json/direct HeartBeatBody_v1"}));
    const auto settings = postsWith("DeviceSettingsBody_v1");
    ASSERT_EQ(settings.size(), 1u);
    // The raw string holds a tab after the colon, as cJSON's formatted output writes it. Turning
    // that tab into spaces would make the search fail. The same holds for the other searches for a
    // key with its value.
    EXPECT_NE(settings[0].find(R"("KelvaneVirnFirmwareVersion":	"604118D_NTP_Disabled_Patch_241105b")"),
              std::string::npos)
        << settings[0];
    for (const char* adapter : {"10.0.0.5", "02:00:00:00:00:11", "192.168.1.7", "02:00:00:00:00:22"}) {
        EXPECT_NE(settings[0].find(adapter), std::string::npos) << adapter;
    }
    const auto heartbeats = postsWith("HeartBeatBody_v1");
    ASSERT_EQ(heartbeats.size(), 1u);
    EXPECT_NE(heartbeats[0].find(R"("SendOutgoingCommands":	true)"), std::string::npos) << heartbeats[0];

    // Bus messages may arrive after RunCycle has returned, so the test waits for the four lines
    // before reading them.
    ASSERT_TRUE(waitForSeen("uimenu_status", 4));
    std::vector<std::pair<int, std::string>> lines;
    for (const std::string& json : seen("uimenu_status")) {
        Kelvane::UIMenuStatus status;
        ASSERT_TRUE(status.FromJson(json));
        lines.emplace_back(status.get_statusType(), status.get_statusInfo());
    }
    // Types 1 and 4 carry the IP and hardware address of eth1, types 6 and 9 those of wlan0. The
    // order of publishing is part of the check.
    EXPECT_EQ(lines,
              (std::vector<std::pair<int, std::string>>{
                  {1, "10.0.0.5"}, {4, "02:00:00:00:00:11"}, {6, "192.168.1.7"}, {9, "02:00:00:00:00:22"}}));

    // Same adapters: neither settings nor display lines again, but the heartbeat.
    heartbeat->HandleDataStatus(0);
    peer().clearRequests();
    heartbeat->RunCycle();
    // Messages under way are let through first; otherwise a display line sent by mistake could
    // arrive after the count was taken.
    drainBus();
    EXPECT_EQ(seen("uimenu_status").size(), 4u);
    EXPECT_EQ(requestTrail(),
              (std::vector<std::string>{"GET /sensor/servertime", "POST /json/direct HeartBeatBody_v1"}));
    EXPECT_TRUE(heartbeat->IsConnected());
    // A quiet cycle uses up the report that allowed it: HandleDataStatus(0) put the ttl at 0 and
    // the cycle leaves it at 1. That is why the tests call HandleDataStatus(0) again before every
    // further quiet cycle.
    EXPECT_EQ(heartbeat->get_ttl(), 1) << "the repository must report again before the next quiet cycle";
}

// With a ttl of 0 the next cycle would be quiet, but DelayKeepAlive outranks it: one ping goes
// out, without a time request or settings, and without the field that asks for outgoing commands.
// The flag lasts for a single cycle.
TEST_F(HeartbeatManagerTest, WeldActivityTurnsTheQuietCycleIntoAPingWithoutCommands) {
    setAdapters({});
    auto heartbeat = manager();
    KeepAliveControlFor<HeartbeatManager> control(*heartbeat);
    connectAndGoQuiet(*heartbeat);
    EXPECT_TRUE(control.isConnectedBetweenCycles());
    EXPECT_EQ(control.get_ttl(), 0);

    control.DelayKeepAlive();
    peer().clearRequests();
    heartbeat->RunCycle();
    EXPECT_EQ(requestTrail(), std::vector<std::string>{"POST /json/direct PingBody_v1"});
    EXPECT_EQ(postsWith("SendOutgoingCommands").size(), 0u);
    EXPECT_FALSE(heartbeat->keepalive_delay) << "cleared at the end of the cycle";

    control.forceTimeSync();
    EXPECT_TRUE(heartbeat->gForceTimeSync);
}

// A weld that starts while the heartbeat waits: the heartbeat is left out, and that is no lost
// connection (else every weld would put the manager back to pinging).
TEST_F(HeartbeatManagerTest, WeldStartingInTheHeartbeatDelaySkipsTheHeartbeatAndStaysConnected) {
    setAdapters({});
    // The delay leaves room to act inside it: the weld thread waits for the time request, sleeps
    // 300 ms and then calls DelayKeepAlive, about 700 ms before the heartbeat would go out. A much
    // shorter delay would let the heartbeat leave first.
    auto heartbeat = manager(1000ms);
    KeepAliveControlFor<HeartbeatManager> control(*heartbeat);
    connectAndGoQuiet(*heartbeat);
    heartbeat->RunCycle();  // the settings go out once
    heartbeat->HandleDataStatus(0);
    peer().clearRequests();
    const int disconnects = mDisconnectedCalls.load();

    // The weld starts once the cycle has asked for the time and is into the heartbeat's delay.
    std::thread weld([&] {
        Kelvane::test::waitUntil([&] { return !peer().requestsTo("/sensor/servertime").empty(); }, 5s);
        std::this_thread::sleep_for(300ms);
        control.DelayKeepAlive();
    });
    testing::internal::CaptureStdout();
    heartbeat->RunCycle();
    const std::string out = testing::internal::GetCapturedStdout();
    // The thread uses locals of this test by reference, and destroying a std::thread that is still
    // joinable ends the process, so it is joined before the checks.
    weld.join();
    EXPECT_EQ(requestTrail(), std::vector<std::string>{"GET /sensor/servertime"});
    EXPECT_NE(out.find("Pause a moment before retrying ping"), std::string::npos) << out;
    EXPECT_TRUE(heartbeat->IsConnected());
    EXPECT_EQ(mDisconnectedCalls.load(), disconnects);
}

// The repository's report is when a batch left from before goes out.
TEST_F(HeartbeatManagerTest, ARepositoryReportSendsTheLeftoverBatch) {
    // The stored batch ends in a comma, since each message is written with one behind it. The body
    // that is posted has lost the last comma, and the file is gone afterwards, so the same batch
    // is not sent twice. No cycle runs here: HandleDataStatus itself does the sending.
    ASSERT_TRUE(writeFile(mRoot.file("/Kelvane/batchedMessages"), R"({"a":1},{"b":2},)"));
    auto heartbeat = manager();
    heartbeat->HandleDataStatus(3);
    const auto posts = peer().requestsTo("/json/direct");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].body, R"({"a":1},{"b":2})");
    EXPECT_NE(::access(mRoot.file("/Kelvane/batchedMessages").c_str(), F_OK), 0);
    EXPECT_EQ(heartbeat->get_ttl(), 3);
}

// Server time and clock are compared in whole seconds. With the .750 fraction kept, "2 s ahead"
// would be 2.75 s off and "3 s behind" just 2.25 s, and no single limit could leave the first
// alone and correct the second.
TEST_F(HeartbeatManagerTest, ClockIsCorrectedOnlyWhenFarOffOrForcedAndNoWeldInTheWay) {
    struct Case {
        const char* name;
        int offsetSeconds;
        bool force;
        bool weldInProgress;
        // When set, the last weld ends at exactly the server's time, which does not count as after
        // it, so the clock is left alone. Otherwise the end is at second 0, long before any server
        // time used here.
        bool lastWeldAtServerTime;
        bool corrected;
    };
    const Case cases[] = {
        {"2 s ahead", 2, false, false, false, false},
        {"3 s ahead", 3, false, false, false, true},
        {"3 s behind", -3, false, false, false, true},
        {"forced at 1 s", 1, true, false, false, true},
        {"forced at 0 s", 0, true, false, false, true},
        {"weld in progress", 5, false, true, false, false},
        {"server not after the last weld", 5, false, false, true, false},
    };
    auto heartbeat = connectedWatchingTimeSync();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // mWallSeconds stays put throughout this test, so each offset is measured against the same
        // clock even after a case that corrected it. All three inputs are set anew per case, so no
        // case inherits a flag.
        peer().setServerTime(serverTimeText(c.offsetSeconds));
        heartbeat->gForceTimeSync = c.force;
        gIsWeldInProgress = c.weldInProgress;
        {
            std::lock_guard<std::mutex> lock(gEndTimeOfLastWeldMutex);
            gEndTimeOfLastWeld = Kelvane::DateTime(
                Kelvane::Timespec64(c.lastWeldAtServerTime ? kWallSeconds + c.offsetSeconds : 0, 0), false);
        }
        const size_t syncsBefore = seen("time_sync").size();
        const std::string clockLine =
            "clock " + std::to_string(kWallSeconds + c.offsetSeconds) + ".000000000";
        // The recorded calls are not cleared between cases. The count must therefore rise by
        // exactly one, and the search for clockLine alone would not show that the call was made in
        // this case.
        const size_t clocksBefore = countOf(systemCalls(), "clock ");

        heartbeat->HandleDataStatus(0);
        heartbeat->RunCycle();
        drainBus();

        const auto syncs = seen("time_sync");
        EXPECT_EQ(countOf(systemCalls(), "clock "), clocksBefore + (c.corrected ? 1 : 0));
        ASSERT_EQ(syncs.size(), syncsBefore + (c.corrected ? 1 : 0));
        if (c.corrected) {
            EXPECT_NE(systemCalls().find(clockLine), std::string::npos) << systemCalls();
            Kelvane::TimeSyncType sync;
            ASSERT_TRUE(sync.FromJson(syncs.back()));
            EXPECT_TRUE(sync.get_receivedTimeFromCloud());
            EXPECT_EQ(sync.get_serverTimestamp().getTime().tv_sec, kWallSeconds + c.offsetSeconds);
            // A correction uses up the request to force one; otherwise each later quiet cycle
            // would set the clock again.
            EXPECT_FALSE(heartbeat->gForceTimeSync);
        }
    }
}

// A step of the wall clock stamps the next weld's end as wrongly as the clock; such a stamp far
// beyond the cloud's time must not hold the correction back, while one close to it still does.
// The cloud's word alone does not set the clock far back: a time far before both the device's
// clock and the time it reckons since the last sync is refused, with one line. Each case starts
// from a quiet cycle in which the cloud agreed with the clock.
TEST_F(HeartbeatManagerTest, AWeldEndStampedByAWrongClockDoesNotHoldTheCorrectionBack) {
    // Ten years of 365 days: 3650 times 86400 seconds.
    constexpr int kTenYears = 315360000;
    struct Case {
        const char* name;
        int64_t wallAhead;  // the system clock's step before the weld
        bool weldInProgress;
        bool force;                       // the carrier's clock disagreed
        std::vector<int> serverPerCycle;  // the cloud's time in each quiet cycle, from kWallSeconds
        int correctedInCycle;             // -1: never
        bool wrongStampLogged;
        bool weldBeforeEachCycle = false;  // stamped by the clock as it then stands
        bool refused = false;              // the cloud's time refused (logged once)
    };
    // In the 60 s row the weld end lies at +60. Cloud times 0 and +60 are not after it, so cycles
    // 0 and 1 leave the clock; +63 is after it and 3 s off, so cycle 2 corrects. At 61 s the stamp
    // counts as wrong, is logged, and cycle 0 corrects at once. The forced 2 s row corrects in
    // cycle 2 at an offset of just 1 s. In the last row +90 is accepted, and the later answers of
    // 0 are refused with one line between them.
    const Case cases[] = {
        {"+10 y step, a weld end, a quiet cycle", kTenYears, false, false, {0, 0}, 0, true},
        {"+10 y step during a weld", kTenYears, true, false, {0, 30}, -1, false},
        {"2 s ahead right after a weld", 2, false, true, {0, 2, 3}, 2, false},
        {"60 s ahead right after a weld", 60, false, false, {0, 60, 63}, 2, false},
        {"61 s ahead right after a weld", 61, false, false, {0, 1}, 0, true},
        {"2 h behind", -7200, false, false, {0}, 0, false},
        {"a cloud 10 y behind", 0, false, false, {-kTenYears, -kTenYears, -kTenYears}, -1, false, true, true},
        {"a cloud answering +90 s and 0 by turns", 0, false, false, {90, 0, 90, 0, 90}, 0, false, true, true},
    };
    // The recorded clock hook moves the wall clock these cycles read, as setting it would.
    const Kelvane::SystemCalls recorder = Kelvane::recordingSystemCalls("");
    // This replaces the hooks from SetUp, including the command hook, which this test does not
    // need; TearDown puts the defaults back. The recorder is captured by value, so the hook keeps
    // its own copy.
    Kelvane::SystemCalls calls;
    calls.setClock = [this, recorder](const struct timespec& time) {
        mWallSeconds = time.tv_sec;
        return recorder.setClock(time);
    };
    Kelvane::setSystemCalls(calls);
    auto heartbeat = connectedWatchingTimeSync();
    auto setWeldEnd = [](const Kelvane::DateTime& end) {
        std::lock_guard<std::mutex> lock(gEndTimeOfLastWeldMutex);
        gEndTimeOfLastWeld = end;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have moved the clock and left a weld end far ahead. Both go back to
        // the start, so that the opening cycle finds nothing to correct.
        mWallSeconds = kWallSeconds;
        setWeldEnd(Kelvane::DateTime(Kelvane::Timespec64(0, 0), false));
        peer().setServerTime(serverTimeText(0));
        const size_t clocksAtStart = countOf(systemCalls(), "clock ");
        heartbeat->HandleDataStatus(0);
        heartbeat->RunCycle();
        ASSERT_EQ(countOf(systemCalls(), "clock "), clocksAtStart) << "the cloud agreed with the clock";

        mWallSeconds = kWallSeconds + c.wallAhead;
        const Kelvane::DateTime weldEnd(Kelvane::Timespec64(mWallSeconds.load(), 0), false);
        setWeldEnd(weldEnd);
        gIsWeldInProgress = c.weldInProgress;
        heartbeat->gForceTimeSync = c.force;
        // Capturing starts after the opening cycle, so the counts of log lines below cover this
        // case's own cycles and no others.
        Kelvane::test::LogCapture log;

        for (size_t cycle = 0; cycle < c.serverPerCycle.size(); ++cycle) {
            SCOPED_TRACE("cycle " + std::to_string(cycle));
            // Stamps the weld with the clock as the cycles have left it. In the row that begins
            // with +90, cycle 0 moves the clock there, so the stamp before cycle 1 is +90 as well.
            if (c.weldBeforeEachCycle) {
                setWeldEnd(Kelvane::DateTime(Kelvane::Timespec64(mWallSeconds.load(), 0), false));
            }
            const int64_t server = kWallSeconds + c.serverPerCycle[cycle];
            peer().setServerTime(serverTimeText(c.serverPerCycle[cycle]));
            const size_t clocksBefore = countOf(systemCalls(), "clock ");
            const size_t syncsBefore = seen("time_sync").size();
            heartbeat->HandleDataStatus(0);
            heartbeat->RunCycle();
            drainBus();

            const bool corrected = static_cast<int>(cycle) == c.correctedInCycle;
            EXPECT_EQ(countOf(systemCalls(), "clock "), clocksBefore + (corrected ? 1 : 0));
            EXPECT_EQ(seen("time_sync").size(), syncsBefore + (corrected ? 1 : 0));
            if (corrected) {
                EXPECT_EQ(mWallSeconds.load(), server);
                EXPECT_NE(systemCalls().find("clock " + std::to_string(server) + ".000000000"),
                          std::string::npos);
            }
        }
        const std::string wrongStamp = "Last weld ended at " + weldEnd.ToISO8601String() + ", ";
        EXPECT_EQ(log.count(wrongStamp), c.wrongStampLogged ? 1 : 0) << log.text();
        if (c.wrongStampLogged) {
            // The first cloud time is the right one to expect, because both rows that log a wrong
            // stamp do so in cycle 0.
            const Kelvane::DateTime cloud(Kelvane::Timespec64(kWallSeconds + c.serverPerCycle[0], 0), false);
            EXPECT_TRUE(log.contains("after the cloud's time " + cloud.ToISO8601String())) << log.text();
        }
        EXPECT_EQ(log.count("[warning] Cloud time "), c.refused ? 1 : 0) << log.text();
        if (c.refused) {
            EXPECT_TRUE(log.contains("the clock is left as it is")) << log.text();
        }
        // Left set, a weld would change the next case's opening cycle, and a forced sync corrects
        // even at 0 s, which would break the check that this cycle leaves the clock alone.
        gIsWeldInProgress = false;
        heartbeat->gForceTimeSync = false;
    }
}

// Calls SendPing directly instead of RunCycle, so the flags and the ttl reach it exactly as set,
// with no decision about the kind of cycle in between.
TEST_F(HeartbeatManagerTest, PingReasonsComeFromTheNeighboursReports) {
    struct Case {
        const char* name;
        bool repoTalking;
        int ttl;
        bool halTalking;
        bool carrierAlive;
        const char* reason;
        bool watchdogKicked;
    };
    // The repository's silence hides a backlog, as the ttl of 3 in the fourth row shows. HAL's
    // silence is added behind it, and the last row does not name the carrier although it is down
    // too. The watchdog is withheld just when repository and HAL are both silent; one of them
    // alone still lets it be kicked.
    const Case cases[] = {
        {"all well", true, 0, true, true, "", true},
        {"no data_status", false, 0, true, true, "No comm from Repo. ", true},
        {"backlog", true, 3, true, true, "Backlogged data available. ", true},
        {"no data_status outranks backlog", false, 3, true, true, "No comm from Repo. ", true},
        {"no hal_status", true, 0, false, true, "No comm from HAL. ", true},
        {"carrier down", true, 0, true, false, "No comm from Carrier. ", true},
        {"neither", false, 3, false, false, "No comm from Repo. No comm from HAL. ", false},
    };
    auto heartbeat = manager();
    KelvaneWebInterface web(peer().baseUrl(), "SN-1", "SN-1", "secret", 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heartbeat->isRepoTalkingToVirn = c.repoTalking;
        heartbeat->ttl = c.ttl;
        heartbeat->isHalTalkingToRepo = c.halTalking;
        heartbeat->isCarrierAlive = c.carrierAlive;
        // Both bits start out set, so a ping that withholds the kick must clear them, and one that
        // kicks must leave them as they are.
        gProcessHealth = 0x30;
        peer().clearRequests();
        Kelvane::test::LogCapture log;

        EXPECT_EQ(SendPing(heartbeat.get(), web), 0);

        const auto pings = postsWith("PingBody_v1");
        ASSERT_EQ(pings.size(), 1u);
        const std::string reason = std::string(R"("ReasonForPing":	")") + c.reason + "\"";
        if (*c.reason == '\0') {
            EXPECT_EQ(pings[0].find("ReasonForPing"), std::string::npos) << "an empty reason is left out";
        } else {
            EXPECT_NE(pings[0].find(reason), std::string::npos) << pings[0];
        }
        EXPECT_TRUE(log.contains(std::string("[info] Sent Ping. ") + c.reason));
        EXPECT_EQ(log.contains("[error] Not kicking watchdog because HAL and Repo are not talking"),
                  !c.watchdogKicked);
        EXPECT_EQ(gProcessHealth.load() & 0x30u, c.watchdogKicked ? 0x30u : 0u);
        // Sending a ping uses up the three reports. Each neighbour has to report again before the
        // next ping, or it will be named as silent there.
        EXPECT_FALSE(heartbeat->isRepoTalkingToVirn);
        EXPECT_FALSE(heartbeat->isHalTalkingToRepo);
        EXPECT_FALSE(heartbeat->isCarrierAlive);
    }
}

// The same 302 reply is judged by what was sent. Two pings leave the manager connected, with
// OnConnected called once and not per ping; the heartbeat of the following quiet cycle then takes
// the connection down.
TEST_F(HeartbeatManagerTest, RedirectCountsAsConnectedForAPingButNotForAHeartbeat) {
    setAdapters({});
    peer().setReply("/json/direct", CloudReply{302, "", false, false});
    auto heartbeat = manager();
    heartbeat->RunCycle();
    heartbeat->RunCycle();
    EXPECT_TRUE(heartbeat->IsConnected());
    EXPECT_TRUE(gIsConnectedToInternet);
    EXPECT_EQ(mConnectedCalls, 1);

    heartbeat->HandleDataStatus(0);
    testing::internal::CaptureStdout();
    heartbeat->RunCycle();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(postsWith("HeartBeatBody_v1").size(), 1u);
    EXPECT_NE(out.find("\n>>> Cloud Connection Failed <<<< Status: 302\n"), std::string::npos) << out;
    EXPECT_FALSE(heartbeat->IsConnected());
    EXPECT_EQ(mDisconnectedCalls, 1);
}

// A full card still numbers the keep-alives (the serial counter is moved in place), so the
// cloud is reached; a ping that could not be numbered at all never left the device and says
// nothing about the cloud: it is not a failed connection.
TEST_F(HeartbeatManagerTest, AFullCardNeitherStopsTheKeepAliveNorPassesForTheCloudDown) {
    const std::string counter = mRoot.file("/Kelvane/messageSerial.txt");
    const struct {
        const char* name;
        std::string failing;  // the path prefix whose syncs fail with ENOSPC
        bool reached;
    } cases[] = {
        // In this order: a block the program took stays its own.
        {"the counter file cannot be written", counter, false},
        {"no room for a new file", counter + ".tmp", true},
    };
    // Failures go by path prefix. The counter's own path is also a prefix of its ".tmp" file, so
    // the first case blocks both ways of saving the number and no ping leaves. The second blocks
    // just the new file, so the counter is updated in place and the ping goes out.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer().clearRequests();
        ASSERT_TRUE(Kelvane::test::writeFile(counter, "500"));
        setAdapters({});
        auto heartbeat = manager();
        const int disconnectsBefore = mDisconnectedCalls;
        Kelvane::setSyncFailure(c.failing, ENOSPC);
        testing::internal::CaptureStdout();
        heartbeat->RunCycle();
        const std::string out = testing::internal::GetCapturedStdout();
        // The failure setting is global, so it is lifted before the checks and before the next
        // case writes its counter file.
        Kelvane::setSyncFailure("", 0);
        EXPECT_EQ(postsWith("PingBody_v1").size(), c.reached ? 1u : 0u);
        EXPECT_EQ(heartbeat->IsConnected(), c.reached);
        EXPECT_EQ(out.find("Cloud Connection Failed"), std::string::npos) << out;
        EXPECT_EQ(mDisconnectedCalls, disconnectsBefore);
    }
}

// The cloud answers 500 throughout the steps, so the time since the last connection keeps growing.
// The limit is exclusive: 120000 ms does nothing, 120001 ms first counts the running scripts and
// then starts one.
TEST_F(HeartbeatManagerTest, NetworkRestartAfterTwoMinutesWithoutCloudAcrossTheCounterWrap) {
    peer().setReply("/json/direct", CloudReply{500, "", false, false});
    // This is 256 ms before the 32-bit counter wraps. Step one reads 0xFFFFFF10, still before the
    // wrap; step two reads 119743, and unsigned subtraction still yields 119999 ms elapsed.
    // Comparing the raw readings would go wrong there.
    const uint32_t lastConnection = 0xFFFFFF00u;
    const std::string script = mRoot.file("/Kelvane/Scripts/restart_TW_networks.sh") + " 2>&1";
    const std::string count = "ps|grep -c restart_TW_networks";
    mNow = lastConnection;
    auto heartbeat = manager();
    heartbeat->RunCycle();

    struct Step {
        const char* name;
        uint32_t elapsedMs;
        const char* countOutput;
        std::vector<std::string> commands;
        const char* printed;
    };
    // The count is taken afresh in every cycle past the limit. Output that is no number is treated
    // like "not running", so a failing ps does not keep the network from being restarted.
    const Step steps[] = {
        {"16 ms, before the counter wraps", 16, "2\n", {}, nullptr},
        {"119999 ms, after it wrapped", 119999, "2\n", {}, nullptr},
        {"120000 ms", 120000, "2\n", {}, nullptr},
        {"120001 ms, not running", 120001, "2\n", {count, script}, nullptr},
        {"still no cloud, running already",
         125000,
         "3\n",
         {count},
         ">>>> restart shell script already running"},
        {"a count that is no number", 130000, "ps: not found", {count, script}, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        {
            std::lock_guard<std::mutex> lock(mCommandsMutex);
            mCommands.clear();
            mCount = step.countOutput;
        }
        mNow = lastConnection + step.elapsedMs;
        testing::internal::CaptureStdout();
        heartbeat->RunCycle();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(commands(), step.commands);
        if (step.printed != nullptr) {
            EXPECT_NE(out.find(step.printed), std::string::npos) << out;
        }
    }

    // One cycle that reaches the cloud restarts the watch.
    peer().clearReply("/json/direct");
    heartbeat->RunCycle();
    // Exactly 120000 ms after the good cycle, which is still within the limit. Had that cycle not
    // restarted the watch, 250000 ms would have passed and the commands would run.
    mNow = mNow + 120000;
    {
        std::lock_guard<std::mutex> lock(mCommandsMutex);
        mCommands.clear();
    }
    peer().setReply("/json/direct", CloudReply{500, "", false, false});
    heartbeat->RunCycle();
    EXPECT_TRUE(commands().empty());
}

// The cloud's reply to a ping names a firmware file. If the peer has it, the start and the
// completion are reported as events and the local path is published; if not, the completion is
// missing, an error is published, and the command goes out with an empty path.
TEST_F(HeartbeatManagerTest, FirmwareCommandIsDownloadedAndHandedOn) {
    struct Case {
        const char* name;
        const char* suggested;
        bool available;
    };
    const Case cases[] = {{"downloaded", "app.swu", true}, {"not found", "missing.swu", false}};
    watch<Kelvane::IncomingCommands>("incoming_commands");
    watch<Kelvane::ErrorLogType>("error_log");
    const std::string local = mRoot.file("/dev/Downloads/app.swu");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer().clearRequests();
        peer().setReply(
            "/json/direct",
            CloudReply{200,
                       std::string(R"({"ResponseBodies":[{"Type":"FirmwareUpdate","SuggestedFirmware":"/)") +
                           c.suggested + "\"}]}",
                       false, false});
        if (c.available) {
            peer().addFirmware("app.swu", "firmware image");
        }
        // The watched topics keep the messages of earlier cases, so the checks look at what was
        // added since this point.
        const size_t commandsBefore = seen("incoming_commands").size();
        const size_t errorsBefore = seen("error_log").size();
        auto heartbeat = manager();
        heartbeat->RunCycle();
        drainBus();

        std::vector<std::string> events;
        for (const std::string& body : postsWith("EventBody_v1")) {
            for (const char* event :
                 {"KelvaneVirnFirmwareDownloadStarted", "KelvaneVirnFirmwareDownloadComplete"}) {
                if (body.find(event) != std::string::npos) {
                    events.push_back(event);
                }
            }
        }
        const auto published = seen("incoming_commands");
        const auto errors = seen("error_log");
        if (c.available) {
            EXPECT_EQ(events, (std::vector<std::string>{"KelvaneVirnFirmwareDownloadStarted",
                                                        "KelvaneVirnFirmwareDownloadComplete"}));
            EXPECT_EQ(readFile(local), "firmware image");
            // A successful download publishes two commands, and both must carry the local path; a
            // failed one publishes a single command.
            ASSERT_EQ(published.size(), commandsBefore + 2);
            for (size_t i = commandsBefore; i < published.size(); ++i) {
                Kelvane::IncomingCommands command;
                ASSERT_TRUE(command.FromJson(published[i]));
                EXPECT_EQ(command.get_firmwareFilePath(), local);
            }
            EXPECT_EQ(errors.size(), errorsBefore);
            ::unlink(local.c_str());
        } else {
            EXPECT_EQ(events, std::vector<std::string>{"KelvaneVirnFirmwareDownloadStarted"});
            ASSERT_EQ(errors.size(), errorsBefore + 1);
            Kelvane::ErrorLogType error;
            ASSERT_TRUE(error.FromJson(errors.back()));
            EXPECT_EQ(error.get_code(), "2");
            EXPECT_EQ(error.get_message(), "Firmware update failed");
            ASSERT_EQ(published.size(), commandsBefore + 1);
            Kelvane::IncomingCommands command;
            ASSERT_TRUE(command.FromJson(published.back()));
            EXPECT_EQ(command.get_firmwareFilePath(), "");
        }
        // The manager goes first, since it uses the service whose state is reset next; the
        // following case then starts with a new one.
        heartbeat.reset();
        resetServiceState();
    }
}

// The heartbeat delay of 60 s is far longer than the test should take, so Stop has to interrupt
// it. The cycle timeout of 50 ms keeps the manager's thread coming round quickly.
TEST_F(HeartbeatManagerTest, ThreadFollowsTheBusReportsAndStopsInTheHeartbeatDelay) {
    setAdapters({});
    auto heartbeat = manager(60s);
    heartbeat->keep_alive_timeout = 50ms;
    heartbeat->Start();
    ASSERT_TRUE(Kelvane::test::waitUntil([&] { return mConnectedCalls == 1; }, 5s));

    Kelvane::HALStatus hal;
    hal.set_ready(false);
    ASSERT_EQ(mWatcher.Publish("hal_status", hal), 0);
    Kelvane::DataStatus data;
    data.set_ttl(0);
    // The deferred handlers run on this thread; the repository's report makes the next cycle quiet.
    ASSERT_TRUE(Kelvane::test::waitUntil(
        [&] {
            // Published again at each poll, because the manager's thread runs on its own schedule
            // and a ping cycle may lie between one report and the next quiet cycle. The handlers
            // run when ExecuteDeferredEventHandlers is called, so without that call the report
            // would not reach the manager.
            mWatcher.Publish("data_status", data);
            mService.ExecuteDeferredEventHandlers(0);
            return !peer().requestsTo("/sensor/servertime").empty();
        },
        5s));
    EXPECT_NE(gProcessHealth.load() & kHealthRxBit, 0u);

    heartbeat->Stop();
    EXPECT_FALSE(heartbeat->IsConnected());
    EXPECT_EQ(mDisconnectedCalls, 1);
    EXPECT_TRUE(postsWith("HeartBeatBody_v1").empty()) << "the stop cut the heartbeat delay short";

    // Unsubscribed: reports no longer reach the stopped manager.
    heartbeat->ttl = 9;
    // The value differs from the 9 set just before, so a handler that still ran would show up in
    // the ttl.
    data.set_ttl(4);
    ASSERT_EQ(mWatcher.Publish("data_status", data), 0);
    // The bus is drained and the deferred handlers are run, so that a subscription left behind
    // would have its chance to act before the check.
    drainBus();
    mService.ExecuteDeferredEventHandlers(0);
    EXPECT_EQ(heartbeat->get_ttl(), 9);
}

// Fields are filled one by one: a key that is missing leaves its field as it was and logs a
// warning, as "kept" shows. CarrierBoot is present but holds the number 7 instead of a string, and
// is reported as not found in the same way.
TEST(FirmwareInfoTest, PresentKeysAreCopiedAndMissingOnesReported) {
    Kelvane::test::ScopedSystemRoot root;
    ASSERT_EQ(Kelvane::makeDirectories(root.file("/Kelvane")), 0);
    HeartbeatManager::FirmwareInfoStruct info;
    info.sdkVersion = "kept";
    HeartbeatManager::GetFirmwareInfo(info);
    EXPECT_EQ(info.sdkVersion, "kept") << "no file changes nothing";

    ASSERT_TRUE(writeFile(root.file("/Kelvane/firmware.info"),
                          R"({"Firmware":"fw","CarrierApp":"ca","UbootVersion":"ub","CarrierBoot":7})"));
    // Capturing starts after the call without a file, so the warnings checked below come from
    // reading this file.
    Kelvane::test::LogCapture log;
    HeartbeatManager::GetFirmwareInfo(info);
    EXPECT_EQ(info.sbcFirmwareVersion, "fw");
    EXPECT_EQ(info.carrierAppVersion, "ca");
    EXPECT_EQ(info.ubootVersion, "ub");
    EXPECT_EQ(info.carrierBootVersion, "");
    EXPECT_EQ(info.sdkVersion, "kept");
    EXPECT_EQ(info.kernelVersion, "");
    EXPECT_TRUE(log.contains("[warning] Carrier Boot version not found"));
    EXPECT_TRUE(log.contains("[warning] SDK version not found"));
    EXPECT_FALSE(log.contains("SBC firmware version not found"));
}

}  // namespace
}  // namespace KelvaneVIRN::test
