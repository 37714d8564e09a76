#include "StoredRecord.h"

#include <cjson/cJSON.h>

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
        cJSON_Delete(data);
        return std::string();
    }
    cJSON_AddStringToObject(record.get(), "channel", channel.c_str());
    cJSON_AddItemToObject(record.get(), "data", data);
    cJSON* member = cJSON_GetObjectItem(data, "messageSerial");
    if (member != nullptr) {
        // The member keeps its place and its spelling; only its value changes.
        const std::string key = member->string;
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
    Json root(cJSON_ParseWithLengthOpts(bytes, length, &end, false));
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

const char* recordErrorLogFormat(RecordError error) {
    switch (error) {
        case RecordError::None:
            return "";
        case RecordError::NotJson:
            return "FIFO data is corrupted (un-parsable JSON data) - {}";
        case RecordError::ChannelMissing:
            return "Extracted Channel data is null - {}";
        case RecordError::ChannelNotString:
            return "Extracted Channel data is not a string - {}";
        case RecordError::DataMissing:
            return "Extracted JSON proxy data is null - {}";
        case RecordError::DataNotObject:
            return "Extracted JSON proxy data is not an object - {}";
        case RecordError::NotDecodable:
            return "FIFO data could not be decoded (un-parsable JSON data) - {}";
    }
    return "";
}

const char* recordErrorConsoleText(RecordError error) {
    switch (error) {
        case RecordError::None:
            return "";
        case RecordError::NotJson:
            return "FIFO data is corrupted (un-parsable JSON data)";
        case RecordError::ChannelMissing:
            return "Extracted Channel data is null!";
        case RecordError::ChannelNotString:
            return "Extracted Channel data is not a string!";
        case RecordError::DataMissing:
            return "Extracted JSON proxy data is null!";
        case RecordError::DataNotObject:
            return "Extracted JSON proxy data is not an object!";
        case RecordError::NotDecodable:
            return "FIFO data could not be decoded (un-parsable JSON data)";
    }
    return "";
}

}  // namespace Kelvane::repository
