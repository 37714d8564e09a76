/*
 * Converts messages to and from the JSON text of a stored record, and makes short debug lines from
 * that text. buildStoredRecord wraps a packaged payload and its channel in one object;
 * decodeStoredRecord undoes this, checking from the outside in and stopping at the first error,
 * whose value then picks a row of the text table. The debug formatters parse nothing and only
 * search the text.
 */
#include "StoredRecord.h"

#include <cjson/cJSON.h>

#include <cstring>

namespace Kelvane::repository {
namespace {

struct JsonDeleter {
    void operator()(cJSON* tree) const { cJSON_Delete(tree); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

}  // namespace

std::string buildStoredRecord(const std::string& channel, MessageProxyType& payload, uint32_t serial) {
    Json record(cJSON_CreateObject());
    cJSON* data = nullptr;
    if (!record || payload.Package(&data) != 0) {
        // data is not yet part of record here, so it needs its own delete; cJSON_Delete accepts
        // null.
        cJSON_Delete(data);
        return std::string();
    }
    cJSON_AddStringToObject(record.get(), "channel", channel.c_str());
    cJSON_AddItemToObject(record.get(), "data", data);
    // The lookup ignores case, so the member may be spelled differently from the key asked for; a
    // payload without it gets no serial added.
    cJSON* member = cJSON_GetObjectItem(data, "messageSerial");
    if (member != nullptr) {
        // The member keeps its place and its spelling; only its value changes.
        const std::string key = member->string;
        // A double holds every uint32_t exactly, so no serial is rounded.
        cJSON* number = cJSON_CreateNumber(static_cast<double>(serial));
        if (number == nullptr || !cJSON_ReplaceItemInObject(data, key.c_str(), number)) {
            return std::string();
        }
    }
    char* printed = cJSON_PrintUnformatted(record.get());
    if (printed == nullptr) {
        return std::string();
    }
    std::string text(printed);
    cJSON_free(printed);
    return text;
}

DecodedRecord decodeStoredRecord(const char* bytes, size_t length) {
    DecodedRecord decoded;
    const char* end = nullptr;
    // The length bounds the parse, so bytes needs no terminating NUL; end is left just after the
    // parsed value.
    Json root(cJSON_ParseWithLengthOpts(bytes, length, &end, false));
    // Only white space may follow the value. A 2-byte object and one space, length 3, move end
    // from 2 to 3 and pass; with an x in place of the space end stays at 2 and the record is
    // NotJson.
    while (root && end < bytes + length && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')) {
        ++end;
    }
    if (!root || end != bytes + length) {
        decoded.error = RecordError::NotJson;
        return decoded;
    }
    const cJSON* channel = cJSON_GetObjectItem(root.get(), "channel");
    if (channel == nullptr) {
        decoded.error = RecordError::ChannelMissing;
        return decoded;
    }
    // A JSON null is a node, not a null pointer, so it fails here rather than as ChannelMissing.
    if (!cJSON_IsString(channel)) {
        decoded.error = RecordError::ChannelNotString;
        return decoded;
    }
    cJSON* data = cJSON_GetObjectItem(root.get(), "data");
    if (data == nullptr) {
        decoded.error = RecordError::DataMissing;
        return decoded;
    }
    if (!cJSON_IsObject(data)) {
        decoded.error = RecordError::DataNotObject;
        return decoded;
    }
    auto payload = std::make_unique<MessageProxyType>();
    if (payload->Unpackage(data) != 0) {
        decoded.error = RecordError::NotDecodable;
        return decoded;
    }
    decoded.channel = channel->valuestring;
    decoded.payload = std::move(payload);
    return decoded;
}

namespace {

struct RecordErrorText {
    const char* log;
    const char* console;
};

// Indexed by RecordError.
constexpr RecordErrorText kRecordErrorTexts[] = {
    {"", ""},
    {"FIFO data is corrupted (un-parsable JSON data) - {}", "FIFO data is corrupted (un-parsable JSON data)"},
    {"Extracted Channel data is null - {}", "Extracted Channel data is null!"},
    {"Extracted Channel data is not a string - {}", "Extracted Channel data is not a string!"},
    {"Extracted JSON proxy data is null - {}", "Extracted JSON proxy data is null!"},
    {"Extracted JSON proxy data is not an object - {}", "Extracted JSON proxy data is not an object!"},
    {"FIFO data could not be decoded (un-parsable JSON data) - {}",
     "FIFO data could not be decoded (un-parsable JSON data)"},
};
// Ties the table to the enumeration: NotDecodable must stay the last value, and a new one needs
// its row at the same position.
static_assert(sizeof kRecordErrorTexts / sizeof kRecordErrorTexts[0] ==
              static_cast<size_t>(RecordError::NotDecodable) + 1);

}  // namespace

const char* recordErrorLogFormat(RecordError error) {
    return kRecordErrorTexts[static_cast<size_t>(error)].log;
}

const char* recordErrorConsoleText(RecordError error) {
    return kRecordErrorTexts[static_cast<size_t>(error)].console;
}

namespace {

// The text after `key` and its colon, up to the next ',' or '}'; empty when the key is missing.
std::string valueAfter(const std::string& text, const char* key) {
    size_t at = text.find(key);
    if (at == std::string::npos) {
        return std::string();
    }
    at += std::strlen(key);
    while (at < text.size() && (text[at] == ':' || text[at] == ' ')) {
        ++at;
    }
    // The cut is purely textual: a quoted value keeps its quotes and ends at a comma inside it;
    // without a delimiter the rest of the text is taken.
    const size_t end = text.find_first_of(",}", at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string millisecondsOf(const std::string& text) {
    const size_t open = text.find("/Date(");
    if (open == std::string::npos) {
        return std::string();
    }
    const size_t from = open + std::strlen("/Date(");
    const size_t close = text.find(")/", from);
    return close == std::string::npos ? std::string() : text.substr(from, close - from);
}

// The names are looked for anywhere in the text, in the order start, trace, end. A start record
// with tag 7, messageSerial 42 and a first date of /Date(1500)/ gives push,START,7,1500,42 when
// pushed. A missing part leaves its field empty, but the commas stay.
std::string summary(const std::string& record, const char* start, const char* trace, const char* end,
                    const char* other) {
    std::string kind;
    const char* numberKey = "\"tag\"";
    if (record.find("weld_trigger_start") != std::string::npos) {
        kind = start;
    } else if (record.find("weld_trace_data") != std::string::npos) {
        kind = trace;
        numberKey = "\"sequence\"";
    } else if (record.find("weld_trigger_end") != std::string::npos) {
        kind = end;
    } else {
        return other;
    }
    return kind + valueAfter(record, numberKey) + "," + millisecondsOf(record) + "," +
           valueAfter(record, "\"messageSerial\"");
}

}  // namespace

std::string FormatPushDebugString(const std::string& record) {
    return summary(record, "push,START,", "push,trace,", "push,_END_,", "push,?");
}

std::string FormatPopDebugString(const std::string& record) {
    return summary(record, "POP,START,", "POP,trace,", "POP,_END_,", "pop,?");
}

}  // namespace Kelvane::repository
