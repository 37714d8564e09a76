#pragma once
// The base of every PC message class: it knows its type code and turns its content into a frame
// body (SerializeTo_RawMessageBuffer) or reads a received body (DeserializeFrom_RawMessageBuffer).
//
// Results: 0 success, -22 (EINVAL) no record, no body or a wrong length, -12 (ENOMEM) the body
// could not be allocated. A serialiser fills out->message_len and out->body with a buffer of
// exactly that length that the record then owns. A message object belongs to its sender and is
// used from one thread at a time.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>

#include "KelvaneData/DateTime.h"
#include "KelvaneQuorvantine/QuorvantineMsg.h"

namespace Quorvantine {

// The 6-byte PC time stamp: month, day, year - 2000, seconds, minutes, hours.
constexpr size_t kTimeStampSize = 6;

// The 6-byte time stamp of a broken-down time.
void PackTimeStamp(const struct tm& time, uint8_t* output);
// The 6-byte time stamp of the time broken down in UTC.
void PackUtcTimeStamp(const Kelvane::DateTime& time, uint8_t* output);

// The little-endian 16-bit value at source.
uint16_t UnpackUint16(const uint8_t* source);

class QuorvantineMessage {
  public:
    // The current wall-clock time, from construction on.
    Kelvane::DateTime time;

    QuorvantineMessage();
    virtual ~QuorvantineMessage() = default;
    virtual int SerializeTo_RawMessageBuffer(quorvantine_msg* out) = 0;
    virtual int DeserializeFrom_RawMessageBuffer(const quorvantine_msg& in) = 0;
    virtual uint8_t GetMessageType() = 0;

    // Gives out a zeroed body of `size` bytes: 0, -22 without a record or when the size does not
    // fit a frame, -12 when it cannot be allocated. `size` is summed by the caller in size_t, so
    // a body too large for the length field is refused here, never wrapped.
    static int allocateBody(quorvantine_msg* out, size_t size);
    // allocateBody, then a copy of `size` bytes from `body` (-22 when body is null).
    static int copyBody(quorvantine_msg* out, const uint8_t* body, size_t size);

  protected:
    // The object's time broken down in local time, as a 6-byte time stamp.
    void serialize_time(uint8_t* output) const;
    // Sets the object's time from a 6-byte time stamp read as local time.
    void deserialize_time(const uint8_t* source);
    static void serialize_uint16(uint8_t* output, uint16_t data);
    static void serialize_uint32(uint8_t* output, uint32_t data);
    static uint16_t deserialize_uint16(const uint8_t* source);

    // What a class that is never decoded does with a received body: -22 without one, else 0.
    static int acceptAnyBody(const quorvantine_msg& in);
};

}  // namespace Quorvantine
