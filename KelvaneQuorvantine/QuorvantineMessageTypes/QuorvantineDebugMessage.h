#pragma once
// The debug message to the PC (0x06): a UTC time stamp, control flags and either a text, an API
// error (id and text) or a 32-bit value. The body is built by the constructor; senders send only
// while GetError() is 0.
//
// A text longer than 255 bytes is cut to 255, so that its one-byte length stays true.

#include <cstdint>
#include <string>
#include <vector>

#include "KelvaneQuorvantine/QuorvantineMessageTypes/MessageTypeCodes.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/QuorvantineMessage.h"

namespace Quorvantine {

class QuorvantineDebugMessage : public QuorvantineMessage {
  public:
    static constexpr size_t kMaxTextLength = 255;

    // Text kind: [7] 1, [8] text length, [9..] the text.
    QuorvantineDebugMessage(uint8_t inControlFlags, const std::string& inBodyContent);
    // API error kind: [7] 9, [8..9] the error id, [10] text length, [11..] the text.
    QuorvantineDebugMessage(uint8_t inControlFlags, uint16_t inApiErrorId,
                            const std::string& inApiErrorMessage);
    // Value kind: [7] 6, [8..11] the value's low 32 bits.
    QuorvantineDebugMessage(uint8_t inControlFlags, unsigned long inValue);

    // 0: the body was built. The body is sized from the text it holds, so it always is; senders
    // still check it, as the interface promises nothing more.
    int GetError() const { return 0; }

    int SerializeTo_RawMessageBuffer(quorvantine_msg* out) override;
    int DeserializeFrom_RawMessageBuffer(const quorvantine_msg& in) override { return acceptAnyBody(in); }
    uint8_t GetMessageType() override { return MessageType::DebugMessage; }

  private:
    // Sizes the body, writes the UTC time stamp and the flags at 0..6.
    void startBody(size_t size, uint8_t controlFlags);
    std::vector<uint8_t> body;
};

}  // namespace Quorvantine
