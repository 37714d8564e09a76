// The repository program as it runs on the device: a broker and the repository as child
// processes on a socket in a temp dir, with a raw bus peer playing producer, sink and cloud
// connector.

#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "DateTime.h"
#include "FIFODatabase.h"
#include "MessageSerialFile.h"
#include "RawBusClient.h"
#include "SystemPaths.h"
#include "TempDir.h"

namespace {

using Kelvane::test::builtProgram;
using Kelvane::test::ChildProcess;
using Kelvane::test::RawBusClient;
using Kelvane::test::readFile;
using Kelvane::test::TempDir;
using Kelvane::test::waitUntil;
using Kelvane::test::writeFile;
using namespace std::chrono_literals;

struct Packet {
    std::string header;
    std::string payload;  // printed unformatted, members in the order received
};

// A bus peer that sorts what it receives by channel.
class BusPeer {
  public:
    explicit BusPeer(const std::string& socket) : mRaw(socket) {}

    bool connected() const { return mRaw.connected(); }
    // Subscribe every channel before traffic flows: the reply is taken as the next packet.
    bool subscribe(const std::string& channel) {
        auto reply = mRaw.subscribe(channel);
        return reply && reply->find("true") != std::string::npos;
    }
    bool publish(const std::string& channel, const std::string& payload) {
        return mRaw.publish(channel, payload);
    }
    // Tells the repository that a sink can take replays now.
    bool announceSink(const std::string& name = "kelvanevirn") {
        return publish("sink_status", R"({"sinkName":")" + name + R"(","connected":true})");
    }

    // The next message on the channel within the time.
    std::optional<Packet> next(const std::string& channel, std::chrono::milliseconds timeout = 5000ms) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (auto it = mPending.begin(); it != mPending.end(); ++it) {
                if (it->header == channel) {
                    Packet packet = *it;
                    mPending.erase(it);
                    return packet;
                }
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            auto text = mRaw.receive(left);
            if (!text) {
                return std::nullopt;
            }
            cJSON* root = cJSON_Parse(text->c_str());
            const cJSON* header = cJSON_GetObjectItem(root, "header");
            const cJSON* payload = cJSON_GetObjectItem(root, "payload");
            if (cJSON_IsString(header) && payload != nullptr) {
                char* printed = cJSON_PrintUnformatted(payload);
                mPending.push_back({header->valuestring, printed});
                cJSON_free(printed);
            }
            cJSON_Delete(root);
        }
    }
    // Drops what arrived on the channel so far.
    void discard(const std::string& channel) {
        while (next(channel, 0ms)) {
        }
    }

  private:
    RawBusClient mRaw;
    std::deque<Packet> mPending;
};

std::string member(const std::string& json, const char* key) {
    cJSON* root = cJSON_Parse(json.c_str());
    const cJSON* item = cJSON_GetObjectItem(root, key);
    std::string value;
    if (cJSON_IsString(item)) {
        value = item->valuestring;
    } else if (item != nullptr) {
        char* printed = cJSON_PrintUnformatted(item);
        value = printed;
        cJSON_free(printed);
    }
    cJSON_Delete(root);
    return value;
}

std::string weldStart(int tag) {
    return R"({"tag":)" + std::to_string(tag) + R"(,"messageSerial":0,"when":"/Date(1000)/","_id":"weld-)" +
           std::to_string(tag) + R"("})";
}

std::string confirmation(const std::string& id, bool confirmed) {
    return R"({"id":")" + id + R"(","channel":"delayed_weld_trigger_start","confirmed":)" +
           (confirmed ? "true" : "false") + "}";
}

// CPU seconds the process has used so far.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t at = text.rfind(')');
    std::istringstream fields(text.substr(at + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            utime = std::stol(field);
        } else if (i == 15) {
            stime = std::stol(field);
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

class KelvaneDataRepositoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(Kelvane::makeDirectories(dir.file("Kelvane")), 0);
        ASSERT_EQ(Kelvane::makeDirectories(dir.file("card")), 0);
        writeConfig(store);
        server = program("KelvaneServer/KelvaneServer", {"-f", "-s", socket});
        ASSERT_TRUE(server->start());
        ASSERT_TRUE(waitUntil([&] { return RawBusClient(socket).connected(); }, 5s));
    }

    void writeConfig(const std::string& database, const std::string& size = "64K") {
        ASSERT_TRUE(writeFile(dir.file("Kelvane/repo.config"),
                              R"({"database":")" + database + R"(","database_len":")" + size + R"("})"));
    }

    std::unique_ptr<ChildProcess> program(const std::string& name, std::vector<std::string> args,
                                          const std::string& waits = "") {
        std::map<std::string, std::string> env{{"KELVANE_ROOT", dir.path()}};
        if (!waits.empty()) {
            env["KELVANE_REPOSITORY_WAITS"] = waits;
        }
        auto outDir = std::make_unique<TempDir>();
        auto child = std::make_unique<ChildProcess>(builtProgram(name), std::move(args), outDir->path(), env);
        outputs.push_back(std::move(outDir));
        return child;
    }

    // Starts the repository and waits until it has announced itself.
    std::unique_ptr<ChildProcess> startRepository(const std::string& waits = "",
                                                  std::vector<std::string> extra = {}) {
        BusPeer watcher(socket);
        EXPECT_TRUE(watcher.subscribe("process_ready"));
        std::vector<std::string> args{"-f", "-v", "1", "-s", socket};
        args.insert(args.end(), extra.begin(), extra.end());
        auto repository = program("KelvaneDataRepository/KelvaneDataRepository", args, waits);
        EXPECT_TRUE(repository->start());
        auto ready = watcher.next("process_ready", 10s);
        EXPECT_TRUE(ready.has_value()) << repository->stdoutText() << repository->stderrText();
        if (ready) {
            EXPECT_EQ(ready->payload, R"({"index":256})");
        }
        return repository;
    }

    // Stores weld starts 0..count-1 and waits until the repository has drawn their serials, from
    // `firstSerial` on (1 on a new counter).
    void storeWeldStarts(int count, uint32_t firstSerial) {
        BusPeer producer(socket);
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(producer.publish("weld_trigger_start", weldStart(i)));
        }
        // The counter file moves a block at a time: the repository's console tells the serials.
        const std::string out = outputs.back()->file("KelvaneDataRepository.stdout");
        const std::string last = "with serial " + std::to_string(firstSerial + count - 1) + "\n";
        ASSERT_TRUE(waitUntil([&] { return readFile(out).find(last) != std::string::npos; }, 10s))
            << readFile(out);
    }

    std::string serialFile() const { return dir.file("Kelvane/messageSerial.txt"); }

    // Publishes weld 7: its start, `trace` trace messages and its end; a ready "hal_status"
    // follows trace message `statusAfter` when that is 0 or more.
    void publishWeld(int trace, int statusAfter = -1) {
        BusPeer producer(socket);
        ASSERT_TRUE(producer.publish("weld_trigger_start", weldStart(7)));
        for (int i = 0; i < trace; ++i) {
            ASSERT_TRUE(producer.publish(
                "weld_trace_data", R"({"tag":7,"sequence":)" + std::to_string(i) +
                                       R"(,"messageSerial":0,"data":{"volts":21.5,"amps":180.25,"wfs":350}})"));
            if (i == statusAfter) {
                ASSERT_TRUE(producer.publish("hal_status", R"({"ready":true})"));
            }
        }
        ASSERT_TRUE(producer.publish("weld_trigger_end", R"({"tag":7,"messageSerial":0})"));
    }

    // Waits until the repository has numbered the weld of publishWeld, stops it, and checks
    // that the ring file holds the weld whole, in order, with consecutive serials.
    void expectWeldStored(ChildProcess& repository, int trace) {
        // The start and the trace draw one serial each, the end two; the first is 1.
        const std::string last = "with serial " + std::to_string(trace + 3) + "\n";
        EXPECT_TRUE(waitUntil([&] { return repository.stdoutText().find(last) != std::string::npos; }, 30s))
            << repository.stdoutText();
        repository.signal(SIGTERM);
        ASSERT_TRUE(repository.waitForExit(10s));
        EXPECT_EQ(repository.exitStatus(), 0);

        FIFODatabase db;
        ASSERT_EQ(db.open_db(store, 1024 * 1024), 0);
        std::vector<std::string> channels;
        std::vector<std::string> records;
        for (const char* bytes = nullptr; db.itemCount() > 0; db.pop()) {
            const int length = db.peek(&bytes);
            ASSERT_GT(length, 0);
            const std::string record(bytes, static_cast<size_t>(length));
            channels.push_back(member(record, "channel"));
            records.push_back(member(record, "data"));
        }
        db.close_db();
        ASSERT_EQ(records.size(), static_cast<size_t>(trace + 2));
        EXPECT_EQ(channels.front(), "weld_trigger_start");
        EXPECT_EQ(member(records.front(), "messageSerial"), "1");
        for (int i = 0; i < trace; ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(channels[static_cast<size_t>(i) + 1], "weld_trace_data");
            const std::string& data = records[static_cast<size_t>(i) + 1];
            EXPECT_EQ(member(data, "sequence"), std::to_string(i));
            EXPECT_EQ(member(data, "messageSerial"), std::to_string(i + 2));
        }
        EXPECT_EQ(channels.back(), "weld_trigger_end");
        EXPECT_EQ(member(records.back(), "messageSerial"), std::to_string(trace + 3));
    }

    // How many records the repository says it holds.
    std::optional<int> storedCount(BusPeer& peer) {
        peer.discard("data_status");
        if (!BusPeer(socket).publish("hal_status", R"({"ready":true})")) {
            return std::nullopt;
        }
        auto status = peer.next("data_status");
        if (!status) {
            return std::nullopt;
        }
        return std::stoi(member(status->payload, "ttl"));
    }

    TempDir dir;
    std::string socket = dir.file("bus.unix");
    std::string store = dir.file("card/repo.db");
    std::vector<std::unique_ptr<TempDir>> outputs;
    std::unique_ptr<ChildProcess> server;
};

TEST_F(KelvaneDataRepositoryTest, StoresWithFreshSerialsAndReplaysEachAfterTheLastWasConfirmed) {
    ASSERT_TRUE(writeFile(serialFile(), "100"));
    auto repository = startRepository("sink_ms=200");
    BusPeer sink(socket);
    ASSERT_TRUE(sink.subscribe("delayed_weld_trigger_start"));
    ASSERT_TRUE(sink.subscribe("data_status"));
    ASSERT_TRUE(sink.subscribe("message_serial"));
    // Last: the requests flow at once, and one would be taken for a later subscription's reply.
    ASSERT_TRUE(sink.subscribe("req_sink_status"));
    storeWeldStarts(3, 100);
    EXPECT_EQ(storedCount(sink), 3);
    // The counter that answers requests follows the stored messages, then moves on by itself.
    for (const char* expected : {R"({"messageSerial":103})", R"({"messageSerial":104})"}) {
        ASSERT_TRUE(sink.publish("req_message_serial", R"({"messageSerial":0})"));
        auto answer = sink.next("message_serial");
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->payload, expected);
    }

    ASSERT_TRUE(sink.next("req_sink_status").has_value());
    ASSERT_TRUE(sink.announceSink());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto replay = sink.next("delayed_weld_trigger_start");
        ASSERT_TRUE(replay.has_value());
        EXPECT_EQ(replay->payload, R"({"tag":)" + std::to_string(i) + R"(,"messageSerial":)" +
                                       std::to_string(100 + i) + R"(,"when":"/Date(1000)/","_id":"weld-)" +
                                       std::to_string(i) + R"("})");
        // One record in flight at a time: nothing more until this one is confirmed.
        EXPECT_FALSE(sink.next("delayed_weld_trigger_start", 300ms).has_value());
        ASSERT_TRUE(sink.publish("data_repo_confirm", confirmation("weld-" + std::to_string(i), true)));
    }
    EXPECT_TRUE(waitUntil([&] { return storedCount(sink) == 0; }, 5s));
    // The repository took one block of serials.
    EXPECT_EQ(readFile(serialFile()), std::to_string(100 + Kelvane::kMessageSerialBlock));
}

// One weld's trace arrives at once, hundreds of messages between two main-loop rounds: every one
// is stored, in the order it was published, with consecutive serials.
TEST_F(KelvaneDataRepositoryTest, BurstOfAWeldIsStoredWholeAndInOrder) {
    writeConfig(store, "1M");
    // A slow main loop, so the whole burst is waiting on the receive side before it runs.
    auto repository = startRepository("loop_ms=400");
    constexpr int kTrace = 300;  // more than twice what the bus client alone would hold
    publishWeld(kTrace);
    expectWeldStored(*repository, kTrace);
    EXPECT_EQ(readFile(dir.file("Kelvane/log/Repo.log")).find("queue is full"), std::string::npos);
}

// With the queue for the store full the receive thread stops reading and the bus holds the
// rest; the main loop still runs its deferred handlers meanwhile, and nothing is lost.
TEST_F(KelvaneDataRepositoryTest, ReceiverHeldBackByTheStoreLosesNothingAndStallsNoHandler) {
    writeConfig(store, "1M");
    auto repository = startRepository("queue_bytes=1");  // every message waits for the one before
    BusPeer peer(socket);
    ASSERT_TRUE(peer.subscribe("data_status"));
    constexpr int kTrace = 60;
    publishWeld(kTrace, kTrace / 2);
    // Answered in its turn, counting the start and the trace before it.
    auto status = peer.next("data_status", 10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_GE(std::stoi(member(status->payload, "ttl")), 1 + kTrace / 2);
    expectWeldStored(*repository, kTrace);
    // The log is written by the logger's own thread: the line may reach the file a moment later.
    EXPECT_TRUE(waitUntil(
        [&] {
            return readFile(dir.file("Kelvane/log/Repo.log")).find("no more is read from the bus until they are") !=
                   std::string::npos;
        },
        10s));
}

TEST_F(KelvaneDataRepositoryTest, WithoutSinkAsksEveryTwoSecondsAndReplaysNothing) {
    auto repository = startRepository();
    BusPeer peer(socket);
    ASSERT_TRUE(peer.subscribe("delayed_weld_trigger_start"));
    ASSERT_TRUE(peer.subscribe("data_status"));
    ASSERT_TRUE(peer.subscribe("req_sink_status"));  // last, as its requests flow at once
    storeWeldStarts(3, 1);

    ASSERT_TRUE(peer.next("req_sink_status", 3s).has_value());
    auto first = std::chrono::steady_clock::now();
    ASSERT_TRUE(peer.next("req_sink_status", 3s).has_value());
    auto gap = std::chrono::steady_clock::now() - first;
    EXPECT_GT(gap, 1500ms);
    EXPECT_LT(gap, 2900ms);  // the 2 s poll, not one lengthened by the 1 s empty-store wait
    EXPECT_FALSE(peer.next("delayed_weld_trigger_start", 0ms).has_value());
    EXPECT_EQ(storedCount(peer), 3);
}

TEST_F(KelvaneDataRepositoryTest, UnconfirmedRecordIsSentAgainAfterTheWait) {
    auto repository = startRepository("sink_ms=200,confirm_ms=700");
    BusPeer sink(socket);
    ASSERT_TRUE(sink.subscribe("delayed_weld_trigger_start"));
    storeWeldStarts(2, 1);
    ASSERT_TRUE(sink.announceSink("quorvantine"));

    struct Case {
        const char* name;
        std::string confirmation;
    } cases[] = {
        {"confirmed false", confirmation("weld-0", false)},
        {"another id", confirmation("weld-7", true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto replay = sink.next("delayed_weld_trigger_start");
        ASSERT_TRUE(replay.has_value());
        EXPECT_EQ(member(replay->payload, "_id"), "weld-0");
        auto sent = std::chrono::steady_clock::now();
        ASSERT_TRUE(sink.publish("data_repo_confirm", c.confirmation));
        auto again = sink.next("delayed_weld_trigger_start");
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(member(again->payload, "_id"), "weld-0");
        EXPECT_GT(std::chrono::steady_clock::now() - sent, 500ms);
        sink.publish("data_repo_confirm", confirmation("weld-9", true));  // leave the next round unconfirmed
        if (&c != &cases[1]) {
            continue;
        }
        ASSERT_TRUE(sink.publish("data_repo_confirm", confirmation("weld-0", true)));
        auto next = sink.next("delayed_weld_trigger_start");
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(member(next->payload, "_id"), "weld-1");
    }
}

TEST_F(KelvaneDataRepositoryTest, WithTheBrokerGoneItBacksOffInsteadOfSpinning) {
    auto repository = startRepository("sink_ms=200,confirm_ms=300,backoff_ms=50,backoff_max_ms=400");
    {
        BusPeer sink(socket);
        ASSERT_TRUE(sink.subscribe("delayed_weld_trigger_start"));
        storeWeldStarts(1, 1);
        ASSERT_TRUE(sink.announceSink());
        ASSERT_TRUE(sink.next("delayed_weld_trigger_start").has_value());
    }
    server->signal(SIGKILL);
    ASSERT_TRUE(server->waitForExit(5s));
    // The confirmation wait ends, then every publish fails.
    std::this_thread::sleep_for(500ms);
    const double before = cpuSeconds(repository->pid());
    std::this_thread::sleep_for(3s);
    EXPECT_LT(cpuSeconds(repository->pid()) - before, 0.5);
    EXPECT_TRUE(repository->running());
    const std::string errors = repository->stderrText();
    size_t lines = 0;
    for (size_t at = errors.find("An error occurred while publishing"); at != std::string::npos;
         at = errors.find("An error occurred while publishing", at + 1)) {
        ++lines;
    }
    EXPECT_GE(lines, 1u) << errors;
    EXPECT_LE(lines, 3u) << errors;
}

TEST_F(KelvaneDataRepositoryTest, DeleteRequestKeepsRecordsAndCheckInAsksForRestart) {
    auto repository = startRepository("checkin_ms=300,sd_rounds=3");
    BusPeer peer(socket);
    ASSERT_TRUE(peer.subscribe("data_status"));
    ASSERT_TRUE(peer.subscribe("system_health"));  // last, as its check-ins flow at once
    storeWeldStarts(2, 1);
    auto health = peer.next("system_health");
    ASSERT_TRUE(health.has_value());
    EXPECT_EQ(health->payload, R"({"code":272,"processName":"Repo"})");  // 0x110

    ASSERT_TRUE(BusPeer(socket).publish("delete_data_repo", R"({"DeleteConfirm":true})"));
    ASSERT_TRUE(repository->waitForOutput("Resetart KelvaneDataRepository to regenerate DB", 5s));
    peer.discard("system_health");
    bool restartAsked = false;
    for (int i = 0; i < 5 && !restartAsked; ++i) {
        health = peer.next("system_health");
        ASSERT_TRUE(health.has_value());
        restartAsked = health->payload == R"({"code":276,"processName":"Repo"})";  // 0x114
    }
    EXPECT_TRUE(restartAsked);
    EXPECT_EQ(storedCount(peer), 2);
}

TEST_F(KelvaneDataRepositoryTest, KillDuringStoresLosesNothingAcknowledgedAndReplaysNothingCorrupt) {
    auto repository = startRepository("sink_ms=200");
    constexpr int kMessages = 300;
    {
        BusPeer producer(socket);
        for (int i = 0; i < kMessages; ++i) {
            ASSERT_TRUE(producer.publish("weld_trigger_start", weldStart(i)));
            if (i == kMessages / 2) {
                ASSERT_TRUE(repository->waitForOutput("Stored weld-", 5s));
                repository->signal(SIGKILL);
            }
        }
    }
    ASSERT_TRUE(repository->waitForExit(5s));
    std::set<std::string> acknowledged;
    const std::string out = repository->stdoutText();
    for (size_t at = out.find("Stored "); at != std::string::npos; at = out.find("Stored ", at + 1)) {
        acknowledged.insert(out.substr(at + 7, out.find(' ', at + 7) - at - 7));
    }
    ASSERT_FALSE(acknowledged.empty());

    auto restarted = startRepository("sink_ms=200");
    BusPeer sink(socket);
    ASSERT_TRUE(sink.subscribe("delayed_weld_trigger_start"));
    ASSERT_TRUE(sink.announceSink());
    std::set<std::string> replayed;
    int lastTag = -1;
    while (auto replay = sink.next("delayed_weld_trigger_start", 2s)) {
        const std::string id = member(replay->payload, "_id");
        const int tag = std::stoi(member(replay->payload, "tag"));
        EXPECT_EQ(id, "weld-" + std::to_string(tag));
        EXPECT_GT(tag, lastTag);  // oldest first, each once
        EXPECT_EQ(member(replay->payload, "when"), "/Date(1000)/");
        lastTag = tag;
        replayed.insert(id);
        ASSERT_TRUE(sink.publish("data_repo_confirm", confirmation(id, true)));
    }
    for (const std::string& id : acknowledged) {
        EXPECT_EQ(replayed.count(id), 1u) << id;
    }
}

TEST_F(KelvaneDataRepositoryTest, PowerDownEndsTheProgramAndRestartReplaysFromOldestUnconfirmed) {
    auto repository = startRepository("sink_ms=200");
    {
        BusPeer sink(socket);
        ASSERT_TRUE(sink.subscribe("delayed_weld_trigger_start"));
        storeWeldStarts(3, 1);
        ASSERT_TRUE(sink.announceSink());
        auto first = sink.next("delayed_weld_trigger_start");
        ASSERT_TRUE(first.has_value());
        ASSERT_TRUE(sink.publish("data_repo_confirm", confirmation("weld-0", true)));
        auto second = sink.next("delayed_weld_trigger_start");
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(member(second->payload, "_id"), "weld-1");  // published, never confirmed
    }
    auto asked = std::chrono::steady_clock::now();
    // In the log's own terms (local time, milliseconds), to set beside its lines.
    const std::string askedAt = Kelvane::DateTime::Now(CLOCK_REALTIME).ToISO8601String();
    ASSERT_TRUE(BusPeer(socket).publish(
        "power_down_status",
        R"({"isPoweringDown":true,"nameOfCaller":"HAL","reasonForPowerdown":"Carrier indicated a power fail"})"));
    // The program's last line comes once its stop is done. The process's own end after it is
    // bounded only by the wait below: in a run under ThreadSanitizer on a loaded machine, the stop
    // began 2.0 s after the power-down and closed the store 53 ms later, yet the process was seen
    // to end only 5.1 s after the power-down.
    ASSERT_TRUE(repository->waitForOutput("DataRepo is down", 15s));
    const auto took = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(repository->waitForExit(15s));
    const auto exited = std::chrono::steady_clock::now() - asked;
    // The 2 s power-down wait, not the 5 s check-in period or the 10 s confirmation wait.
    if (took >= 4500ms) {
        // Which step of the stop took the time: the log stamps its start and the stop's.
        ADD_FAILURE() << "the power-down was published at " << askedAt << " and the repository took "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                      << " ms to stop and "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(exited).count()
                      << " ms to end\n== Repo.log\n"
                      << readFile(dir.file("Kelvane/log/Repo.log")) << "== output\n"
                      << repository->stdoutText();
    }
    EXPECT_EQ(repository->exitStatus(), 0);
    EXPECT_NE(readFile(dir.file("Kelvane/log/Repo.log"))
                  .find("Powerdown received from HAL - Carrier indicated a power fail."),
              std::string::npos);

    auto restarted = startRepository("sink_ms=200");
    BusPeer sink(socket);
    ASSERT_TRUE(sink.subscribe("delayed_weld_trigger_start"));
    ASSERT_TRUE(sink.announceSink());
    auto replay = sink.next("delayed_weld_trigger_start");
    ASSERT_TRUE(replay.has_value());
    EXPECT_EQ(member(replay->payload, "_id"), "weld-1");
}

TEST_F(KelvaneDataRepositoryTest, StartUpFailuresAndOptions) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* text;
        bool inStderr;
    } cases[] = {
        {"unhandled option", {"-f", "-u", "x"}, 255, "-c <config file>\t= Indicate the file", false},
        {"unknown option", {"-f", "-x"}, 0, "-f              \t= Run application in the foreground", false},
        {"missing configuration",
         {"-f", "-c", "/nonexistent/repo.config"},
         255,
         "An error occurred while loading the config file from /nonexistent/repo.config!\nNo such file or "
         "directory",
         true},
        {"no broker", {"-f", "-s", "/nonexistent/bus.unix"}, 149, "Could not connect to the server at", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto repository = program("KelvaneDataRepository/KelvaneDataRepository", c.args);
        ASSERT_TRUE(repository->start());
        ASSERT_TRUE(repository->waitForExit(10s));
        EXPECT_EQ(repository->exitStatus(), c.status);
        const std::string text = c.inStderr ? repository->stderrText() : repository->stdoutText();
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
}

TEST_F(KelvaneDataRepositoryTest, StoreThatCannotBeCreatedFallsBackAndSkipsTheCardTest) {
    writeConfig(dir.file("missing-card/repo.db"));
    auto repository = startRepository("checkin_ms=300,sd_rounds=2");
    EXPECT_TRUE(repository->waitForOutput("Unable to open repo on SD Card", 0ms, true));
    EXPECT_TRUE(
        repository->waitForOutput("Opened default repo at " + dir.file("Kelvane/log/repo.db"), 0ms, true));
    struct stat info {};
    ASSERT_EQ(::stat(dir.file("Kelvane/log/repo.db").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 83886080 + 32);

    BusPeer peer(socket);
    ASSERT_TRUE(peer.subscribe("data_status"));
    ASSERT_TRUE(peer.subscribe("system_health"));  // last, as its check-ins flow at once
    storeWeldStarts(1, 1);
    EXPECT_EQ(storedCount(peer), 1);
    // No card test runs on the fallback store, so the missing card sets no failure bit.
    for (int i = 0; i < 3; ++i) {
        auto health = peer.next("system_health");
        ASSERT_TRUE(health.has_value());
        EXPECT_EQ(health->payload, R"({"code":272,"processName":"Repo"})");
    }
}

}  // namespace
