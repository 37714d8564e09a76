#pragma once
// The machine state to the PC (0x2D): a local-time stamp with a major and a minor state, and the
// memory lock state (major state 4) that adds the lock code.

#include <cstdint>

#include "KelvaneQuorvantine/QuorvantineMessageTypes/MessageTypeCodes.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/QuorvantineMessage.h"

namespace Quorvantine {

class QuorvantineMessage_WMMState : public QuorvantineMessage {
  public:
    uint8_t mMajorState = 0;
    uint8_t mMinorState = 0;

    explicit QuorvantineMessage_WMMState(uint8_t major = 0, uint8_t minor = 0)
        : mMajorState(major), mMinorState(minor) {}

    // 8 bytes: [0..5] time stamp, [6] major, [7] minor.
    int SerializeTo_RawMessageBuffer(quorvantine_msg* out) override;
    int DeserializeFrom_RawMessageBuffer(const quorvantine_msg& in) override { return acceptAnyBody(in); }
    uint8_t GetMessageType() override { return MessageType::MachineState; }

  protected:
    // The 8 bytes above, in a body `extraBytes` longer.
    int serializeState(quorvantine_msg* out, size_t extraBytes);
};

class QuorvantineMessage_WMMSystemLockState : public QuorvantineMessage_WMMState {
  public:
    static constexpr uint8_t kLockMajorState = 4;

    uint8_t mLockCodeLSB = 0;
    uint8_t mLockCodeMSB = 0;

    // `minor` is the locked flag.
    QuorvantineMessage_WMMSystemLockState(uint8_t minor, uint16_t lockCode);

    // 10 bytes: [0..5] time stamp, [6] 4, [7] minor, [8] lock code low, [9] high.
    int SerializeTo_RawMessageBuffer(quorvantine_msg* out) override;
    int DeserializeFrom_RawMessageBuffer(const quorvantine_msg& in) override { return acceptAnyBody(in); }
};

}  // namespace Quorvantine
