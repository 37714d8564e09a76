/*
 * Turns name:value lines into a JSON object, parses the document it goes over, and joins the two
 * in memory. placeData indexes and appends without checking types, so placementError has to come
 * back empty for the same root and placement first.
 */
#include "JsonDocument.h"

#include <json/reader.h>

namespace kvjson {

Json::Value readFields(std::istream& input) {
    Json::Value data;
    std::string line;
    while (std::getline(input, line)) {
        size_t colon = line.find(':');
        // "a:" has size 2 and its colon at 1, so it ends the reading; "a:b:c" gives name "a" and
        // value "b:c".
        if (colon == std::string::npos || colon == 0 || colon + 1 == line.size()) {
            break;
        }
        data[line.substr(0, colon)] = line.substr(colon + 1);
    }
    return data;
}

bool readDocument(std::istream& input, Json::Value& root) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::string errors;
    // Parsing into a local keeps root unchanged on failure, even when the parser throws halfway.
    Json::Value parsed;
    try {
        if (!Json::parseFromStream(builder, input, &parsed, &errors)) {
            return false;
        }
    } catch (const Json::Exception&) {
        // JsonCpp throws, rather than fails, on a document nested past its depth limit.
        return false;
    }
    root = std::move(parsed);
    return true;
}

std::string placementError(const Json::Value& root, const Placement& placement) {
    if (placement.array) {
        if (!root.isNull() && !root.isArray()) {
            return "--array needs the appended document to be an array";
        }
    } else if (!placement.field.empty()) {
        if (!root.isNull() && !root.isObject()) {
            return "--field needs the appended document to be an object";
        }
    }
    return {};
}

void placeData(Json::Value& root, Json::Value data, const Placement& placement) {
    if (!placement.field.empty()) {
        if (!placement.array) {
            root[placement.field] = std::move(data);
            return;
        }
        // With both options the new element is itself an object: field "f" over [1] gives [1,
        // {"f": data}].
        Json::Value wrapper(Json::objectValue);
        wrapper[placement.field] = std::move(data);
        data = std::move(wrapper);
    }
    if (placement.array) {
        root.append(std::move(data));
    } else {
        root = std::move(data);
    }
}

}  // namespace kvjson
