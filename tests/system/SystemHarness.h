#pragma once
// The whole module on one machine, for tests: a fresh system root, the broker, and the service
// programs as separate processes started in the order they need each other, with what a system
// monitor does around them: answering the start-up questions (through `kelvane-bus reply`),
// watching "process_ready" and "system_health", killing and restarting a program, and stopping
// everything in reverse order. A bus log records the channels a test reads. Every wait is bounded.

#include <cjson/cJSON.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "JsonPath.h"
#include "TempDir.h"

namespace Kelvane::test {

// Records every message of a set of channels from its start, on a thread of its own.
class BusLog {
public:
    using Json = std::shared_ptr<cJSON>;
    struct Entry {
        std::string channel;
        Json payload;
    };

    // `earlier`: entries of a log this one carries on (after the broker was started again).
    BusLog(const std::string& busPath, const std::vector<std::string>& channels, std::vector<Entry> earlier = {});
    ~BusLog();
    BusLog(const BusLog&) = delete;
    BusLog& operator=(const BusLog&) = delete;

    bool subscribed() const { return mSubscribed; }
    std::vector<Entry> entries(const std::string& channel) const;
    // Every message of every channel, in the order they came.
    std::vector<Entry> all() const;
    size_t count(const std::string& channel) const { return entries(channel).size(); }
    // Waits for a message of the channel, from the `skip`-th on, that satisfies the predicate.
    bool waitFor(const std::string& channel, const std::function<bool(const cJSON*)>& predicate,
                 std::chrono::milliseconds timeout, size_t skip = 0) const;

private:
    void run(std::string busPath, std::vector<std::string> channels);

    mutable std::mutex mMutex;
    std::vector<Entry> mEntries;
    std::atomic<bool> mRunning{true};
    std::atomic<bool> mSubscribed{false};
    std::atomic<bool> mReady{false};
    std::thread mThread;
};

// How the system monitor launches one program.
struct ServiceLaunch {
    ServiceLaunch(std::string name, std::string program, std::vector<std::string> args)
        : name(std::move(name)), program(std::move(program)), args(std::move(args)) {}

    std::string name;     // how the test calls it
    std::string program;  // path in the build tree, e.g. "KelvaneHAL/KelvaneHAL"
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int processBit = 0;                    // awaited in "process_ready" after a start; 0: none
    std::string downLine;                  // its last line on standard output, "" when none
    std::chrono::milliseconds stopBound{5000};  // how long a SIGTERM may take
    bool inputOpen = false;  // its standard input stays open: ChildProcess::writeInput types on it
};

// The result of stopping one program.
struct StopResult {
    std::string name;
    bool exited = false;
    int status = -1;
    std::chrono::milliseconds took{0};
    std::string output;
    std::string downLine;  // the last line it should have printed, "" when none
};

class SystemHarness {
public:
    SystemHarness();
    // Whatever still runs is killed, newest first. When the test has failed, the programs are
    // stopped (stopAll()) instead, and the tail of each one's output and log is printed, as the
    // run's folders go with the harness.
    ~SystemHarness();
    SystemHarness(const SystemHarness&) = delete;
    SystemHarness& operator=(const SystemHarness&) = delete;

    const std::string& root() const { return mRoot.path(); }
    std::string file(const std::string& devicePath) const { return mRoot.path() + devicePath; }
    std::string busPath() const { return file("/var/kelvane.unix"); }
    // The root on a card of its own: a tmpfs of `bytes` mounted over it, which fillCard() fills to
    // the last byte and freeCard() frees. Only before anything is started, and only in a process
    // that entered its own namespaces (enterOwnMountNamespace()); false, with the reason in
    // `why`, where the system refuses the mount.
    bool putRootOnSmallCard(uint64_t bytes, std::string* why);
    // A file takes every byte left on the card; the bytes it took, -1 on failure.
    long long fillCard();
    bool freeCard();
    // Environment given to every program started from now on (a service's own env wins).
    void addEnvironment(const std::map<std::string, std::string>& env) { mEnvironment.insert(env.begin(), env.end()); }

    // The broker, then the bus log on `channels` (with "process_ready" and "system_health").
    bool startBroker(std::vector<std::string> channels = {});
    // The system monitor's answers: request channel, answer channel, JSON payload.
    bool startMonitor(const std::vector<std::string>& triples);
    // Starts the program and waits for its "process_ready" (when it has a process bit).
    bool start(const ServiceLaunch& service, std::chrono::milliseconds readyWithin = std::chrono::seconds(30));
    // SIGKILL, reaped.
    bool kill(const std::string& name);
    // SIGSTOP and SIGCONT: a program that hangs for a while, then goes on where it was.
    bool pause(const std::string& name);
    bool resume(const std::string& name);
    // A fresh instance with the same command line, as the system monitor would start it.
    bool restart(const std::string& name, std::chrono::milliseconds readyWithin = std::chrono::seconds(30));
    // What the system monitor does once the broker died: every program but those in `keep` is
    // killed, then all are started again in their start order, each awaited as start() awaits it.
    // The bus log carries on with what it had recorded. `whileDown` runs once all are killed.
    bool restartEverything(const std::set<std::string>& keep,
                           std::chrono::milliseconds readyWithin = std::chrono::seconds(30),
                           const std::function<void()>& whileDown = {});
    bool running(const std::string& name);
    ChildProcess& program(const std::string& name);
    // SIGTERM to each running program, newest first, each waited for within its bound.
    std::vector<StopResult> stopAll();

    BusLog& bus() { return *mBus; }
    // A line per program telling what failed to come up, for assertion messages.
    std::string outputs();

private:
    struct Running {
        ServiceLaunch service;
        int instance = 0;
        std::unique_ptr<ChildProcess> process;
    };
    Running* find(const std::string& name);
    void printLogTails() const;
    std::unique_ptr<ChildProcess> launch(const ServiceLaunch& service, int instance);

    TempDir mRoot;
    TempDir mOutputs;
    std::map<std::string, std::string> mEnvironment;
    std::vector<Running> mPrograms;  // in start order
    std::unique_ptr<BusLog> mBus;
    std::vector<std::string> mBusChannels;
    bool mRootMounted = false;
};

// Puts this process in a user and mount namespace of its own, where it may mount a small file
// system (SystemHarness::putRootOnSmallCard) that the programs it starts share and no one else
// sees. The kernel allows it only to a process with a single thread: call it before any thread
// starts (a static initialiser of the test). "" when entered, else why not.
std::string enterOwnMountNamespace();

// The JSON member's integer value, -1 when it is missing or no number.
long long jsonInteger(const cJSON* object, const char* key);
// The number at a path of members ({"metrics", "ArcDuration", "Value"}), -1 when it is missing.
double jsonNumber(const cJSON* object, std::initializer_list<const char*> path);

}  // namespace Kelvane::test
