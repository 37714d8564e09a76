/*
 * Checks how a device configuration state is written to and read from a cJSON object whose members
 * are strings, and what assignment carries over. Each test constructs its own states, so a field
 * that keeps its value after a bad read shows the constructor's default.
 */
#include <gtest/gtest.h>

#include "Common/Json/JsonTree.h"
#include "KelvaneQuorvantine/State/DeviceConfigurationState.h"

namespace {

std::string text(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    // An absent member and one of another type give the same marker: cJSON_IsString is false for a
    // null item, so valuestring is read only from a string.
    return cJSON_IsString(item) ? item->valuestring : "<missing>";
}

TEST(DeviceConfigurationState, WritesSeventyFiveStringMembersInOrder) {
    DeviceConfigurationState state;
    // Set to true so that its absence from the object below cannot come from a false value being
    // left out.
    state.downloadToSTMRequired = true;
    JsonTree object(cJSON_CreateObject());
    ASSERT_TRUE(state.WriteToJSON(object.get()));
    EXPECT_EQ(cJSON_GetArraySize(object.get()), 75);
    // cJSON links members in the order they were added, so child is the first one written.
    EXPECT_STREQ(object->child->string, "weldStartCurrentThresholdAmps");
    EXPECT_EQ(text(object.get(), "weldStartCurrentThresholdAmps"), "50.000000");
    EXPECT_EQ(text(object.get(), "deviceName"), "unnamed");
    EXPECT_EQ(text(object.get(), "adamInterfacePort"), "502");
    EXPECT_EQ(text(object.get(), "tarrowindLanguageSelection"), "2");
    EXPECT_EQ(text(object.get(), "downloadToSTMRequired"), "<missing>");
    EXPECT_FALSE(state.WriteToJSON(nullptr));
}

// A bad member never crashes nor half-sets a field: the field keeps its value.
TEST(DeviceConfigurationState, ReadsOnlyWholeValidMembers) {
    JsonTree object(cJSON_Parse(R"({
        "tarrowindMetricSelection": "300",
        "gasType": "abc",
        "operationalMode": 4,
        "rtaInterfacePort": "70000",
        "weldStartCurrentThresholdAmps": "nan",
        "deviceName": "Cell 7",
        "sendTimeSeries": "0"
    })"));
    ASSERT_TRUE(object);
    DeviceConfigurationState state;
    ASSERT_TRUE(state.ReadFromJSON(object.get()));
    EXPECT_EQ(state.tarrowindMetricSelection, 44);  // cut to 8 bits
    EXPECT_EQ(state.gasType, 0);
    EXPECT_EQ(state.operationalMode, 3) << "a JSON number is not a member of this file";
    // The port keeps its low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(state.rtaInterfacePort, 4464);
    EXPECT_EQ(state.weldStartCurrentThresholdAmps, 50.0f);
    EXPECT_EQ(state.deviceName, "Cell 7");
    EXPECT_EQ(state.sendTimeSeries, 0);
    EXPECT_FALSE(state.ReadFromJSON(nullptr));
}

TEST(DeviceConfigurationState, AssignmentLeavesTheDownloadFlag) {
    DeviceConfigurationState source;
    source.downloadToSTMRequired = true;
    source.deviceName = "X";
    source.shift3EndMinute = 59;
    DeviceConfigurationState target;
    target = source;
    EXPECT_FALSE(target.downloadToSTMRequired);
    EXPECT_EQ(target.deviceName, "X");
    EXPECT_EQ(target.shift3EndMinute, 59);
    target.downloadToSTMRequired = true;
    // A second name for the same object makes the next assignment a self-assignment, which must
    // leave the flag just set alone.
    const DeviceConfigurationState& itself = target;
    target = itself;
    EXPECT_TRUE(target.downloadToSTMRequired);
}

}  // namespace
