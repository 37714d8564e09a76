/*
 * Turns the general configuration and the clock setting into frame bodies and back, using the same
 * fixed offsets both ways. Encoding writes fields only after allocateBody has succeeded, and
 * decoding checks the length before it reads a byte.
 */
#include "KelvaneQuorvantine/QuorvantineMessageTypes/ReceivedMessages.h"

#include <cerrno>

namespace Quorvantine {

int QuorvantineMessage_GeneralConfiguration::SerializeTo_RawMessageBuffer(quorvantine_msg* out) {
    const int result = allocateBody(out, kBodySize);
    if (result != 0) {
        return result;
    }
    uint8_t* body = out->body.get();
    body[0] = current_sensor;
    body[1] = weldEndRequirementMSecs;
    serialize_uint16(body + 2, weldStartCurrentThreshold);
    body[4] = gasType;
    body[5] = preStartData;
    body[6] = postEndData;
    body[7] = sampleRate;
    body[8] = generalSettings;
    return 0;
}

int QuorvantineMessage_GeneralConfiguration::DeserializeFrom_RawMessageBuffer(const quorvantine_msg& in) {
    // Shorter and longer bodies are both refused, unlike in SetTime, which ignores extra bytes.
    if (!in.body || in.message_len != kBodySize) {
        return -EINVAL;
    }
    const uint8_t* body = in.body.get();
    // The enum is one byte wide, so any received value is kept, even one without an enumerator
    // such as 7. Code that switches on the sensor must allow for that.
    current_sensor = static_cast<CurrentSensorType>(body[0]);
    weldEndRequirementMSecs = body[1];
    weldStartCurrentThreshold = deserialize_uint16(body + 2);
    gasType = body[4];
    preStartData = body[5];
    postEndData = body[6];
    sampleRate = body[7];
    generalSettings = body[8];
    return 0;
}

int QuorvantineMessage_SetTime::SerializeTo_RawMessageBuffer(quorvantine_msg* out) {
    const int result = allocateBody(out, kBodySize);
    if (result == 0) {
        serialize_time(out->body.get());
    }
    return result;
}

int QuorvantineMessage_SetTime::DeserializeFrom_RawMessageBuffer(const quorvantine_msg& in) {
    if (!in.body || in.message_len < kBodySize) {
        return -EINVAL;
    }
    deserialize_time(in.body.get());
    return 0;
}

}  // namespace Quorvantine
