#pragma once
// The advanced feature reports to the PC: per feature set (0x25, 6-byte entries) and per weld
// (0x26, 8-byte entries), each a part id, a weld id and the entries in the order added.

#include <cstdint>
#include <vector>

#include "KelvaneQuorvantine/QuorvantineMessageTypes/MessageTypeCodes.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/QuorvantineMessage.h"

namespace Quorvantine {

enum QuorvantineAFC_ID : uint8_t { NONE = 0, HEAT_INPUT = 98, MOTOR_CURRENT = 101 };

// [0] feature id, [1] flags (bit 0 limits applied, 1 warning, 2 over error, 3 under error),
// [2..5] value.
class QuorvantineAdvancedFeatureSet_Entry {
  public:
    static constexpr int kSize = 6;

    QuorvantineAFC_ID feature_id;
    bool limits_applied = false;
    bool warning_result = false;
    bool over_error_result = false;
    bool under_error_result = false;
    float value;

    QuorvantineAdvancedFeatureSet_Entry(QuorvantineAFC_ID id, float inValue)
        : feature_id(id), value(inValue) {}
    virtual ~QuorvantineAdvancedFeatureSet_Entry() = default;

    // The bytes written, or -22 when out is null or room is below kSize.
    virtual int SerializeTo_buffer(uint8_t* out, int room);
};

// [0] feature id, [1] flags as above, [2..5] global average, [6] lower and [7] upper fault
// percentage.
class QuorvantineAdvancedFeatureSetReport_Entry {
  public:
    static constexpr int kSize = 8;

    QuorvantineAFC_ID feature_id;
    bool limits_applied = false;
    bool warning_result = false;
    bool over_error_result = false;
    bool under_error_result = false;
    float global_average;
    uint8_t lower_fault_percentage = 0;
    uint8_t upper_fault_percentage = 0;

    QuorvantineAdvancedFeatureSetReport_Entry(QuorvantineAFC_ID id, float globalAverage)
        : feature_id(id), global_average(globalAverage) {}
    virtual ~QuorvantineAdvancedFeatureSetReport_Entry() = default;

    // The bytes written, or -22 when out is null or room is below kSize.
    virtual int SerializeTo_buffer(uint8_t* out, int room);
};

class QuorvantineMessage_AdvancedFeatureSetReport : public QuorvantineMessage {
  public:
    uint16_t partID;
    uint16_t weldID;
    std::vector<QuorvantineAdvancedFeatureSet_Entry> entries;

    QuorvantineMessage_AdvancedFeatureSetReport(uint16_t partid, uint16_t weldid)
        : partID(partid), weldID(weldid) {}
    void AddFeatureEntry(QuorvantineAFC_ID id, float value) { entries.emplace_back(id, value); }

    // 4 + 6 x entries bytes; entry k at 4 + 6k.
    int SerializeTo_RawMessageBuffer(quorvantine_msg* out) override;
    int DeserializeFrom_RawMessageBuffer(const quorvantine_msg& in) override { return acceptAnyBody(in); }
    uint8_t GetMessageType() override { return MessageType::AdvancedFeatureSetReport; }
};

class QuorvantineMessage_AdvancedFeatureWeldReport : public QuorvantineMessage {
  public:
    uint16_t partID;
    uint16_t weldID;
    std::vector<QuorvantineAdvancedFeatureSetReport_Entry> entries;

    QuorvantineMessage_AdvancedFeatureWeldReport(uint16_t partid, uint16_t weldid)
        : partID(partid), weldID(weldid) {}
    void AddFeatureEntry(QuorvantineAFC_ID id, float globalAverage) {
        entries.emplace_back(id, globalAverage);
    }

    // 4 + 8 x entries bytes; entry k at 4 + 8k.
    int SerializeTo_RawMessageBuffer(quorvantine_msg* out) override;
    int DeserializeFrom_RawMessageBuffer(const quorvantine_msg& in) override { return acceptAnyBody(in); }
    uint8_t GetMessageType() override { return MessageType::AdvancedFeatureWeldReport; }
};

}  // namespace Quorvantine
