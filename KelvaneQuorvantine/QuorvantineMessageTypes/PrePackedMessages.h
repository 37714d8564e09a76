#pragma once
// Messages whose body the sender packs itself (device state, weld monitoring, part tracking):
// the object holds the sender's pointer and size, and its serialiser copies the bytes.
//
// The body stays the sender's and must outlive the send. Serialising gives -22 without a
// record or a body, -12 when the copy cannot be allocated.

#include <cstdint>

#include "KelvaneQuorvantine/QuorvantineMessageTypes/MessageTypeCodes.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/QuorvantineMessage.h"

namespace Quorvantine {

template <uint8_t Type>
class QuorvantinePrePackedMessage : public QuorvantineMessage {
  public:
    uint16_t bodySize = 0;
    const uint8_t* pBody = nullptr;  // not owned

    QuorvantinePrePackedMessage() = default;
    QuorvantinePrePackedMessage(uint16_t bodysize, const uint8_t* pbody) : bodySize(bodysize), pBody(pbody) {}

    int SerializeTo_RawMessageBuffer(quorvantine_msg* out) override { return copyBody(out, pBody, bodySize); }
    int DeserializeFrom_RawMessageBuffer(const quorvantine_msg& in) override { return acceptAnyBody(in); }
    uint8_t GetMessageType() override { return Type; }
};

using QuorvantineMessage_StatusReportGeneral = QuorvantinePrePackedMessage<MessageType::StatusReportGeneral>;
using QuorvantineMessage_StatusReportSpecificTW =
    QuorvantinePrePackedMessage<MessageType::StatusReportSpecific>;
using QuorvantineMessage_ButtonReport = QuorvantinePrePackedMessage<MessageType::ButtonReport>;
using QuorvantineMessage_DeviceIdentity = QuorvantinePrePackedMessage<MessageType::DeviceIdentity>;
using QuorvantineMessage_WeldLibrarySummary = QuorvantinePrePackedMessage<MessageType::WeldLibrarySummary>;
using QuorvantineMessage_WeldLibraryEntry = QuorvantinePrePackedMessage<MessageType::WeldLibraryEntry>;
using QuorvantineMessage_MemorySlot = QuorvantinePrePackedMessage<MessageType::MemorySlot>;
using QuorvantineMessage_USBEvent = QuorvantinePrePackedMessage<MessageType::USBEvent>;
using QuorvantineMessage_PartReport = QuorvantinePrePackedMessage<MessageType::PartReport>;
using QuorvantineMessage_WeldReport = QuorvantinePrePackedMessage<MessageType::WeldReport>;
using QuorvantineMessage_JointReport = QuorvantinePrePackedMessage<MessageType::JointReport>;

}  // namespace Quorvantine
