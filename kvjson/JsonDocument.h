#pragma once
// The document kvjson builds: the fields read from name:value lines and where they go in the
// output document. No I/O beyond the stream handed in; errors come back as texts for the caller
// to print or not.

#include <json/value.h>

#include <istream>
#include <string>

namespace kvjson {

// Reads name:value lines until the first line that cannot be one (empty, no ':', ':' first or
// last) or the end of input; that line is consumed and ignored. The name is the text before the
// first ':', the value all the text after it, nothing trimmed. A name given twice keeps the last
// value. Null when no line was used.
Json::Value readFields(std::istream& input);

// Parses the whole stream as the JSON document the fields are placed over (comments allowed,
// not kept). False, with `root` unchanged, when the text is no valid document.
bool readDocument(std::istream& input, Json::Value& root);

// Where the fields go: under `field` when it is not empty, appended to an array when `array`.
struct Placement {
    std::string field;
    bool array = false;
};

// Empty when `root` can take the data the way `placement` asks (an array or null for `array`,
// an object or null for a field alone); otherwise the reason it cannot.
std::string placementError(const Json::Value& root, const Placement& placement);

// Puts `data` into `root`. Requires placementError(root, placement) to be empty.
void placeData(Json::Value& root, Json::Value data, const Placement& placement);

}  // namespace kvjson
