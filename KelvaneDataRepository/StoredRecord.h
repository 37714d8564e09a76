#pragma once
// The text of one stored message, as the ring file keeps it:
//   {"channel":"weld_trigger_start","data":{...payload..., "_id":"...", "_sequence_tag":n}}
// printed without formatting. Building numbers the payload; decoding checks every field before a
// record is replayed. Both are pure: no I/O, no logging.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "MessageProxyType.h"

namespace Kelvane::repository {

// The record for a payload received on `channel`. A "messageSerial" member of the payload is
// replaced in place by `serial`; a payload without one is stored as it came. Empty on failure
// (no memory).
std::string buildStoredRecord(const std::string& channel, MessageProxyType& payload, uint32_t serial);

// Why a stored record cannot be replayed.
enum class RecordError {
    None,
    NotJson,           // the bytes are not one JSON text
    ChannelMissing,    // no "channel"
    ChannelNotString,  // "channel" is not a string
    DataMissing,       // no "data"
    DataNotObject,     // "data" is not an object
    NotDecodable,      // "data" does not unpack into a payload
};

struct DecodedRecord {
    RecordError error = RecordError::None;
    std::string channel;
    std::unique_ptr<MessageProxyType> payload;
};

// Decodes exactly `length` bytes (no terminating zero needed). Keys are matched without regard
// to case.
DecodedRecord decodeStoredRecord(const char* bytes, size_t length);

// The log line of each error, with one "{}" for the error text ("" for None).
const char* recordErrorLogFormat(RecordError error);
// The same as printed on standard error: ending in "!" or without the " - {}" part.
const char* recordErrorConsoleText(RecordError error);

}  // namespace Kelvane::repository
