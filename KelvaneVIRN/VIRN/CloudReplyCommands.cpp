/*
 * Turns the JSON text of a reply into a list of typed commands. parseCloudReplyCommands() walks
 * the array and hands each item to parseItem(), which picks the key and value type from "Type" and
 * lets textCommand() or numberCommand() check and copy the value. An item that fits no case yields
 * nullopt and is skipped without stopping the rest.
 */
#include "CloudReplyCommands.h"

#include <cjson/cJSON.h>

#include <memory>

#include "KelvaneDataTypeBase.h"

namespace KelvaneVIRN {
namespace {

struct JsonDeleter {
    void operator()(cJSON* json) const noexcept { cJSON_Delete(json); }
};

const cJSON* member(const cJSON* item, const char* key) {
    return cJSON_GetObjectItemCaseSensitive(item, key);
}

std::optional<CloudCommand> textCommand(CloudCommand::Kind kind, const cJSON* value) {
    if (!cJSON_IsString(value)) {
        return std::nullopt;
    }
    CloudCommand command(kind);
    // Copied, since the parsed tree is freed when parseCloudReplyCommands() returns.
    command.text = value->valuestring;
    return command;
}

std::optional<CloudCommand> numberCommand(CloudCommand::Kind kind, const cJSON* value) {
    if (!cJSON_IsNumber(value)) {
        return std::nullopt;
    }
    CloudCommand command(kind);
    command.number = value->valuedouble;
    // Both forms are filled in for either numeric kind; the reader takes the one its kind calls
    // for.
    command.integer = Kelvane::jsonNumberToInt32(value->valuedouble);
    return command;
}

std::optional<CloudCommand> parseItem(const cJSON* item) {
    using Kind = CloudCommand::Kind;
    const cJSON* type = member(item, "Type");
    if (!cJSON_IsString(type)) {
        return std::nullopt;
    }
    const std::string name = type->valuestring;
    if (name == "FirmwareUpdate") {
        return textCommand(Kind::FirmwareUpdate, member(item, "SuggestedFirmware"));
    }
    if (name == "CurrentSensorUpdate") {
        return numberCommand(Kind::CurrentSensorUpdate, member(item, "CurrentSensorConfiguration"));
    }
    if (name == "ArcStartThreshold") {
        // Here the value's key repeats the type's name: an item with "ArcStartThreshold": 12.5
        // gives number 12.5.
        return numberCommand(Kind::ArcStartThreshold, member(item, "ArcStartThreshold"));
    }
    if (name == "PullDeviceLogs") {
        return CloudCommand(Kind::PullDeviceLogs);
    }
    if (name == "OperatorInformation") {
        return textCommand(Kind::OperatorInformation, member(item, "OperatorName"));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<CloudCommand>> parseCloudReplyCommands(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_Parse(text));
    // Text that is not JSON leaves root null; the lookup then returns null too, so both cases end
    // in nullopt.
    const cJSON* bodies = member(root.get(), "ResponseBodies");
    if (bodies == nullptr) {
        return std::nullopt;
    }
    std::vector<CloudCommand> commands;
    if (!cJSON_IsArray(bodies)) {
        // An empty list, not nullopt: the member is present, even if its value is a JSON null.
        return commands;
    }
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, bodies) {
        if (std::optional<CloudCommand> command = parseItem(item)) {
            commands.push_back(std::move(*command));
        }
    }
    return commands;
}

}  // namespace KelvaneVIRN
