/*
 * Provides the base fixture for tests that watch the real module program talk to a simulated
 * machine. SetUp brings up the broker, then the recorder, then the hardware answer; a derived test
 * adds the product mode answer, the machine and the module as it needs them. They all go through
 * one start method, which files each child under a name and remembers the starting order for
 * TearDown to walk backwards. The bus path and the UDP port are the shared state that lets the
 * separate processes find each other.
 */
#pragma once
// KelvaneModule as a program on the simulated machine network: the broker, the system monitor's
// answers (kelvane-bus reply) and the simulated machine (on 127.0.0.2, the module on 127.0.0.1)
// run as child processes; a recorder watches the bus.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BusRecorder.h"
#include "ChildProcess.h"
#include "JsonPath.h"
#include "KelvaneLib/SystemPaths.h"
#include "LoopbackPorts.h"
#include "RawBusClient.h"
#include "TempDir.h"

namespace Kelvane::test {

using namespace std::chrono_literals;

// The result points into the payload, so it must not be used after the payload has been released.
inline const cJSON* member(const BusRecorder::Json& payload, std::initializer_list<const char*> path) {
    return jsonMember(payload.get(), path);
}

// A missing field and one that is not a number, such as "5" in quotes, both give -12345, so a
// comparison with an expected value fails instead of reading through a null pointer. A real 0
// stays distinct from a missing field.
inline double number(const BusRecorder::Json& payload, std::initializer_list<const char*> path) {
    const cJSON* item = member(payload, path);
    return cJSON_IsNumber(item) ? item->valuedouble : -12345.0;
}

inline std::string text(const BusRecorder::Json& payload, std::initializer_list<const char*> path) {
    const cJSON* item = member(payload, path);
    return cJSON_IsString(item) ? item->valuestring : "<missing>";
}

// The program, its bus and the machine it talks to; each child in an output directory of its own.
class ModuleOnSimulator : public ::testing::Test {
  protected:
    // A derived class that overrides this has to call it first, since the other methods rely on
    // the port and the broker set up here.
    void SetUp() override {
        ASSERT_EQ(Kelvane::makeDirectories(root.file("/Kelvane")), 0);
        ASSERT_EQ(Kelvane::makeDirectories(root.file("/var")), 0);
        port = freeUdpPortOn127002();
        start("broker", {"KelvaneServer/KelvaneServer", "-f", "-s", busPath});
        ASSERT_TRUE(waitUntil([&] { return RawBusClient(busPath).connected(); }, 5s));
        // The channel list comes from a virtual method, which works here because SetUp runs after
        // construction; called from this class's constructor, it would not reach the derived
        // override.
        bus = std::make_unique<BusRecorder>(busPath, recordedChannels());
        ASSERT_TRUE(bus->connected());
        reply("hal_info", R"({"serialNumber":"SN-77","machineType":"T","hardwareRevisionNumber":1,)"
                          R"("firmwareImageType":1,"revisionNumber":1})");
    }

    // Going backwards stops the module and the machine before the broker, which was started first.
    // Each child gets up to 5 s to end before the next is signalled.
    void TearDown() override {
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            children[*it]->signal(SIGTERM);
            children[*it]->waitForExit(5s);
        }
    }

    virtual std::vector<std::string> recordedChannels() const = 0;

    // The system monitor's answer: PC mode ("1") or cloud mode.
    void productMode(const char* value) {
        // The value is put between the JSON quotes as it is, so it must not contain a quote or a
        // backslash.
        reply("qv_or_virn_config", std::string(R"({"Key":"Quorvantine","Value":")") + value + "\"}");
    }

    // Starting a name again replaces its earlier child, so a reference returned for that name
    // before is no longer valid. The replacement is started before the earlier object is
    // destroyed.
    ChildProcess& start(const std::string& name, std::vector<std::string> args,
                        std::map<std::string, std::string> env = {}) {
        const std::string outputDir = root.file("/out-" + name);
        ::mkdir(outputDir.c_str(), 0755);
        auto child = std::make_unique<ChildProcess>(builtProgram(args[0]),
                                                    std::vector<std::string>(args.begin() + 1, args.end()),
                                                    outputDir, std::move(env));
        EXPECT_TRUE(child->start()) << name;
        // A reused name keeps its first place in the order, so TearDown handles it once.
        if (children.count(name) == 0) {
            order.push_back(name);
        }
        children[name] = std::move(child);
        return *children[name];
    }
    void reply(const std::string& channel, const std::string& json) {
        // The name comes from the channel, so a second answer on the same channel takes the place
        // of the first instead of both replying to one request.
        ChildProcess& tool =
            start("reply-" + channel, {"tools/kelvane-bus", "-s", busPath, "reply", "req_" + channel, channel, json});
        ASSERT_TRUE(tool.waitForOutput("answering", 10s, true));
    }

    // The machine: a power source with a wire feeder (node 3) and a display (node 4), playing
    // the weld `script` describes every `everyS` seconds, with `extra` options.
    ChildProcess& startMachine(const std::string& script, double everyS, std::vector<std::string> extra = {}) {
        // The script is written before the simulator starts, since the simulator is given only the
        // file's path. A second call overwrites the same file.
        const std::string file = root.file("/weld.txt");
        writeFile(file, script);
        std::vector<std::string> args = {"tests/peers/MachineSimulator/machine_simulator",
                                         "--bind",
                                         "127.0.0.2:" + std::to_string(port),
                                         "--nodes",
                                         "5",
                                         "--ui",
                                         "4:32",
                                         "--weld",
                                         file,
                                         "--every",
                                         std::to_string(everyS)};
        args.insert(args.end(), extra.begin(), extra.end());
        ChildProcess& machine = start("machine", std::move(args));
        EXPECT_TRUE(machine.waitForOutput("machine simulator on", 10s)) << machine.stderrText();
        return machine;
    }
    // Returns as soon as the process is started, without waiting for any output, so a test must
    // wait for a message or a line of text before it relies on the module.
    ChildProcess& startModule() {
        // The module binds to port 0, which lets the system choose a free one, while the peer port
        // is the one the machine is bound to: with port 40000 the peer part ends in :40000.
        const std::string link =
            "bind=127.0.0.1:0;peer=127.0.0.2:" + std::to_string(port) + ";mac=02:00:00:00:00:0B";
        return start("module", {"KelvaneModule/KelvaneModule", "-f", "-s", busPath},
                     {{"KELVANE_MACHINE_LINK", link}, {"KELVANE_MODULE_WAITS", "watchdog_ms=1000"}});
    }

    ScopedSystemRoot root;
    std::string busPath = root.file("/var/kelvane.unix");
    uint16_t port = 0;
    std::unique_ptr<BusRecorder> bus;
    std::map<std::string, std::unique_ptr<ChildProcess>> children;
    // Holds names, not pointers, so an entry still finds the current child after one has been
    // replaced.
    std::vector<std::string> order;
};

}  // namespace Kelvane::test
