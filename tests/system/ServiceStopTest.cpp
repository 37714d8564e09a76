// Every service of the module started as the system monitor starts them, each with its peer,
// then stopped with SIGTERM in reverse order: each says its last line, ends with 0 within its
// bound, and leaves no socket file and no half-written file behind.

#include <cjson/cJSON.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "ModuleSystem.h"
#include "RawBusClient.h"

namespace Kelvane::test {
namespace {

using namespace std::chrono_literals;

// Every path under `dir` (files, sockets, directories), depth first, bounded in count.
void walk(const std::string& dir, const std::function<void(const std::string&, const struct stat&)>& visit,
          int& budget) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        return;
    }
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || --budget < 0) {
            continue;
        }
        const std::string path = dir + "/" + name;
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0) {
            continue;
        }
        visit(path, info);
        if (S_ISDIR(info.st_mode)) {
            walk(path, visit, budget);
        }
    }
    ::closedir(d);
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class ServiceStopTest : public ModuleSystem {};

TEST_F(ServiceStopTest, EveryServiceComesUpWithItsPeerAndStopsInReverseOrder) {
    startBus(true, {"sink_status", "hal_status"});
    startRepository();
    startHal();
    startVirn();
    startGateways();
    startBridge();

    // Each service reached its peer.
    EXPECT_TRUE(waitUntil([&] { return !carrier->received().empty(); }, bound(5s)));
    EXPECT_TRUE(system.bus().waitFor(
        "hal_status", [](const cJSON*) { return true; }, bound(10s)));
    EXPECT_TRUE(cloud.waitForRequests("/json/direct", 1, bound(20s))) << system.outputs();
    EXPECT_TRUE(system.bus().waitFor(
        "sink_status", [](const cJSON* p) { return cJSON_IsTrue(cJSON_GetObjectItem(p, "connected")); }, bound(20s)));
    RtaModulePeer rta;
    EXPECT_TRUE(rta.connect(rtaPort, bound(5s)));
    EXPECT_TRUE(RawBusClient(socket()).publish("adam_process_settings", R"({"IsProcessEnabled":true})"));
    EXPECT_TRUE(waitUntil([&] { return !modbus.requests().empty(); }, bound(5s)));
    auto pc = connectPc();
    ASSERT_NE(pc, nullptr) << system.outputs();
    // The bridge checks in every second.
    EXPECT_TRUE(system.bus().waitFor(
        "system_health", [](const cJSON* p) { return (jsonInteger(p, "code") & kQuorvantineBit) != 0; }, bound(5s)));

    const std::vector<StopResult> stopped = system.stopAll();
    std::vector<std::string> order;
    for (const StopResult& r : stopped) {
        SCOPED_TRACE(r.name);
        order.push_back(r.name);
        EXPECT_TRUE(r.exited) << "still running after " << r.took.count() << " ms";
        EXPECT_EQ(r.status, 0) << r.output;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"KelvaneQuorvantine", "AdamGateway", "EipGateway", "KelvaneVIRN",
                                               "KelvaneHAL", "KelvaneDataRepository", "monitor", "KelvaneServer"}));
    for (const StopResult& r : stopped) {
        EXPECT_TRUE(endsWith(r.output, r.downLine)) << r.name << " ended with:\n" << r.output;
    }

    // What the programs leave: no socket of theirs (the SPI socket is the simulated carrier's), no
    // temporary file of a replacement cut short, and every settings file whole.
    int budget = 2000;
    std::vector<std::string> left;
    walk(
        system.root(),
        [&](const std::string& path, const struct stat& info) {
            const std::string relative = path.substr(system.root().size());
            if (relative.rfind("/Kelvane/log/", 0) == 0) {
                return;
            }
            if (S_ISSOCK(info.st_mode) && relative != "/spi.sock") {
                left.push_back("socket " + relative);
            }
            if (relative.find(".tmp") != std::string::npos) {
                left.push_back("temporary " + relative);
            }
            if (S_ISREG(info.st_mode) && (endsWith(path, ".json") || endsWith(path, ".config"))) {
                std::shared_ptr<cJSON> parsed(cJSON_Parse(readFile(path).c_str()), cJSON_Delete);
                if (!parsed) {
                    left.push_back("unreadable " + relative);
                }
            }
        },
        budget);
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
    EXPECT_NE(::access(system.busPath().c_str(), F_OK), 0);
}

}  // namespace
}  // namespace Kelvane::test
