#pragma once
// Messages to the PC without a body: the keep-alive request and the general configuration
// request. Their record gets message_len 0 and no buffer.

#include <cstdint>

#include "KelvaneQuorvantine/QuorvantineMessageTypes/MessageTypeCodes.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/QuorvantineMessage.h"

namespace Quorvantine {

template <uint8_t Type>
class QuorvantineEmptyMessage : public QuorvantineMessage {
  public:
    int SerializeTo_RawMessageBuffer(quorvantine_msg* out) override {
        if (out == nullptr) {
            return -22;
        }
        out->message_len = 0;
        out->body.reset();
        return 0;
    }
    int DeserializeFrom_RawMessageBuffer(const quorvantine_msg& in) override { return acceptAnyBody(in); }
    uint8_t GetMessageType() override { return Type; }
};

using QuorvantineMessage_PCAliveRequest = QuorvantineEmptyMessage<MessageType::PCAliveRequest>;
using QuorvantineMessage_GeneralConfigRequest = QuorvantineEmptyMessage<MessageType::GeneralConfigRequest>;

}  // namespace Quorvantine
