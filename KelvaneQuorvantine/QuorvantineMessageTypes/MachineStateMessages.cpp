/*
 * Writes the machine state body and its lock variant. The shared step allocates the body and fills
 * the first 8 bytes; the lock message asks it for 2 more and fills those itself.
 */
#include "KelvaneQuorvantine/QuorvantineMessageTypes/MachineStateMessages.h"

namespace Quorvantine {

int QuorvantineMessage_WMMState::serializeState(quorvantine_msg* out, size_t extraBytes) {
    const int result = allocateBody(out, kTimeStampSize + 2 + extraBytes);
    if (result != 0) {
        return result;
    }
    uint8_t* body = out->body.get();
    serialize_time(body);
    body[6] = mMajorState;
    body[7] = mMinorState;
    return 0;
}

int QuorvantineMessage_WMMState::SerializeTo_RawMessageBuffer(quorvantine_msg* out) {
    return serializeState(out, 0);
}

// The code is split low byte first: 0x1234 gives 0x34 and 0x12.
QuorvantineMessage_WMMSystemLockState::QuorvantineMessage_WMMSystemLockState(uint8_t minor, uint16_t lockCode)
    : QuorvantineMessage_WMMState(kLockMajorState, minor),
      mLockCodeLSB(static_cast<uint8_t>(lockCode & 0xFF)),
      mLockCodeMSB(static_cast<uint8_t>(lockCode >> 8)) {}

int QuorvantineMessage_WMMSystemLockState::SerializeTo_RawMessageBuffer(quorvantine_msg* out) {
    const int result = serializeState(out, 2);
    // After a failure the body may not exist or be long enough to index.
    if (result == 0) {
        out->body[8] = mLockCodeLSB;
        out->body[9] = mLockCodeMSB;
    }
    return result;
}

}  // namespace Quorvantine
