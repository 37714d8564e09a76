// PC mode: the weld library travels as a file. The bridge asks KelvaneModule for it with the
// device path it reads back; the module writes it under the system's root, where the bridge finds
// it, and the PC gets the simulated machine's programs, asked or not. A peer that names another
// path, or a file of the system, has nothing written.

#include <cjson/cJSON.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ModuleSystem.h"
#include "PcBodies.h"
#include "PcView.h"
#include "RawBusClient.h"
#include "TempDir.h"

namespace Kelvane::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLibraryFile = "/Kelvane/TarrowindWeldLib.json";
constexpr uint8_t kWeldLibrarySummary = 0x0B;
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

// The library the PC holds once the entries of its last summary have all come, when that summary
// names every program of the machine (`programs` of them); nothing otherwise.
std::optional<QuorvantinePeer::WeldLibraryAtPc> machineLibraryAtPc(const QuorvantinePeer::PcPeer& pc,
                                                                   size_t programs = kMachinePrograms) {
    auto library = QuorvantinePeer::weldLibraryAtPc(pc.frames());
    if (!library || library->summary.entries != programs || library->entries.size() < programs) {
        return std::nullopt;
    }
    return library;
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

// A text field as the PC gets it: blank-padded to its width, cut to it.
std::string padded(const char* text, size_t width) {
    return (std::string(text != nullptr ? text : "") + std::string(width, ' ')).substr(0, width);
}

// What differs between the library file's entries and the entries the PC holds, "" when nothing.
std::string libraryFaults(const std::string& path, const QuorvantinePeer::WeldLibraryAtPc& pc) {
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> file(cJSON_Parse(readFile(path).c_str()), &cJSON_Delete);
    const cJSON* library = cJSON_GetObjectItemCaseSensitive(file.get(), "weldLibrary");
    std::string faults;
    if (static_cast<size_t>(cJSON_GetArraySize(library)) != pc.entries.size()) {
        faults += " the file has " + std::to_string(cJSON_GetArraySize(library)) + " entries;";
    }
    for (size_t i = 0; i < pc.entries.size() && i < static_cast<size_t>(cJSON_GetArraySize(library)); ++i) {
        const cJSON* entry = cJSON_GetArrayItem(library, static_cast<int>(i));
        const auto word = [&](const char* key) {
            const char* value = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(entry, key));
            return value != nullptr ? std::atoi(value) : -1;
        };
        const auto text = [&](const char* key, size_t width) {
            return padded(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(entry, key)), width);
        };
        const QuorvantinePeer::WeldLibraryEntryBody& got = pc.entries[i];
        const std::pair<const char*, bool> checks[] = {
            {"index", got.index == i},
            {"GroupSymbolID", got.groupSymbolId == word("GroupSymbolID")},
            {"GroupSubtypeID", got.groupSubtypeId == word("GroupSubtypeID")},
            {"WireType", got.wireType == word("WireType")},
            {"WireSizeEnglish", got.wireSizeEnglish == word("WireSizeEnglish")},
            {"WireSizeFactorEnglish", got.wireSizeFactorEnglish == word("WireSizeFactorEnglish")},
            {"WireSizeMetric", got.wireSizeMetric == word("WireSizeMetric")},
            {"WireSizeCalculated", got.wireSizeCalculated == word("WireSizeCalculated")},
            {"GasType", got.gasType == word("GasType")},
            {"MinAmpRating", got.minAmpRating == word("MinAmpRating")},
            {"PackageFlags", got.packageFlags == word("PackageFlags")},
            {"HideFlag", got.hideFlag == word("HideFlag")},
            {"WireText", got.wireText == text("WireText", 20)},
            {"GasText", got.gasText == text("GasText", 20)},
            {"PartText", got.partText == text("PartText", 8)},
        };
        for (const auto& [name, same] : checks) {
            if (!same) faults += " entry " + std::to_string(i) + " " + name + ";";
        }
    }
    return faults;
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

    // The PC asks for the library, once: it ends holding what the module wrote of the machine's
    // programs, whether the bridge had read the file by the press or read it after.
    ASSERT_TRUE(pc->sendNew(kButtonReport, QuorvantinePeer::oneByteBody(kWeldLibraryButton)));
    std::optional<QuorvantinePeer::WeldLibraryAtPc> library;
    ASSERT_TRUE(waitUntil([&] { return (library = machineLibraryAtPc(*pc)).has_value(); }, bound(10s)))
        << "summaries of " << ::testing::PrintToString(summaries(*pc)) << "\n"
        << system.program("KelvaneQuorvantine").stdoutText();
    // Entry by entry, what the module wrote of the machine's programs.
    const std::vector<int> symbols = fileGroupSymbols(system.file(kLibraryFile));
    ASSERT_EQ(symbols.size(), static_cast<size_t>(kMachinePrograms));
    for (size_t i = 0; i < symbols.size(); ++i) {
        EXPECT_EQ(std::make_pair(static_cast<int>(library->entries[i].index),
                                 static_cast<int>(library->entries[i].groupSymbolId)),
                  std::make_pair(static_cast<int>(i), symbols[i]));
    }
    EXPECT_EQ(logs().find("Unable to load Weld Library."), std::string::npos) << logs();

    // A peer naming a path outside the data folder, or a file of the system in it: refused with a
    // line in the module's log, nothing written there.
    RawBusClient peer(socket());
    ASSERT_TRUE(peer.connected());
    const std::string elsewhere = system.file("/Elsewhere.json");
    const std::string credentials = "/Kelvane/virn.json";
    ASSERT_TRUE(writeFile(system.file(credentials), "kept"));
    for (const std::string& requested : {elsewhere, credentials}) {
        SCOPED_TRACE(requested);
        // A report names no path, and the bridge may ask for the device's file again at any
        // moment (one such report came between the peer's request and its answer): the peer's
        // answer is a refusal among the reports that follow its request, not the next report.
        const size_t reports = system.bus().count("weld_process_library_report");
        ASSERT_TRUE(peer.publish("weld_process_library_request", R"({"JsonFilePath":")" + requested +
                                                                     R"(","LibraryJsonKey":"weldLibrary"})"));
        EXPECT_TRUE(system.bus().waitFor(
            "weld_process_library_report", [](const cJSON* p) { return !reportReady(p); }, bound(10s), reports))
            << "no refusal reported";
        EXPECT_TRUE(waitUntil(
            [&] {
                return logs().find("Weld library not written: \"" + requested + "\"") != std::string::npos;
            },
            bound(10s)))
            << logs();
    }
    EXPECT_FALSE(exists(elsewhere));
    EXPECT_EQ(readFile(system.file(credentials)), "kept");
    EXPECT_TRUE(sameStamp(fileStamp(kLibraryFile), deviceFileBefore)) << "the device's own file was written";
}

// The PC connected before the machine's programs are there: the machine starts with none, so the
// library the module writes first, and the PC gets, is empty. Once the PC holds that, the machine
// gets its programs; the PC, asking nothing, ends with them: its last summary names every one, and
// their entries follow with the values the module wrote.
TEST_F(PcWeldLibraryTest, APcConnectedBeforeTheMachinesProgramsEndsWithTheMachinesWholeLibrary) {
    constexpr size_t kPrograms = 7;
    startBus(true, {"weld_process_library_report"});
    startHal();
    startBridge();
    auto pc = connectPc();
    ASSERT_NE(pc, nullptr) << system.outputs();
    // No weld while the library travels.
    startMachine(600, 600);
    ASSERT_TRUE(typeToMachine("programs 0", "power source status changed")) << system.outputs();
    startModule();

    ASSERT_TRUE(system.bus().waitFor("weld_process_library_report", reportReady, bound(20s)))
        << system.outputs();
    EXPECT_EQ(fileGroupSymbols(system.file(kLibraryFile)).size(), 0u)
        << "the first library, without programs";
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto library = QuorvantinePeer::weldLibraryAtPc(pc->frames());
            return library && library->summary.entries == 0;
        },
        bound(10s)))
        << "summaries of " << ::testing::PrintToString(summaries(*pc));

    ASSERT_TRUE(typeToMachine("programs " + std::to_string(kPrograms), "power source status changed"))
        << system.outputs();
    std::optional<QuorvantinePeer::WeldLibraryAtPc> library;
    ASSERT_TRUE(
        waitUntil([&] { return (library = machineLibraryAtPc(*pc, kPrograms)).has_value(); }, bound(30s)))
        << "summaries of " << ::testing::PrintToString(summaries(*pc)) << ", "
        << system.bus().count("weld_process_library_report") << " library reports\n"
        << system.program("KelvaneModule").stdoutText() << "\n"
        << system.program("KelvaneQuorvantine").stdoutText();
    EXPECT_EQ(library->entries.size(), kPrograms) << "entries after the last summary";
    EXPECT_EQ(libraryFaults(system.file(kLibraryFile), *library), "");
}

}  // namespace
}  // namespace Kelvane::test
