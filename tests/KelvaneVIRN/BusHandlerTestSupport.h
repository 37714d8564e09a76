#pragma once
// A bus handler under test: recorders for the upload client, the heartbeat manager and the bus,
// a sampler on a state file in a fresh directory, a pinned clock, and the program-wide flags at
// their start values (connected, so uploads are tried).

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BusHandlerContext.h"
#include "Sampler.h"
#include "TempDir.h"
#include "VirnGlobals.h"
#include "VirnRecorders.h"

namespace KelvaneVIRN::test {

inline void resetHandlerGlobals() {
    gPoweringDownNow = false;
    gIsConnectedToInternet = false;
    gIsWeldInProgress = false;
    gBatteryVoltage = 0.0;
    gFirmwareUpdateInProgress = false;
    gFirmwareJustCompleted = false;
    {
        std::lock_guard<std::mutex> lock(gEndTimeOfLastWeldMutex);
        gEndTimeOfLastWeld = Kelvane::DateTime();
    }
    std::lock_guard<std::mutex> lock(gCapabilitiesMutex);
    gCapabilities = CapabilitiesStruct();
}

// A moment in 2025 (milliseconds since the epoch).
inline Kelvane::DateTime at(int64_t ms) {
    return Kelvane::DateTime(Kelvane::Timespec64(ms / 1000, static_cast<int32_t>(ms % 1000) * 1000000),
                             false);
}

struct Publication {
    std::string channel;
    std::string json;  // the payload, compact
    // The payload's member `key` as JSON text; "" when absent.
    std::string member(const char* key) const {
        cJSON* tree = cJSON_Parse(json.c_str());
        char* text = cJSON_PrintUnformatted(cJSON_GetObjectItemCaseSensitive(tree, key));
        std::string out = text != nullptr ? text : "";
        cJSON_free(text);
        cJSON_Delete(tree);
        return out;
    }
};

class BusHandlerTest : public ::testing::Test {
  public:
    void SetUp() override {
        resetHandlerGlobals();
        gIsConnectedToInternet = true;
    }
    void TearDown() override { resetHandlerGlobals(); }

    BusHandlerContext contextFor(Sampler& s) {
        return BusHandlerContext{[this](const std::string& channel, Kelvane::KelvaneDataTypeBase& payload) {
                                     cJSON* tree = nullptr;
                                     payload.Package(&tree);
                                     char* text = cJSON_PrintUnformatted(tree);
                                     published.push_back({channel, text});
                                     cJSON_free(text);
                                     cJSON_Delete(tree);
                                     return publishResult;
                                 },
                                 uploader, keepalive, s, [this] { return clock; }};
    }

    // The one publication so far; fails the test when there is not exactly one.
    Publication only() {
        EXPECT_EQ(published.size(), 1u);
        return published.empty() ? Publication{} : published.back();
    }

    Kelvane::test::TempDir dir;
    RecordingUploader uploader;
    RecordingKeepAlive keepalive;
    Sampler sampler{&uploader, &keepalive, dir.file("virn_accumulator.nv")};
    Kelvane::DateTime clock = at(1750000000000);
    std::vector<Publication> published;
    int publishResult = 0;
    BusHandlerContext context = contextFor(sampler);
};

}  // namespace KelvaneVIRN::test
