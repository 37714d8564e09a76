/*
 * Builds three weld report bodies along one path: total the size, let allocateBody check and
 * reserve it, then write the fixed fields and any byte runs behind them. Missing input is refused
 * before allocation, which leaves the record untouched.
 */
#include "KelvaneQuorvantine/QuorvantineMessageTypes/WeldReportMessages.h"

#include <cerrno>
#include <cstring>

namespace Quorvantine {

namespace {

// Appends `size` bytes of `run` at `at` (run may be null only when size is 0).
void appendRun(uint8_t*& at, const uint8_t* run, size_t size) {
    // An empty run may have a null pointer, which memcpy must not be given. `at` is a reference,
    // so each call continues where the last one stopped.
    if (size > 0) {
        std::memcpy(at, run, size);
        at += size;
    }
}

}  // namespace

int QuorvantineMessage_WeldStartEnd::SerializeTo_RawMessageBuffer(quorvantine_msg* out) {
    const int result = allocateBody(out, 9);
    if (result != 0) {
        return result;
    }
    uint8_t* body = out->body.get();
    body[0] = eventType;
    serialize_uint16(body + 1, partID);
    serialize_uint16(body + 3, weldID);
    serialize_uint32(body + 5, arcTime);
    return 0;
}

int QuorvantineMessage_FeatureSetReport::SerializeTo_RawMessageBuffer(quorvantine_msg* out) {
    if ((faultSize > 0 && pFaults == nullptr) || (featureSize > 0 && pFeatures == nullptr) ||
        (marginSize > 0 && pMargins == nullptr)) {
        return -EINVAL;
    }
    // Summed in size_t so that allocateBody sees the true total: three runs of 30000 give 90005
    // and are refused, where 16 bits would wrap to 24469.
    const size_t size = size_t{5} + faultSize + featureSize + marginSize;
    const int result = allocateBody(out, size);
    if (result != 0) {
        return result;
    }
    uint8_t* body = out->body.get();
    serialize_uint16(body, partID);
    serialize_uint16(body + 2, weldID);
    body[4] = processMode;
    uint8_t* at = body + 5;
    // The body carries no run sizes, so a changed order would go unnoticed in the frame.
    appendRun(at, pFaults, faultSize);
    appendRun(at, pFeatures, featureSize);
    appendRun(at, pMargins, marginSize);
    return 0;
}

int QuorvantineMessage_RealTimeDataReport::SerializeTo_RawMessageBuffer(quorvantine_msg* out) {
    // Tested first so that a missing record gives -22 even when the data is missing too.
    if (out == nullptr) {
        return -EINVAL;
    }
    if (dataSize == 0 || pDataBuffer == nullptr) {
        return -ENOMEM;
    }
    const int result = allocateBody(out, size_t{6} + dataSize);
    if (result != 0) {
        return result;
    }
    uint8_t* body = out->body.get();
    serialize_uint16(body, partID);
    serialize_uint16(body + 2, weldID);
    body[4] = sampleRate;
    body[5] = 1;
    std::memcpy(body + 6, pDataBuffer, dataSize);
    return 0;
}

}  // namespace Quorvantine
