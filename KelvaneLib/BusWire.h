#pragma once
// The wire format of the event bus, shared by the broker, the client and the tools.
//
// One message is one SOCK_SEQPACKET packet holding one JSON text, at most kMaxBusMessageSize
// bytes, without terminator or length prefix. Publishes and forwards are printed formatted;
// when the formatted text would not fit, the compact text is sent instead, so a message is
// never cut (a cut text would not parse at the other end).
//
// Message forms:
//   publish              {"header": <channel>, "payload": <object>}
//   forward              {"header": <channel>, "sequence": <0..65535>, "payload": <object>}
//   subscribe request    {"header": ".subscribe", "payload": {"channel": <channel>}}
//   unsubscribe request  {"payload": {"channel": <channel>}, "header": ".unsubscribe"}
//   (un)subscribe reply  {"header": ".subscribe", "success": <bool>, "channel": <channel>} (compact)
//
// All functions are pure and thread-safe.

#include <cjson/cJSON.h>

#include <cstddef>
#include <string>

#include "CJsonPtr.h"

namespace Kelvane {

inline constexpr size_t kMaxBusMessageSize = 16384;
// cJSON's preallocated printer may need a few bytes beyond the text it writes.
inline constexpr size_t kBusPrintBufferSize = kMaxBusMessageSize + 64;

inline constexpr const char* kSubscribeHeader = ".subscribe";
inline constexpr const char* kUnsubscribeHeader = ".unsubscribe";

// Letters and '_' only; the empty name passes, as the broker has always accepted it.
bool isValidChannelName(const char* name);
inline bool isValidChannelName(const std::string& name) { return isValidChannelName(name.c_str()); }

// Prints the message into `buffer` (kBusPrintBufferSize bytes): formatted when that fits in
// kMaxBusMessageSize bytes, else compact. Returns the text's length (NUL-terminated in the
// buffer), or -EMSGSIZE when even the compact text is too long.
int printBusMessage(const cJSON* message, char* buffer);

// {"header": <header>, "payload": {"channel": <channel>}} in the key order of the request.
CJsonPtr makeSubscriptionRequest(const char* header, const std::string& channel);
// {"header": <channel>, "payload": <payload>}; takes ownership of payload in every case.
CJsonPtr makePublish(const std::string& channel, cJSON* payload);

}  // namespace Kelvane
