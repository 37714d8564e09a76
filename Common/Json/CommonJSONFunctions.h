#pragma once
// Typed values in cJSON objects, and whole cJSON trees in files.
//
// Every scalar is stored as a JSON string, never as a number or boolean: WORD and BYTE as
// decimal text, float with six decimals ("%f"), bool as "true" / "false". Readers accept only
// string items; a missing key, another item type or a text that holds no number in range gives
// false and leaves the output unchanged. Nothing here throws for bad data.
//
// Objects and trees belong to the caller; only LoadFromAJSONFile creates a tree (the caller
// deletes it with cJSON_Delete). No function locks anything: the caller serialises access.

#include <cjson/cJSON.h>

#include <string>

#include "Common/Helper/CommonTypes.h"

// Stores the value as a string under the key. An item whose key matches exactly and already
// holds the same text is left in place; otherwise it is removed and the new item goes to the
// end of the object. False only for a null object.
bool WriteStringToJSON(cJSON* object, std::string key, std::string value);
bool WriteWORDToJSON(cJSON* object, std::string key, WORD value);
bool WriteBYTEToJSON(cJSON* object, std::string key, BYTE value);
bool WriteFloatToJSON(cJSON* object, std::string key, float value);
bool WriteBoolToJSON(cJSON* object, std::string key, bool value);

// The string item under exactly this key (letter case counts).
bool ReadStringFromJSON(cJSON* object, std::string key, std::string& value);
// Decimal text as strtoul reads it (sign, leading blanks, trailing characters accepted); the
// number must fit 32 bits unsigned and is then cut to its low 16 (8) bits: "70000" reads 4464,
// "-1" 65535, "12abc" 12. A text without a number fails.
bool ReadWORDFromJSON(cJSON* object, std::string key, WORD& value);
bool ReadBYTEFromJSON(cJSON* object, std::string key, BYTE& value);
// Text as strtof reads it; no number or a value outside the float range fails.
bool ReadFloatFromJSON(cJSON* object, std::string key, float& value);
// True exactly when the text contains "true".
bool ReadBoolFromJSON(cJSON* object, std::string key, bool& value);

// Writes cJSON_Print of the tree to the path. The text goes to a new file in the same directory,
// which is flushed to the medium and then renamed over the path, so a power loss or a failed
// write leaves the previous file whole. True when the new file is in place.
bool SaveAJSONFile(cJSON* tree, std::string path);
// Reads and parses the whole file; on success the pointer holds the new tree.
bool LoadFromAJSONFile(cJSON*& tree, std::string path);
// Loads the file, reads one string item and deletes the tree.
bool ReadStringFromJSONEasy(std::string path, std::string key, std::string& value);
