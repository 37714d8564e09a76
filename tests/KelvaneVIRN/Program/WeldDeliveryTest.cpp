// A weld from the machine to the cloud: published live as the machine module does, stored and
// replayed by the data repository, sampled and uploaded by KelvaneVIRN, which is killed halfway
// through the trace and started again.

#include <cjson/cJSON.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "MessageSerialFile.h"
#include "PowerCut.h"
#include "VirnSystemHarness.h"

namespace KelvaneVIRN::test {
namespace {

using Kelvane::test::readFile;
using Kelvane::test::writeFile;

constexpr const char* kWeldId = "weld-e2e-1";
constexpr int kSamples = 50;

Kelvane::DateTime now() { return Kelvane::DateTime::Now(CLOCK_REALTIME); }

// The posts the cloud accepted (answered 200). One left unanswered was not accepted, and its
// data is rightly posted again.
std::vector<CloudRequest> accepted(const std::vector<CloudRequest>& posts) {
    std::vector<CloudRequest> taken;
    std::copy_if(posts.begin(), posts.end(), std::back_inserter(taken),
                 [](const CloudRequest& post) { return post.answeredStatus == 200; });
    return taken;
}

// What the cloud received of the weld.
struct Delivery {
    int starts = 0;
    int ends = 0;
    std::multiset<int> traceAmps;      // the amps column of every trace row
    std::set<std::string> otherWeldIds;
    // Each weld body's text with the serials it was sent under.
    std::map<std::string, std::set<double>> serialsOfBody;
};

Delivery delivered(const std::vector<CloudRequest>& posts) {
    Delivery d;
    for (const CloudRequest& post : posts) {
        // One envelope, or a batch of envelopes joined by ','.
        cJSON* envelopes = cJSON_Parse(("[" + post.body + "]").c_str());
        cJSON* envelope = nullptr;
        cJSON_ArrayForEach(envelope, envelopes) {
            const cJSON* body = cJSON_GetObjectItemCaseSensitive(envelope, "Body");
            const cJSON* serial = cJSON_GetObjectItemCaseSensitive(envelope, "MessageSerial");
            for (const char* name : {"StartWeldBody_v1", "TraceDataBody_v1", "EndWeldBody_v1"}) {
                const cJSON* inner = cJSON_GetObjectItemCaseSensitive(body, name);
                if (inner == nullptr) {
                    continue;
                }
                const cJSON* id = cJSON_GetObjectItemCaseSensitive(inner, "WeldId");
                if (!cJSON_IsString(id) || std::string(id->valuestring) != kWeldId) {
                    d.otherWeldIds.insert(cJSON_IsString(id) ? id->valuestring : "(none)");
                }
                char* text = cJSON_PrintUnformatted(body);
                d.serialsOfBody[text].insert(cJSON_IsNumber(serial) ? serial->valuedouble : -1);
                cJSON_free(text);
                if (std::string(name) == "StartWeldBody_v1") {
                    ++d.starts;
                } else if (std::string(name) == "EndWeldBody_v1") {
                    ++d.ends;
                } else {
                    const cJSON* period = cJSON_GetObjectItemCaseSensitive(
                        cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(inner, "TraceData"), 0),
                        "TabularDataPeriod");
                    const cJSON* row = nullptr;
                    cJSON_ArrayForEach(row, cJSON_GetObjectItemCaseSensitive(period, "Value")) {
                        // Columns: volts, amps, wire feed speed, gas, power.
                        d.traceAmps.insert(static_cast<int>(cJSON_GetArrayItem(row, 1)->valuedouble + 0.5));
                    }
                }
            }
        }
        cJSON_Delete(envelopes);
    }
    return d;
}

// Every message body at the cloud under each "MessageSerial" it came with.
std::map<long long, std::set<std::string>> bodiesBySerial(const std::vector<CloudRequest>& posts) {
    std::map<long long, std::set<std::string>> bodies;
    for (const CloudRequest& post : posts) {
        cJSON* envelopes = cJSON_Parse(("[" + post.body + "]").c_str());
        cJSON* envelope = nullptr;
        cJSON_ArrayForEach(envelope, envelopes) {
            const cJSON* serial = cJSON_GetObjectItemCaseSensitive(envelope, "MessageSerial");
            char* text = cJSON_PrintUnformatted(cJSON_GetObjectItemCaseSensitive(envelope, "Body"));
            bodies[cJSON_IsNumber(serial) ? static_cast<long long>(serial->valuedouble) : -1].insert(text);
            cJSON_free(text);
        }
        cJSON_Delete(envelopes);
    }
    return bodies;
}

class WeldDeliveryTest : public VirnSystemHarness {
  protected:
    // `verbose`: it prints a line for every record it stores.
    std::unique_ptr<ChildProcess> startRepository(bool verbose = false) {
        EXPECT_EQ(Kelvane::makeDirectories(mRoot.file("card")), 0);
        EXPECT_TRUE(writeFile(mRoot.file("Kelvane/repo.config"),
                              R"({"database":")" + mRoot.file("card/repo.db") + R"(","database_len":"256K"})"));
        std::vector<std::string> args{"-f", "-s", socket()};
        if (verbose) {
            args.insert(args.end(), {"-v", "1"});
        }
        auto repository = child("KelvaneDataRepository/KelvaneDataRepository", args,
                                {{"KELVANE_REPOSITORY_WAITS", "sink_ms=300,confirm_ms=2000"}});
        EXPECT_TRUE(repository->start());
        EXPECT_TRUE(waitForSeen("process_ready", "index", "256", 15s)) << repository->stderrText();
        return repository;
    }
    // Records a verbose repository has stored from the channel.
    static int storedCount(const ChildProcess& repository, const std::string& channel) {
        const std::string out = repository.stdoutText();
        const std::string line = " on " + channel + " with serial";
        int n = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) {
            ++n;
        }
        return n;
    }
    std::unique_ptr<ChildProcess> startVirn(
        const std::string& waits = "keepalive_ms=2000,heartbeat_delay_ms=200",
        std::map<std::string, std::string> env = {}) {
        const size_t before = seen("sink_status").size();
        auto program = virn(waits, std::move(env));
        EXPECT_TRUE(program->start());
        EXPECT_TRUE(waitForSeen("sink_status", "connected", "true", 30s, before)) << program->stderrText();
        return program;
    }
};

TEST_F(WeldDeliveryTest, EverySampleReachesTheCloudOnceAcrossAKillAndTheStoreEmpties) {
    watch<Kelvane::ProcessReady>("process_ready");
    watch<Kelvane::SinkStatus>("sink_status");
    watch<Kelvane::DataStatus>("data_status");
    startHal(true);
    auto repository = startRepository();
    auto program = startVirn();

    Kelvane::EventClient module("KelvaneModule");
    ASSERT_EQ(module.Connect(socket()), 0);
    Kelvane::WeldTriggerStart start;
    start.setId(kWeldId);
    start.set_tag(7);
    start.set_timestamp(now());
    start.set_samplePeriodus(100000);
    start.set_messageSerial(0);
    ASSERT_EQ(module.Publish("weld_trigger_start", start), 0);
    for (int i = 0; i < kSamples; ++i) {
        Kelvane::WeldTraceData sample;
        sample.set_sequence(i);
        sample.set_timestamp(now());
        sample.get_data().set_amps(100 + i);
        sample.get_data().set_volts(20);
        sample.set_messageSerial(0);
        ASSERT_EQ(module.Publish("weld_trace_data", sample), 0);
        if (i == 20) {
            // Mid-weld: the sampler has saved its state.
            ASSERT_TRUE(waitUntil([&] { return !readFile(mRoot.file("Kelvane/virn_accumulator.nv")).empty(); }, 5s));
            program->signal(SIGKILL);
            ASSERT_TRUE(program->waitForExit(5s));
            program = startVirn();
        }
        std::this_thread::sleep_for(100ms);
    }
    Kelvane::WeldTriggerEnd end;
    end.set_timestamp(now());
    end.set_tag(7);
    end.set_messageSerial(0);
    ASSERT_EQ(module.Publish("weld_trigger_end", end), 0);

    // The end body leaves with the batch once the repository reports an empty store.
    ASSERT_TRUE(
        waitUntil([&] { return delivered(accepted(mPeer.requestsTo("/json/direct"))).ends >= 1; }, 60s))
        << program->stdoutText();
    const size_t statusSeen = seen("data_status").size();
    EXPECT_TRUE(waitForSeen("data_status", "ttl", "0", 10s, statusSeen));

    const Delivery d = delivered(accepted(mPeer.requestsTo("/json/direct")));
    EXPECT_GE(d.starts, 1);
    EXPECT_TRUE(d.otherWeldIds.empty()) << *d.otherWeldIds.begin();
    int repeated = 0;
    for (int amps = 100; amps < 100 + kSamples; ++amps) {
        const size_t n = d.traceAmps.count(amps);
        EXPECT_GE(n, 1u) << "sample " << amps - 100 << " missing";
        repeated += n > 1 ? static_cast<int>(n - 1) : 0;
    }
    EXPECT_LE(repeated, 1);
    EXPECT_EQ(d.traceAmps.size(), static_cast<size_t>(kSamples + repeated)) << "rows that are no sample";
    for (const auto& [body, serials] : d.serialsOfBody) {
        EXPECT_EQ(serials.size(), 1u) << body;
    }

    program->signal(SIGTERM);
    EXPECT_TRUE(program->waitForExit(15s));
    EXPECT_EQ(program->exitStatus(), 0);
}

// The cloud reads every request and stops answering in the middle of a weld: each request gives
// up at its (shortened) total time, so the main loop keeps publishing its LED status, and what
// was left unanswered is posted again. Once the cloud answers, it has accepted every sample
// exactly once; every copy it was shown meanwhile came under the serial of the message it
// accepted, and no serial names two messages.
TEST_F(WeldDeliveryTest, AWeldAcrossAStalledCloudArrivesWholeAndOnce) {
    constexpr int kSamples = 200;
    watch<Kelvane::ProcessReady>("process_ready");
    watch<Kelvane::SinkStatus>("sink_status");
    watch<Kelvane::KelvaneLedStatus>("kelvane_led_status");
    startHal(true);
    auto repository = startRepository(true);
    auto program = startVirn("keepalive_ms=2000,heartbeat_delay_ms=200,request_ms=1000");

    Kelvane::EventClient module("KelvaneModule");
    ASSERT_EQ(module.Connect(socket()), 0);
    Kelvane::WeldTriggerStart start;
    start.setId(kWeldId);
    start.set_timestamp(now());
    start.set_samplePeriodus(100000);
    ASSERT_EQ(module.Publish("weld_trigger_start", start), 0);
    size_t postsBefore = 0;
    for (int i = 0; i < kSamples; ++i) {
        if (i == kSamples / 2) {
            CloudReply stall;
            stall.stall = true;
            mPeer.setReply("/json/direct", stall);
            postsBefore = mPeer.requestsTo("/json/direct").size();
        }
        Kelvane::WeldTraceData sample;
        sample.set_sequence(i + 1);
        sample.set_timestamp(now());
        sample.get_data().set_amps(100 + i);
        sample.get_data().set_volts(20);
        ASSERT_EQ(module.Publish("weld_trace_data", sample), 0);
        if (i % 20 == 19) {
            // At the machine's pace, not as one burst.
            ASSERT_TRUE(waitUntil([&] { return storedCount(*repository, "weld_trace_data") > i; }, 10s));
        }
    }
    Kelvane::WeldTriggerEnd end;
    end.set_timestamp(now());
    ASSERT_EQ(module.Publish("weld_trigger_end", end), 0);

    // Requests reach the stalled cloud, one after another as each gives up; meanwhile the loop
    // goes on (the requests run on threads of their own).
    ASSERT_TRUE(mPeer.waitForRequests("/json/direct", postsBefore + 2, 20s));
    const size_t ledBefore = seen("kelvane_led_status").size();
    EXPECT_TRUE(waitUntil([&] { return seen("kelvane_led_status").size() >= ledBefore + 2; }, 12s))
        << "the main loop waited on the stalled cloud";
    EXPECT_TRUE(mPeer.waitForRequests("/json/direct", postsBefore + 4, 10s))
        << "a request waited beyond its bound";

    mPeer.clearReply("/json/direct");
    ASSERT_TRUE(
        waitUntil([&] { return delivered(accepted(mPeer.requestsTo("/json/direct"))).ends >= 1; }, 60s))
        << program->stdoutText();
    const Delivery d = delivered(accepted(mPeer.requestsTo("/json/direct")));
    EXPECT_TRUE(d.otherWeldIds.empty()) << *d.otherWeldIds.begin();
    EXPECT_EQ(d.traceAmps.size(), static_cast<size_t>(kSamples));
    for (int amps = 100; amps < 100 + kSamples; ++amps) {
        EXPECT_EQ(d.traceAmps.count(amps), 1u) << "sample " << amps - 100;
    }
    const auto acceptedBodies = bodiesBySerial(accepted(mPeer.requestsTo("/json/direct")));
    for (const auto& [serial, bodies] : bodiesBySerial(mPeer.requestsTo("/json/direct"))) {
        EXPECT_EQ(bodies.size(), 1u) << "serial " << serial << " names " << *bodies.begin() << " and "
                                     << *bodies.rbegin();
        // Pings and events are not sent again; the weld's bodies are, until accepted.
        if (bodies.begin()->find("WeldId") == std::string::npos) {
            continue;
        }
        const auto taken = acceptedBodies.find(serial);
        EXPECT_TRUE(taken != acceptedBodies.end() && taken->second == bodies)
            << "serial " << serial << " was posted but never accepted as " << *bodies.begin();
    }

    program->signal(SIGTERM);
    EXPECT_TRUE(program->waitForExit(15s));
    EXPECT_EQ(program->exitStatus(), 0);
}

// Another program draws serials from the shared counter as fast as it can while welds end: the
// number a weld's last trace body takes (its end's serial - 1) is never drawn by anyone else.
TEST_F(WeldDeliveryTest, NoSerialNamesTwoMessagesWhileOthersDrawAsWeldsEnd) {
    constexpr int kWelds = 50;
    watch<Kelvane::ProcessReady>("process_ready");
    watch<Kelvane::SinkStatus>("sink_status");
    startHal(true);
    auto repository = startRepository(true);
    auto program = startVirn();

    // Hundreds of draws a second, far more than the service's pings, yet leaving the counter's
    // lock free often enough for the repository to keep up with the welds.
    std::atomic<bool> drawing{true};
    std::vector<uint32_t> drawn;
    std::thread drawer([&] {
        const std::string counter = mRoot.file("Kelvane/messageSerial.txt");
        for (int i = 0; i < 100000 && drawing; ++i) {
            drawn.push_back(Kelvane::drawMessageSerial(counter).value_or(0));
            std::this_thread::sleep_for(2ms);
        }
    });
    Kelvane::EventClient module("KelvaneModule");
    ASSERT_EQ(module.Connect(socket()), 0);
    for (int weld = 0; weld < kWelds; ++weld) {
        Kelvane::WeldTriggerStart start;
        start.setId("weld-" + std::to_string(weld));
        start.set_timestamp(now());
        start.set_samplePeriodus(100000);
        ASSERT_EQ(module.Publish("weld_trigger_start", start), 0);
        for (int i = 1; i <= 3; ++i) {
            Kelvane::WeldTraceData sample;
            sample.set_sequence(i);
            sample.set_timestamp(now());
            sample.get_data().set_amps(100 * weld + i);
            ASSERT_EQ(module.Publish("weld_trace_data", sample), 0);
        }
        Kelvane::WeldTriggerEnd end;
        end.set_timestamp(now());
        ASSERT_EQ(module.Publish("weld_trigger_end", end), 0);
        // One weld stored before the next starts, as on the machine: a burst of hundreds of
        // records, each drawing its serial, would overrun the repository's queue.
        ASSERT_TRUE(waitUntil([&] { return storedCount(*repository, "weld_trigger_end") > weld; }, 10s));
    }
    const bool allEnded = waitUntil(
        [&] {
            int ends = 0;
            for (const auto& [serial, bodies] : bodiesBySerial(mPeer.requestsTo("/json/direct"))) {
                for (const std::string& body : bodies) {
                    ends += body.find("\"EndWeldBody_v1\"") != std::string::npos ? 1 : 0;
                }
            }
            return ends >= kWelds;
        },
        60s);
    drawing = false;
    drawer.join();
    ASSERT_TRUE(allEnded) << program->stdoutText();

    const auto bodies = bodiesBySerial(mPeer.requestsTo("/json/direct"));
    int traces = 0;
    for (const auto& [serial, texts] : bodies) {
        EXPECT_EQ(texts.size(), 1u) << "serial " << serial << " names " << *texts.begin() << " and "
                                    << *texts.rbegin();
        traces += texts.begin()->find("\"TraceDataBody_v1\"") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(traces, kWelds);
    size_t clashes = 0;
    for (uint32_t serial : drawn) {
        clashes += bodies.count(serial);
    }
    EXPECT_EQ(clashes, 0u) << "of " << drawn.size() << " serials drawn beside the welds";

    program->signal(SIGTERM);
    EXPECT_TRUE(program->waitForExit(15s));
    EXPECT_EQ(program->exitStatus(), 0);
}

// Replays weld records as the data repository does, one at a time, each waiting for its answer
// on "data_repo_confirm".
class RepositoryStandIn {
  public:
    RepositoryStandIn(const std::string& socket, std::function<std::vector<std::string>()> confirmations)
        : mConfirmations(std::move(confirmations)) {
        EXPECT_EQ(mClient.Connect(socket), 0);
    }
    // The record's "confirmed" as JSON text; "" when no answer came.
    std::string replay(const std::string& channel, Kelvane::KelvaneDataTypeBase& record) {
        const std::string id = "\"" + record.getId() + "\"";
        const size_t before = mConfirmations().size();
        EXPECT_EQ(mClient.Publish("delayed_" + channel, record), 0);
        std::string confirmed;
        waitUntil(
            [&] {
                const auto all = mConfirmations();
                for (size_t i = before; i < all.size() && confirmed.empty(); ++i) {
                    if (jsonMember(all[i], "id") == id) {
                        confirmed = jsonMember(all[i], "confirmed");
                    }
                }
                return !confirmed.empty();
            },
            30s);
        return confirmed;
    }

  private:
    Kelvane::EventClient mClient{"KelvaneDataRepository"};
    std::function<std::vector<std::string>()> mConfirmations;
};

// One weld's records; welds differ in length and figures so that a body of one never passes for
// the other's.
struct WeldRecords {
    std::string id;
    int32_t tag;
    int samples;
    int firstAmps;
    unsigned firstSerial;

    Kelvane::WeldTriggerStart start() const {
        Kelvane::WeldTriggerStart record;
        record.setId(id);
        record.set_tag(tag);
        record.set_timestamp(now());
        record.set_samplePeriodus(100000);
        record.set_messageSerial(firstSerial);
        return record;
    }
    Kelvane::WeldTraceData sample(int i) const {
        Kelvane::WeldTraceData record;
        record.setId(id + "-t" + std::to_string(i));
        record.set_sequence(i + 1);
        record.set_timestamp(now());
        record.get_data().set_amps(firstAmps + i);
        record.get_data().set_volts(18 + tag);
        record.set_messageSerial(firstSerial + 1 + static_cast<unsigned>(i));
        return record;
    }
    Kelvane::WeldTriggerEnd end() const {
        Kelvane::WeldTriggerEnd record;
        record.setId(id + "-end");
        record.set_tag(tag);
        record.set_timestamp(now());
        record.get_metrics().get_AverageAmperage().set_Value(firstAmps);
        record.set_messageSerial(firstSerial + 2 + static_cast<unsigned>(samples));
        return record;
    }
};

// The weld bodies (start, trace, end) of one weld among posts, each counted once per post.
int bodiesOfWeld(const std::vector<CloudRequest>& posts, const std::string& weldId, const char* kind) {
    int n = 0;
    for (const auto& [serial, bodies] : bodiesBySerial(posts)) {
        for (const std::string& body : bodies) {
            const bool ofWeld = body.find("\"WeldId\":\"" + weldId + "\"") != std::string::npos;
            n += ofWeld && body.find(kind) != std::string::npos ? 1 : 0;
        }
    }
    return n;
}

// The power goes while weld bodies wait in the batch file for their post: every program stops
// at once, and every file of the module is as it was at its last sync. Each body whose record was
// confirmed (the repository then forgets it) is still in the batch file, and reaches the cloud
// once when KelvaneVIRN starts again. The second weld is cut mid-trace: its rows wait in the
// sampler's state file and leave with its end.
TEST_F(WeldDeliveryTest, BodiesOfConfirmedRecordsOutliveAPowerCutBeforeTheirPost) {
    watch<Kelvane::ProcessReady>("process_ready");
    watch<Kelvane::SinkStatus>("sink_status");
    watch<Kelvane::KelvaneDataConfirmation>("data_repo_confirm");
    startHal(true);
    Kelvane::test::PowerCut power(mRoot.file("Kelvane"));
    // The first keep-alive cycle comes at start, the next not within the test: nothing posts the
    // batch before the cut.
    auto program = startVirn("keepalive_ms=600000,heartbeat_delay_ms=200", power.environment());
    RepositoryStandIn repository(socket(), [this] { return seen("data_repo_confirm"); });

    const WeldRecords a{"cut-weld-A", 3, 23, 100, 500};
    const WeldRecords b{"cut-weld-B", 4, 31, 300, 700};
    const int bSamplesBeforeCut = 17;
    auto start = a.start();
    ASSERT_EQ(repository.replay("weld_trigger_start", start), "true");
    for (int i = 0; i < a.samples; ++i) {
        auto sample = a.sample(i);
        ASSERT_EQ(repository.replay("weld_trace_data", sample), "true") << "A sample " << i;
    }
    auto end = a.end();
    ASSERT_EQ(repository.replay("weld_trigger_end", end), "true");
    start = b.start();
    ASSERT_EQ(repository.replay("weld_trigger_start", start), "true");
    for (int i = 0; i < bSamplesBeforeCut; ++i) {
        auto sample = b.sample(i);
        ASSERT_EQ(repository.replay("weld_trace_data", sample), "true") << "B sample " << i;
    }
    // The cut comes between the appends and the post.
    ASSERT_EQ(bodiesOfWeld(mPeer.requestsTo("/json/direct"), a.id, "StartWeldBody_v1"), 0)
        << "the batch was posted before the cut";

    program->signal(SIGKILL);
    ASSERT_TRUE(program->waitForExit(5s));
    power.cut();
    const std::string batch = readFile(mRoot.file("Kelvane/batchedMessages"));
    CloudRequest asPosted;
    asPosted.body = batch.substr(0, batch.empty() ? 0 : batch.size() - 1);
    const std::vector<CloudRequest> inFile{asPosted};
    for (const char* kind : {"StartWeldBody_v1", "TraceDataBody_v1", "EndWeldBody_v1"}) {
        EXPECT_EQ(bodiesOfWeld(inFile, a.id, kind), 1)
            << kind << " of the confirmed weld is not in the batch file";
    }
    EXPECT_EQ(bodiesOfWeld(inFile, b.id, "StartWeldBody_v1"), 1)
        << "the confirmed start is not in the batch file";

    program = startVirn("keepalive_ms=2000,heartbeat_delay_ms=200", power.environment());
    for (int i = bSamplesBeforeCut; i < b.samples; ++i) {
        auto sample = b.sample(i);
        ASSERT_EQ(repository.replay("weld_trace_data", sample), "true") << "B sample " << i;
    }
    end = b.end();
    ASSERT_EQ(repository.replay("weld_trigger_end", end), "true");
    ASSERT_TRUE(waitUntil(
        [&] { return bodiesOfWeld(accepted(mPeer.requestsTo("/json/direct")), b.id, "EndWeldBody_v1") >= 1; },
        60s))
        << program->stdoutText();

    const auto posts = accepted(mPeer.requestsTo("/json/direct"));
    for (const WeldRecords* weld : {&a, &b}) {
        for (const char* kind : {"StartWeldBody_v1", "EndWeldBody_v1"}) {
            EXPECT_EQ(bodiesOfWeld(posts, weld->id, kind), 1) << weld->id << " " << kind;
        }
    }
    const Delivery d = delivered(posts);
    for (const WeldRecords* weld : {&a, &b}) {
        for (int amps = weld->firstAmps; amps < weld->firstAmps + weld->samples; ++amps) {
            EXPECT_EQ(d.traceAmps.count(amps), 1u) << weld->id << " sample " << amps - weld->firstAmps;
        }
    }
    EXPECT_EQ(d.traceAmps.size(), static_cast<size_t>(a.samples + b.samples)) << "rows that are no sample";
    for (const auto& [body, serials] : d.serialsOfBody) {
        EXPECT_EQ(serials.size(), 1u) << body;
    }

    program->signal(SIGTERM);
    EXPECT_TRUE(program->waitForExit(15s));
    EXPECT_EQ(program->exitStatus(), 0);
}

}  // namespace
}  // namespace KelvaneVIRN::test
