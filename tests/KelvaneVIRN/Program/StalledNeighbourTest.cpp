// KelvaneVIRN beside a neighbour that hangs instead of leaving: a cloud that reads every request
// and never answers (for longer than a request may last), and a broker stopped in its tracks.
// The bus side keeps its pace whatever the cloud does, and a stop ends within 5 s either way.

#include <signal.h>

#include "VirnSystemHarness.h"

namespace KelvaneVIRN::test {
namespace {

constexpr auto kStopBound = 5s;

Kelvane::DateTime now() { return Kelvane::DateTime::Now(CLOCK_REALTIME); }

class StalledNeighbourTest : public VirnSystemHarness {
  protected:
    std::unique_ptr<ChildProcess> startVirn(const std::string& waits) {
        auto program = virn(waits);
        EXPECT_TRUE(program->start());
        EXPECT_TRUE(waitForSeen("sink_status", "connected", "true", 30s)) << program->stderrText();
        return program;
    }
    // Asks as the repository does: true when "sink_status" answered within 2 s.
    bool sinkAnswersWithinTwoSeconds() {
        const size_t before = seen("sink_status").size();
        EXPECT_EQ(mWatcher.Publish("req_sink_status", Kelvane::RequestType()), 0);
        return waitUntil([&] { return seen("sink_status").size() > before; }, 2s);
    }
};

// The cloud hangs while the repository replays a weld: the records go unconfirmed, and the
// sink answer, the LED status and the check-in go on at their pace.
TEST_F(StalledNeighbourTest, ACloudThatNeverAnswersHoldsNeitherTheBusSideNorTheStop) {
    watch<Kelvane::SinkStatus>("sink_status");
    watch<Kelvane::KelvaneLedStatus>("kelvane_led_status");
    watch<Kelvane::KelvaneDataConfirmation>("data_repo_confirm");
    watch<Kelvane::SystemHealth>("system_health");
    startHal(true);
    auto program = startVirn("keepalive_ms=2000,watchdog_ms=1500,heartbeat_delay_ms=200,request_ms=120000");

    CloudReply stall;
    stall.stall = true;
    for (const char* path : {"/json/direct", "/sensor/servertime"}) {
        mPeer.setReply(path, stall);
    }
    const size_t postsBefore = mPeer.requestsTo("/json/direct").size();
    // A replayed weld start is posted at once, as an event: that request hangs.
    Kelvane::WeldTriggerStart start;
    start.setId("replayed-1");
    start.set_timestamp(now());
    start.set_samplePeriodus(100000);
    ASSERT_EQ(mWatcher.Publish("delayed_weld_trigger_start", start), 0);
    Kelvane::WeldTraceData sample;
    sample.setId("replayed-2");
    sample.set_sequence(1);
    sample.set_timestamp(now());
    ASSERT_EQ(mWatcher.Publish("delayed_weld_trace_data", sample), 0);
    ASSERT_TRUE(mPeer.waitForRequests("/json/direct", postsBefore + 1, 10s));

    const size_t ledBefore = seen("kelvane_led_status").size();
    const size_t healthBefore = seen("system_health").size();
    int answered = 0;
    constexpr int kAsks = 5;
    for (int i = 0; i < kAsks; ++i) {
        answered += sinkAnswersWithinTwoSeconds() ? 1 : 0;
        std::this_thread::sleep_for(1s);
    }
    EXPECT_EQ(answered, kAsks) << "req_sink_status answered within 2 s";
    // About 10 s passed: a status a second, a check-in every 1.5 s.
    EXPECT_GE(seen("kelvane_led_status").size(), ledBefore + 6) << "the LED status stopped";
    EXPECT_GE(seen("system_health").size(), healthBefore + 4) << "the check-in stopped";
    for (const std::string& confirmation : seen("data_repo_confirm")) {
        EXPECT_EQ(jsonMember(confirmation, "confirmed"), "false") << confirmation;
    }

    program->signal(SIGTERM);
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_TRUE(program->waitForExit(kStopBound)) << "still running 5 s after SIGTERM";
    EXPECT_TRUE(program->waitForExit(60s));
    EXPECT_EQ(program->exitStatus(), 0);
    std::printf("stop with a hung cloud: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - stopped)
                                           .count()));
    // The PowerFail post was tried, against the hung cloud, on its own short bound.
    EXPECT_GE(countPosts("PowerFail"), 1);
}

// The broker stops: its unsubscribe replies never come, and the stop still ends in time.
TEST_F(StalledNeighbourTest, ABrokerThatHangsHoldsTheStopLessThanFiveSeconds) {
    watch<Kelvane::SinkStatus>("sink_status");
    watch<Kelvane::KelvaneLedStatus>("kelvane_led_status");
    startHal(true);
    auto program = startVirn("keepalive_ms=2000,watchdog_ms=1500,heartbeat_delay_ms=200");
    // Its start-up done: the main loop runs.
    ASSERT_TRUE(waitUntil([&] { return !seen("kelvane_led_status").empty(); }, 10s));

    mBroker->signal(SIGSTOP);
    program->signal(SIGTERM);
    const auto stopped = std::chrono::steady_clock::now();
    const bool inTime = program->waitForExit(kStopBound);
    const auto took = std::chrono::steady_clock::now() - stopped;
    mBroker->signal(SIGCONT);
    EXPECT_TRUE(inTime) << "still running 5 s after SIGTERM\n" << program->stdoutText();
    EXPECT_TRUE(program->waitForExit(30s));
    EXPECT_EQ(program->exitStatus(), 0);
    std::printf("stop with a hung broker: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

}  // namespace
}  // namespace KelvaneVIRN::test
