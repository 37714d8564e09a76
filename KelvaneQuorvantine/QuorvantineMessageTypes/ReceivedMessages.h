#pragma once
// The two PC messages the bridge decodes with a class of its own: the general configuration
// (0x00, short form) and the clock setting (0x83). A body that does not fit leaves the object
// as it was and gives -22.

#include <cstdint>

#include "KelvaneQuorvantine/QuorvantineMessageTypes/MessageTypeCodes.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/QuorvantineMessage.h"

namespace Quorvantine {

enum CurrentSensorType : uint8_t {
    Sensor_637_5Amp = 0,
    Sensor_1K_Amp = 1,
    Sensor_150_Amp = 2,
    Sensor_100_Amp = 3
};

class QuorvantineMessage_GeneralConfiguration : public QuorvantineMessage {
  public:
    static constexpr uint16_t kBodySize = 9;

    CurrentSensorType current_sensor = Sensor_100_Amp;
    uint8_t weldEndRequirementMSecs = 0;
    uint16_t weldStartCurrentThreshold = 0;
    uint8_t gasType = 0;
    uint8_t preStartData = 0;
    uint8_t postEndData = 0;
    uint8_t sampleRate = 0;
    uint8_t generalSettings = 0;

    // [0] sensor, [1] weld end ms, [2..3] start threshold, [4] gas, [5] pre-start, [6] post-end,
    // [7] sample rate, [8] general settings.
    int SerializeTo_RawMessageBuffer(quorvantine_msg* out) override;
    // Exactly 9 bytes, else -22.
    int DeserializeFrom_RawMessageBuffer(const quorvantine_msg& in) override;
    uint8_t GetMessageType() override { return MessageType::GeneralConfiguration; }
};

class QuorvantineMessage_SetTime : public QuorvantineMessage {
  public:
    static constexpr uint16_t kBodySize = kTimeStampSize;

    // The object's time as a local-time stamp.
    int SerializeTo_RawMessageBuffer(quorvantine_msg* out) override;
    // At least 6 bytes, else -22; the first 6 become the object's time (local time).
    int DeserializeFrom_RawMessageBuffer(const quorvantine_msg& in) override;
    uint8_t GetMessageType() override { return MessageType::SetTime; }
};

}  // namespace Quorvantine
