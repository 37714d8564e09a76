/*
 * Converts times and integers to the PC's byte layout and gives outgoing records their body
 * buffers. Serialisers reach allocateBody either directly, to fill in fields, or through copyBody,
 * when the bytes are already packed. The object's own time travels as local time in both
 * directions; UTC stamps are made only through PackUtcTimeStamp.
 */
#include "KelvaneQuorvantine/QuorvantineMessageTypes/QuorvantineMessage.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "KelvaneQuorvantine/BytePacking.h"

namespace Quorvantine {

void PackTimeStamp(const struct tm& time, uint8_t* output) {
    output[0] = static_cast<uint8_t>(time.tm_mon + 1);
    output[1] = static_cast<uint8_t>(time.tm_mday);
    // tm_year counts from 1900, so 2024 is held as 124 and sent as 24.
    output[2] = static_cast<uint8_t>(time.tm_year - 100);
    output[3] = static_cast<uint8_t>(time.tm_sec);
    output[4] = static_cast<uint8_t>(time.tm_min);
    output[5] = static_cast<uint8_t>(time.tm_hour);
}

void PackUtcTimeStamp(const Kelvane::DateTime& time, uint8_t* output) {
    const time_t seconds = static_cast<time_t>(time.getTime().tv_sec);
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    PackTimeStamp(utc, output);
}

uint16_t UnpackUint16(const uint8_t* source) { return static_cast<uint16_t>(source[0] | (source[1] << 8)); }

QuorvantineMessage::QuorvantineMessage() : time(Kelvane::DateTime::Now(CLOCK_REALTIME)) {}

void QuorvantineMessage::serialize_time(uint8_t* output) const {
    const time_t seconds = static_cast<time_t>(time.getTime().tv_sec);
    struct tm local {};
    localtime_r(&seconds, &local);
    PackTimeStamp(local, output);
}

void QuorvantineMessage::deserialize_time(const uint8_t* source) {
    struct tm local {};
    // Undoes PackTimeStamp's offsets: month 1 becomes tm_mon 0 and year 24 becomes 124.
    local.tm_mon = source[0] - 1;
    local.tm_mday = source[1];
    local.tm_year = source[2] + 100;
    local.tm_sec = source[3];
    local.tm_min = source[4];
    local.tm_hour = source[5];
    local.tm_isdst = 0;
    // mktime carries out-of-range fields over instead of refusing them, so 31 April becomes 1 May.
    // The stamp has whole seconds only, hence the zero fraction.
    time.setTime(Kelvane::Timespec64(static_cast<int64_t>(mktime(&local)), 0));
}

void QuorvantineMessage::serialize_uint16(uint8_t* output, uint16_t data) { PackAWord(data, output); }

void QuorvantineMessage::serialize_uint32(uint8_t* output, uint32_t data) {
    PackAnUnsignedLong(data, output);
}

uint16_t QuorvantineMessage::deserialize_uint16(const uint8_t* source) { return UnpackUint16(source); }

int QuorvantineMessage::allocateBody(quorvantine_msg* out, size_t size) {
    // Checked before anything changes, so a refused call leaves the record's old body and length
    // in place. The limit also keeps the cast to 16 bits below lossless.
    if (out == nullptr || size > kMaxNewFormatBodySize) {
        return -EINVAL;
    }
    // One byte at least, so an empty body still has a buffer that a pointer may name.
    out->body.reset(new (std::nothrow) uint8_t[size == 0 ? 1 : size]());
    if (!out->body) {
        // The old body is already released here, so a length left standing would describe bytes
        // that are gone.
        out->message_len = 0;
        return -ENOMEM;
    }
    out->message_len = static_cast<uint16_t>(size);
    return 0;
}

int QuorvantineMessage::copyBody(quorvantine_msg* out, const uint8_t* body, size_t size) {
    if (out == nullptr || body == nullptr) {
        return -EINVAL;
    }
    const int result = allocateBody(out, size);
    if (result == 0 && size > 0) {
        std::memcpy(out->body.get(), body, size);
    }
    return result;
}

// Reads and stores none of the bytes. A length of 0 counts as no body, even when a buffer exists.
int QuorvantineMessage::acceptAnyBody(const quorvantine_msg& in) {
    return in.body && in.message_len > 0 ? 0 : -EINVAL;
}

}  // namespace Quorvantine
