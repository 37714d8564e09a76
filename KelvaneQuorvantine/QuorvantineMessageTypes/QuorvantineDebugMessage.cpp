/*
 * Builds each debug message body completely in its constructor: startBody sizes and stamps it,
 * then the constructor adds the kind byte and the payload. Serialising only copies the finished
 * bytes, so the time stamp is that of construction, not of sending.
 */
#include "KelvaneQuorvantine/QuorvantineMessageTypes/QuorvantineDebugMessage.h"

#include <ctime>

#include "KelvaneQuorvantine/BytePacking.h"

namespace Quorvantine {

namespace {

constexpr size_t kFlagsOffset = 6;
constexpr size_t kKindOffset = 7;
constexpr uint8_t kTextKind = 1;
constexpr uint8_t kValueKind = 6;
constexpr uint8_t kApiErrorKind = 9;

// Counts bytes, not characters, so a multi-byte character across the limit is split.
std::string cutText(const std::string& text) {
    return text.size() > QuorvantineDebugMessage::kMaxTextLength
               ? text.substr(0, QuorvantineDebugMessage::kMaxTextLength)
               : text;
}

}  // namespace

void QuorvantineDebugMessage::startBody(size_t size, uint8_t controlFlags) {
    // Must come before any other write: assign gives the vector its length, and the packers then
    // write through raw pointers with no bounds check.
    body.assign(size, 0);
    PackUtcTimeStamp(Kelvane::DateTime::Now(CLOCK_REALTIME), body.data());
    body[kFlagsOffset] = controlFlags;
}

QuorvantineDebugMessage::QuorvantineDebugMessage(uint8_t inControlFlags, const std::string& inBodyContent) {
    const std::string text = cutText(inBodyContent);
    startBody(text.size() + 9, inControlFlags);
    body[kKindOffset] = kTextKind;
    // The cast loses nothing because cutText ran first: a 300-byte text gives length 255 and a
    // body of 264 bytes.
    body[8] = static_cast<uint8_t>(text.size());
    PackAString(text, static_cast<int>(text.size()), body.data() + 9);
}

QuorvantineDebugMessage::QuorvantineDebugMessage(uint8_t inControlFlags, uint16_t inApiErrorId,
                                                 const std::string& inApiErrorMessage) {
    const std::string text = cutText(inApiErrorMessage);
    startBody(text.size() + 11, inControlFlags);
    body[kKindOffset] = kApiErrorKind;
    PackAWord(inApiErrorId, body.data() + 8);
    body[10] = static_cast<uint8_t>(text.size());
    PackAString(text, static_cast<int>(text.size()), body.data() + 11);
}

QuorvantineDebugMessage::QuorvantineDebugMessage(uint8_t inControlFlags, unsigned long inValue) {
    startBody(12, inControlFlags);
    body[kKindOffset] = kValueKind;
    PackAnUnsignedLong(inValue, body.data() + 8);
}

int QuorvantineDebugMessage::SerializeTo_RawMessageBuffer(quorvantine_msg* out) {
    if (body.empty()) {
        return -22;
    }
    return copyBody(out, body.data(), body.size());
}

}  // namespace Quorvantine
