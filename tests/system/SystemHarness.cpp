/*
 * Runs a set of service programs as child processes over one message bus and watches that bus from
 * a recording thread. The harness keeps its programs in a list in start order. Starting and
 * restarting walk it forwards or append to it, stopping walks it backwards, and a restart replaces
 * the process but keeps the entry. A start is confirmed by a message in the bus log, so the broker
 * and its log must be up before a program with a process bit is started. The log's entries are
 * shared between its thread and the test under a mutex, and waits poll copies of them.
 */
#include "SystemHarness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "RawBusClient.h"
#include "SystemPaths.h"

namespace Kelvane::test {

using namespace std::chrono_literals;

long long jsonInteger(const cJSON* object, const char* key) {
    // A missing key, a null object and a value that is no number all give -1, so a member that
    // really holds -1 looks the same as none. A fraction is cut towards zero: 2.7 gives 2.
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsNumber(item) ? static_cast<long long>(item->valuedouble) : -1;
}

double jsonNumber(const cJSON* object, std::initializer_list<const char*> path) {
    const cJSON* item = jsonMember(object, path);
    return cJSON_IsNumber(item) ? item->valuedouble : -1;
}

// The thread is the last member declared, so the mutex, the entries and the flags it uses exist
// before it runs. Waiting here means a caller can publish right after construction without the
// message being missed, provided subscribed() is true.
BusLog::BusLog(const std::string& busPath, const std::vector<std::string>& channels, std::vector<Entry> earlier)
    : mEntries(std::move(earlier)), mThread(&BusLog::run, this, busPath, channels) {
    waitUntil([&] { return mReady.load(); }, 10s);
}

BusLog::~BusLog() {
    // The thread sees the flag after its current receive, which waits 100 ms at most, so the join
    // is short.
    mRunning = false;
    mThread.join();
}

void BusLog::run(std::string busPath, std::vector<std::string> channels) {
    RawBusClient client(busPath);
    bool all = client.connected();
    for (const auto& channel : channels) {
        // After the first failure no further channel is asked for, and the log counts as not
        // subscribed even if some channels were accepted.
        all = all && client.subscribe(channel).has_value();
    }
    // Stored before mReady, so that whoever sees mReady set also sees the final answer in
    // mSubscribed.
    mSubscribed = all;
    mReady = true;
    // A killed broker closes the log's connection for good: the log then holds what came before.
    while (all && mRunning && client.connected()) {
        auto text = client.receive(100ms);
        if (!text) {
            continue;
        }
        std::shared_ptr<cJSON> message(cJSON_Parse(text->c_str()), cJSON_Delete);
        const cJSON* header = cJSON_GetObjectItemCaseSensitive(message.get(), "header");
        // The payload is detached so that it outlives the message it came in, which is freed at
        // the end of this round. From here it has no owner until it is stored in an entry or
        // deleted below.
        cJSON* payload = cJSON_DetachItemFromObjectCaseSensitive(message.get(), "payload");
        // Text that is not JSON ends here too: the message is then null and both lookups give
        // null. Messages whose header begins with a dot are left out of the log.
        if (!cJSON_IsString(header) || payload == nullptr || header->valuestring[0] == '.') {
            cJSON_Delete(payload);
            continue;
        }
        // Taken only for the append; receiving and parsing go on without holding up readers.
        std::lock_guard<std::mutex> lock(mMutex);
        mEntries.push_back({header->valuestring, Json(payload, cJSON_Delete)});
    }
}

std::vector<BusLog::Entry> BusLog::entries(const std::string& channel) const {
    std::lock_guard<std::mutex> lock(mMutex);
    // The copies share their payloads with the log, so they stay valid after the log is gone.
    std::vector<Entry> found;
    std::copy_if(mEntries.begin(), mEntries.end(), std::back_inserter(found),
                 [&](const Entry& e) { return e.channel == channel; });
    return found;
}

std::vector<BusLog::Entry> BusLog::all() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEntries;
}

bool BusLog::waitFor(const std::string& channel, const std::function<bool(const cJSON*)>& predicate,
                     std::chrono::milliseconds timeout, size_t skip) const {
    return waitUntil(
        [&] {
            // Each poll takes a fresh copy, so the predicate runs without the lock and may take
            // its time. The index counts messages of this channel alone: with `skip` 2, the first
            // two are passed over and the third is the first one tested.
            const auto all = entries(channel);
            for (size_t i = skip; i < all.size(); ++i) {
                if (predicate(all[i].payload.get())) {
                    return true;
                }
            }
            return false;
        },
        timeout);
}

SystemHarness::SystemHarness() {
    for (const char* dir : {"/var", "/Kelvane/log", "/run/media/mmcblk1p1/ExternalIO"}) {
        if (Kelvane::makeDirectories(file(dir)) != 0) {
            throw std::runtime_error(std::string("cannot make ") + dir);
        }
    }
}

namespace {

constexpr const char* kFiller = "/card-filler";

bool writeSmallFile(const char* path, const std::string& text) {
    // No O_CREAT: the files written here are the kernel's own under /proc and must exist already.
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // One write for the whole text, since the kernel takes an id map in a single write; a short
    // write counts as failure.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // The close stands first so that the descriptor is released even when the write failed.
    return ::close(fd) == 0 && written;
}

}  // namespace

std::string enterOwnMountNamespace() {
    // Both ids are read before unshare(), because in a new user namespace without a map they read
    // as the overflow id. User 1000 gives the map "0 1000 1": id 0 inside is 1000 outside, for one
    // id. "deny" must go to setgroups before the group map, or the kernel refuses that map to an
    // unprivileged process.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return std::string("no user and mount namespace of its own (") + std::strerror(errno) +
               "; a sanitizer's runtime thread or the system's policy)";
    }
    // Root inside, the same user outside: what the programs create stays the tester's.
    if (!writeSmallFile("/proc/self/setgroups", "deny") ||
        !writeSmallFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeSmallFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        return std::string("the namespace's user cannot be mapped (") + std::strerror(errno) + ")";
    }
    // Stops mount events passing between this namespace and the one it was copied from, for the
    // whole tree, so a card mounted later stays in here.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("the namespace's mounts cannot be made private (") + std::strerror(errno) + ")";
    }
    return "";
}

bool SystemHarness::putRootOnSmallCard(uint64_t bytes, std::string* why) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("card", root().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        *why = std::string("no small file system can be mounted (") + std::strerror(errno) + ")";
        return false;
    }
    // Set as soon as the mount stands, before the folders are made, so that the destructor
    // unmounts it even if the next step fails.
    mRootMounted = true;
    // The mount hides the folders the constructor made, so they are made again on the card.
    for (const char* dir : {"/var", "/Kelvane/log", "/run/media/mmcblk1p1/ExternalIO"}) {
        if (Kelvane::makeDirectories(file(dir)) != 0) {
            *why = std::string("cannot make ") + dir + " on the card";
            return false;
        }
    }
    return true;
}

long long SystemHarness::fillCard() {
    const int fd = ::open(file(kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return -1;
    }
    static const char block[64 * 1024] = {};
    long long taken = 0;
    // Large blocks, then single pages and bytes: whatever is left at the end is taken too.
    for (size_t size : {sizeof block, size_t{4096}, size_t{1}}) {
        for (int i = 0; i < (1 << 20); ++i) {
            const ssize_t written = ::write(fd, block, size);
            if (written <= 0) {
                break;
            }
            // A write may take only part of the block, so what it returned is added, not the size
            // asked for.
            taken += written;
        }
    }
    // Read before close(), which may change errno. Any reason for stopping other than a full file
    // system makes the result -1.
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full ? taken : -1;
}

// The space comes back at once because fillCard() has closed its descriptor; an unlinked file that
// is still open would keep it.
bool SystemHarness::freeCard() { return ::unlink(file(kFiller).c_str()) == 0; }

SystemHarness::~SystemHarness() {
    // A failed test's programs are stopped as the system monitor stops them, so that their logs
    // hold their last lines (a killed program loses what its logger had not written yet).
    const bool failed = ::testing::Test::HasFailure();
    if (failed) {
        stopAll();
    }
    // The log's thread is joined while the broker still runs. After stopAll() the log is already
    // gone and this does nothing.
    mBus.reset();
    // Popped one by one to fix the order, newest first.
    while (!mPrograms.empty()) {
        mPrograms.pop_back();  // the process's destructor kills and reaps it
    }
    // Printed once the programs are gone, so nothing more is added to the files, and before the
    // unmount, since the logs may lie on the card.
    if (failed) {
        printLogTails();
    }
    // Detached, so that the directory under it can go with the temporary root.
    if (mRootMounted) {
        ::umount2(root().c_str(), MNT_DETACH);
    }
}

namespace {

constexpr size_t kTailLines = 40;

// The last lines of a file, "" when it is empty or cannot be read.
std::string tailOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::deque<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(std::move(line));
        // Holds one line too many for a moment, then drops the oldest: of 100 lines, 61 to 100
        // remain.
        if (lines.size() > kTailLines) {
            lines.pop_front();
        }
    }
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

}  // namespace

void SystemHarness::printLogTails() const {
    // Every instance's standard output and error, and the logs the programs wrote under the root;
    // both folders go with the harness.
    std::vector<std::filesystem::path> files;
    for (const std::string& dir : {mOutputs.path(), file(Kelvane::kLogDir)}) {
        // With an error code a folder that is missing or cannot be read is skipped instead of
        // throwing, which matters because the destructor calls this.
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_regular_file(error)) {
                files.push_back(it->path());
            }
        }
    }
    // Directory order is unspecified; sorting makes the printout repeatable.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& path : files) {
        const std::string tail = tailOf(path);
        if (!tail.empty()) {
            std::printf("---- the end of %s (%zu lines at most)\n%s", path.c_str(), kTailLines, tail.c_str());
        }
    }
    std::fflush(stdout);
}

std::unique_ptr<ChildProcess> SystemHarness::launch(const ServiceLaunch& service, int instance) {
    // Each instance writes its output apart, so a restart keeps what the killed one said. The
    // outputs are the test's console, not the module's storage: kept outside the system root.
    const std::string out = mOutputs.file(service.name + "." + std::to_string(instance));
    Kelvane::makeDirectories(out);
    // Later layers win: the harness's environment, then the service's own, then the root, which
    // neither can override. The process is only built here; the caller starts it.
    auto env = mEnvironment;
    for (const auto& [name, value] : service.env) {
        env[name] = value;
    }
    env["KELVANE_ROOT"] = root();
    return std::make_unique<ChildProcess>(builtProgram(service.program), service.args, out, env);
}

bool SystemHarness::startBroker(std::vector<std::string> channels) {
    ServiceLaunch broker{"KelvaneServer", "KelvaneServer/KelvaneServer", {"-f", "-s", busPath()}};
    broker.downLine = "Server is down\n";
    broker.stopBound = 10s;
    if (!start(broker)) {
        return false;
    }
    // A started broker may not be listening yet, so connections are tried until one succeeds.
    if (!waitUntil([&] { return RawBusClient(busPath()).connected(); }, 10s)) {
        return false;
    }
    // start(), restart() and restartEverything() wait on "process_ready", so it is recorded
    // whatever the caller asked for. The full list is kept for the log that follows a broker
    // restart.
    channels.push_back("process_ready");
    channels.push_back("system_health");
    mBusChannels = channels;
    mBus = std::make_unique<BusLog>(busPath(), channels);
    return mBus->subscribed();
}

bool SystemHarness::startMonitor(const std::vector<std::string>& triples) {
    ServiceLaunch monitor{"monitor", "tools/kelvane-bus", {"-s", busPath(), "reply"}};
    monitor.args.insert(monitor.args.end(), triples.begin(), triples.end());
    return start(monitor) && program("monitor").waitForOutput("answering", 10s, true);
}

bool SystemHarness::start(const ServiceLaunch& service, std::chrono::milliseconds readyWithin) {
    if (find(service.name) != nullptr) {
        return false;
    }
    // Counted before the launch, so an older message cannot pass for this start. With 3 recorded,
    // the wait begins at the fourth, and a quick program's message is not missed either.
    const size_t before = mBus ? mBus->count("process_ready") : 0;
    // Added before it is started, so a program that fails to come up still shows in outputs().
    mPrograms.push_back({service, 0, launch(service, 0)});
    if (!mPrograms.back().process->start("", service.inputOpen)) {
        return false;
    }
    return service.processBit == 0 ||
           mBus->waitFor(
               "process_ready", [&](const cJSON* p) { return jsonInteger(p, "index") == service.processBit; },
               readyWithin, before);
}

// The pointer leads into the list, so it must not be kept across a start(), which may move the
// entries.
SystemHarness::Running* SystemHarness::find(const std::string& name) {
    for (auto& p : mPrograms) {
        if (p.service.name == name) {
            return &p;
        }
    }
    return nullptr;
}

ChildProcess& SystemHarness::program(const std::string& name) {
    Running* p = find(name);
    if (p == nullptr) {
        throw std::runtime_error("no program " + name);
    }
    // The reference holds until the program is restarted, which replaces its process object.
    return *p->process;
}

bool SystemHarness::running(const std::string& name) {
    Running* p = find(name);
    return p != nullptr && p->process->running();
}

bool SystemHarness::kill(const std::string& name) {
    Running* p = find(name);
    if (p == nullptr) {
        return false;
    }
    // The entry stays in the list, so restart() can find its command line.
    p->process->signal(SIGKILL);
    return p->process->waitForExit(10s);
}

bool SystemHarness::pause(const std::string& name) {
    Running* p = find(name);
    if (p == nullptr || !p->process->running()) {
        return false;
    }
    p->process->signal(SIGSTOP);
    return true;
}

bool SystemHarness::resume(const std::string& name) {
    Running* p = find(name);
    if (p == nullptr) {
        return false;
    }
    p->process->signal(SIGCONT);
    return p->process->running();
}

bool SystemHarness::restart(const std::string& name, std::chrono::milliseconds readyWithin) {
    Running* p = find(name);
    if (p == nullptr || p->process->running()) {
        return false;
    }
    const size_t before = mBus->count("process_ready");
    // The raised instance number gives a new output folder, such as "name.1" after "name.0".
    p->process = launch(p->service, ++p->instance);
    if (!p->process->start("", p->service.inputOpen)) {
        return false;
    }
    const int bit = p->service.processBit;
    return bit == 0 ||
           mBus->waitFor(
               "process_ready", [&](const cJSON* ready) { return jsonInteger(ready, "index") == bit; },
               readyWithin, before);
}

bool SystemHarness::restartEverything(const std::set<std::string>& keep, std::chrono::milliseconds readyWithin,
                                      const std::function<void()>& whileDown) {
    // Copied out before the old log is destroyed, then handed to the new one, so that counts and
    // `skip` positions carry on.
    std::vector<BusLog::Entry> earlier = mBus ? mBus->all() : std::vector<BusLog::Entry>();
    mBus.reset();
    for (auto it = mPrograms.rbegin(); it != mPrograms.rend(); ++it) {
        if (keep.count(it->service.name) == 0 && it->process->running()) {
            it->process->signal(SIGKILL);
            if (!it->process->waitForExit(10s)) {
                return false;
            }
        }
    }
    if (whileDown) {
        whileDown();
    }
    for (Running& p : mPrograms) {
        if (keep.count(p.service.name) > 0) {
            continue;
        }
        // There is no log until the broker is back. The new one includes the earlier entries, so
        // this count passes over the ready messages of the killed instances.
        const size_t before = mBus ? mBus->count("process_ready") : 0;
        p.process = launch(p.service, ++p.instance);
        if (!p.process->start("", p.service.inputOpen)) {
            return false;
        }
        if (p.service.name == "KelvaneServer") {
            if (!waitUntil([&] { return RawBusClient(busPath()).connected(); }, 10s)) {
                return false;
            }
            mBus = std::make_unique<BusLog>(busPath(), mBusChannels, std::move(earlier));
            if (!mBus->subscribed()) {
                return false;
            }
        } else if (p.service.name == "monitor") {
            if (!p.process->waitForOutput("answering", 10s, true)) {
                return false;
            }
        } else if (p.service.processBit != 0 && mBus) {
            const int bit = p.service.processBit;
            if (!mBus->waitFor(
                    "process_ready", [&](const cJSON* ready) { return jsonInteger(ready, "index") == bit; },
                    readyWithin, before)) {
                return false;
            }
        }
    }
    // The log is made again only when the broker is restarted, so `keep` must not name
    // "KelvaneServer" if this is to succeed.
    return mBus != nullptr;
}

std::vector<StopResult> SystemHarness::stopAll() {
    std::vector<StopResult> results;
    for (auto it = mPrograms.rbegin(); it != mPrograms.rend(); ++it) {
        if (it->service.name == "KelvaneServer") {
            mBus.reset();  // the log is a bus client too: it leaves before the broker
        }
        StopResult r;
        r.name = it->service.name;
        r.downLine = it->service.downLine;
        // A program that ended earlier is reported with its own status and no time taken. This
        // also makes a second call harmless, as when the destructor follows a test that has
        // already stopped everything.
        if (!it->process->running()) {
            r.exited = true;
            r.status = it->process->exitStatus();
            r.output = it->process->stdoutText();
            results.push_back(r);
            continue;
        }
        const auto began = std::chrono::steady_clock::now();
        // A paused program does not act on SIGTERM until it is resumed, so it would use up its
        // bound here.
        it->process->signal(SIGTERM);
        r.exited = it->process->waitForExit(it->service.stopBound);
        r.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        r.status = it->process->exitStatus();
        r.output = it->process->stdoutText();
        results.push_back(r);
    }
    return results;
}

std::string SystemHarness::outputs() {
    std::ostringstream text;
    for (auto& p : mPrograms) {
        // The first 2000 bytes of each stream, not the last, as this is about failures to come up.
        text << "== " << p.service.name << (p.process->running() ? " (running)" : " (ended)") << "\n"
             << p.process->stdoutText().substr(0, 2000) << p.process->stderrText().substr(0, 2000) << "\n";
    }
    return text.str();
}

}  // namespace Kelvane::test
