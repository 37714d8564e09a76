// One body received from the PC application: the first input byte is the message type, the rest
// the body, in a buffer of exactly body + 2 zero bytes, as the PC link hands it to a handler.
// Each receiver of the bridge takes the body of its type.

#include <cstring>

#include "FuzzSupport.h"
#include "KelvaneQuorvantine/BytePacking.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/MessageTypeCodes.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/ReceivedMessages.h"
#include "KelvaneQuorvantine/Settings/PartSettings.h"

namespace {

void receive(uint8_t type, const Quorvantine::quorvantine_msg& record) {
    namespace MessageType = Quorvantine::MessageType;
    switch (type) {
        case MessageType::GeneralConfiguration: {
            Quorvantine::QuorvantineMessage_GeneralConfiguration message;
            (void)message.DeserializeFrom_RawMessageBuffer(record);
            break;
        }
        case MessageType::SetTime: {
            Quorvantine::QuorvantineMessage_SetTime message;
            (void)message.DeserializeFrom_RawMessageBuffer(record);
            break;
        }
        case MessageType::PartConfiguration: {
            PartSettings part(0);
            (void)part.ReceivePartConfigMessage(record.body.get(), record.message_len);
            break;
        }
        case MessageType::WeldConfiguration: {
            // A part expecting the part the body names, so that the weld itself is parsed.
            const uint8_t* body = record.body.get();
            PartSettings part(record.message_len >= 3 ? GetUInt(body[2], body[1]) : 0);
            (void)part.ReceiveWeldConfigMessage(body, record.message_len);
            break;
        }
        default:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kelvane::fuzz::quietLogger();
    if (size < 1 || size - 1 > Quorvantine::kMaxNewFormatBodySize) {
        return 0;
    }
    const size_t bodySize = size - 1;
    Quorvantine::quorvantine_msg record;
    record.message_id_new = data[0];
    record.message_len = static_cast<uint16_t>(bodySize);
    record.body.reset(new uint8_t[bodySize + 2]());
    if (bodySize > 0) {
        std::memcpy(record.body.get(), data + 1, bodySize);
    }
    receive(data[0], record);
    return 0;
}
