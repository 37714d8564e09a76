// PC mode: the weld library travels as a file. The bridge asks KelvaneModule for it with the
// device path it reads back; the module writes it under the system's root, where the bridge finds
// it, and the PC gets the simulated machine's programs. A peer that names another path has
// nothing written.

#include <cjson/cJSON.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ModuleSystem.h"
#include "PcView.h"
#include "RawBusClient.h"

namespace Kelvane::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLibraryFile = "/Kelvane/TarrowindWeldLib.json";
constexpr uint8_t kWeldLibrarySummary = 0x0B;
constexpr uint8_t kWeldLibraryEntry = 0x0C;
constexpr uint8_t kWeldLibraryButton = 45;
constexpr size_t kWeldLibrarySummarySize = 12;
// The simulated machine holds ten weld programs.
constexpr size_t kMachinePrograms = 10;

// The size and change time of a file, nothing when there is none.
std::optional<std::pair<off_t, struct timespec>> fileStamp(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return std::make_pair(info.st_size, info.st_mtim);
}

bool sameStamp(const std::optional<std::pair<off_t, struct timespec>>& a,
               const std::optional<std::pair<off_t, struct timespec>>& b) {
    if (!a || !b) return a.has_value() == b.has_value();
    return a->first == b->first && a->second.tv_sec == b->second.tv_sec && a->second.tv_nsec == b->second.tv_nsec;
}

bool exists(const std::string& path) { return fileStamp(path).has_value(); }

// The entry counts of the weld library summaries the PC got, in order.
std::vector<int> summaries(const QuorvantinePeer::PcPeer& pc) {
    std::vector<int> counts;
    for (const auto& received : pc.frames()) {
        if (received.frame.type == kWeldLibrarySummary && received.frame.body.size() == kWeldLibrarySummarySize) {
            counts.push_back(readU16(received.frame.body.data() + 10));
        }
    }
    return counts;
}

// The weld library entries the PC got, each as its index and group symbol, in order.
std::vector<std::pair<int, int>> entries(const QuorvantinePeer::PcPeer& pc) {
    std::vector<std::pair<int, int>> got;
    for (const auto& received : pc.frames()) {
        if (received.frame.type == kWeldLibraryEntry && received.frame.body.size() >= 4) {
            got.emplace_back(readU16(received.frame.body.data()), readU16(received.frame.body.data() + 2));
        }
    }
    return got;
}

// The group symbols of the library file's entries, in order.
std::vector<int> fileGroupSymbols(const std::string& path) {
    std::vector<int> symbols;
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> file(cJSON_Parse(readFile(path).c_str()), &cJSON_Delete);
    const cJSON* entry = nullptr;
    cJSON_ArrayForEach(entry, cJSON_GetObjectItemCaseSensitive(file.get(), "weldLibrary")) {
        const char* symbol = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(entry, "GroupSymbolID"));
        symbols.push_back(symbol != nullptr ? std::atoi(symbol) : -1);
    }
    return symbols;
}

bool reportReady(const cJSON* payload) {
    return cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(payload, "IsJsonReportReady"));
}

class PcWeldLibraryTest : public ModuleSystem {
protected:
    // Every program's log under the root, one after the other.
    std::string logs() {
        std::string text;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(system.file("/Kelvane/log"), error)) {
            if (entry.is_regular_file()) text += readFile(entry.path().string());
        }
        return text;
    }
};

TEST_F(PcWeldLibraryTest, ThePcGetsTheMachinesLibraryWrittenUnderTheRootAndOtherPathsAreRefused) {
    // The device's own file, where a module that ignored the root would write.
    const auto deviceFileBefore = fileStamp(kLibraryFile);
    startBus(true, {"weld_process_library_request", "weld_process_library_report"});
    startHal();
    startBridge();
    auto pc = connectPc();
    ASSERT_NE(pc, nullptr) << system.outputs();
    ASSERT_TRUE(pc->sendNew(kGeneralConfiguration, longConfiguration(rtaPort)));
    // No weld while the library travels.
    startMachine(600, 600);
    startModule();

    // The bridge asks with the device path once the machine's identity has come.
    ASSERT_TRUE(system.bus().waitFor(
        "weld_process_library_request",
        [](const cJSON* p) {
            const char* path = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(p, "JsonFilePath"));
            return path != nullptr && std::string(path) == kLibraryFile;
        },
        bound(30s)))
        << system.outputs();
    ASSERT_TRUE(system.bus().waitFor("weld_process_library_report", reportReady, bound(20s))) << system.outputs();
    EXPECT_TRUE(exists(system.file(kLibraryFile)));

    // The PC asks for the library; the bridge sends what it read of the file. A press that came
    // before the bridge had read the file gets the library it had then, so the PC asks again.
    bool whole = false;
    for (int press = 0; press < 10 && !whole; ++press) {
        const size_t before = summaries(*pc).size();
        ASSERT_TRUE(pc->sendNew(kButtonReport, QuorvantinePeer::oneByteBody(kWeldLibraryButton)));
        ASSERT_TRUE(waitUntil([&] { return summaries(*pc).size() > before; }, bound(10s))) << system.outputs();
        whole = summaries(*pc).back() == static_cast<int>(kMachinePrograms);
        if (!whole) std::this_thread::sleep_for(500ms);
    }
    ChildProcess& bridge = system.program("KelvaneQuorvantine");
    ASSERT_TRUE(whole) << "summaries of " << ::testing::PrintToString(summaries(*pc)) << "\n" << bridge.stdoutText();
    // Entry by entry, what the module wrote of the machine's programs.
    ASSERT_TRUE(waitUntil([&] { return entries(*pc).size() >= kMachinePrograms; }, bound(10s)))
        << entries(*pc).size();
    const std::vector<int> symbols = fileGroupSymbols(system.file(kLibraryFile));
    ASSERT_EQ(symbols.size(), static_cast<size_t>(kMachinePrograms));
    const auto got = entries(*pc);
    for (size_t i = 0; i < symbols.size(); ++i) {
        EXPECT_EQ(got[got.size() - kMachinePrograms + i], std::make_pair(static_cast<int>(i), symbols[i]));
    }
    EXPECT_EQ(logs().find("Unable to load Weld Library."), std::string::npos) << logs();

    // A peer naming a path outside the data folder: refused with a line in the module's log,
    // nothing written there.
    RawBusClient peer(socket());
    ASSERT_TRUE(peer.connected());
    const std::string elsewhere = system.file("/Elsewhere.json");
    // Every request of the bridge answered first, so the next report is the peer's.
    ASSERT_TRUE(waitUntil(
        [&] {
            return system.bus().count("weld_process_library_report") >=
                   system.bus().count("weld_process_library_request");
        },
        bound(10s)));
    const size_t reports = system.bus().count("weld_process_library_report");
    ASSERT_TRUE(peer.publish("weld_process_library_request",
                             R"({"JsonFilePath":")" + elsewhere + R"(","LibraryJsonKey":"weldLibrary"})"));
    ASSERT_TRUE(system.bus().waitFor(
        "weld_process_library_report", [](const cJSON*) { return true; }, bound(10s), reports));
    EXPECT_FALSE(reportReady(system.bus().entries("weld_process_library_report")[reports].payload.get()));
    EXPECT_FALSE(exists(elsewhere));
    EXPECT_TRUE(waitUntil([&] { return logs().find("Weld library not written: \"" + elsewhere) != std::string::npos; },
                          bound(10s)))
        << logs();
    EXPECT_TRUE(sameStamp(fileStamp(kLibraryFile), deviceFileBefore)) << "the device's own file was written";
}

}  // namespace
}  // namespace Kelvane::test
