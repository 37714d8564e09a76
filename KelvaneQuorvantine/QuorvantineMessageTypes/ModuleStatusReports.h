#pragma once
// The I/O modules' status reports to the PC: ADAM (0x44, 4 bytes) and RTA (0x45, 131 bytes).
// Each object holds its own body.

#include <cstdint>

#include "Common/RTAData/RTAData.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/MessageTypeCodes.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/QuorvantineMessage.h"

namespace Quorvantine {

class QuorvantineMessage_AdamStatusReport : public QuorvantineMessage {
  public:
    static constexpr uint16_t kBodySize = 4;

    uint8_t pBody[kBodySize] = {};

    // [0] interface status, [1..2] input word, [3] output bits; returns 4.
    int PackAdamStatusReportMessageBody(uint8_t output, uint16_t input, uint8_t interfaceStatus);

    int SerializeTo_RawMessageBuffer(quorvantine_msg* out) override {
        return copyBody(out, pBody, kBodySize);
    }
    int DeserializeFrom_RawMessageBuffer(const quorvantine_msg& in) override { return acceptAnyBody(in); }
    uint8_t GetMessageType() override { return MessageType::AdamStatusReport; }
};

class QuorvantineMessage_RTAModuleStatusReport : public QuorvantineMessage {
  public:
    static constexpr uint16_t kBodySize = 131;

    uint8_t pBody[kBodySize] = {};

    // An all-zero body.
    QuorvantineMessage_RTAModuleStatusReport() = default;
    // [0] status, [1..64] the inbound image, [65..128] the outbound image, [129..130] zero.
    QuorvantineMessage_RTAModuleStatusReport(uint8_t inStatus, const RTAData& inState);

    int SerializeTo_RawMessageBuffer(quorvantine_msg* out) override {
        return copyBody(out, pBody, kBodySize);
    }
    int DeserializeFrom_RawMessageBuffer(const quorvantine_msg& in) override { return acceptAnyBody(in); }
    uint8_t GetMessageType() override { return MessageType::RTAModuleStatusReport; }
};

}  // namespace Quorvantine
