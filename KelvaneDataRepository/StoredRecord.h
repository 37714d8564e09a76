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

// One-line summaries of a stored weld record, for following pushes and pops by hand: the kind,
// then the weld's "tag" (start and end) or the sample's "sequence" (trace), the milliseconds of the
// first "/Date(...)/" and the "messageSerial", comma-separated:
//   "push,START,3,1700000000123,42", "push,trace,17,...", "push,_END_,3,..."; "push,?" for a record
// of another channel. The pop form is the same with "POP," and "pop,?". Picked out of the text by
// searching, so a member the text lacks leaves its field empty; nothing is parsed or checked.
std::string FormatPushDebugString(const std::string& record);
std::string FormatPopDebugString(const std::string& record);

}  // namespace Kelvane::repository
