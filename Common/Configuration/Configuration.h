#pragma once
// A small key/value store kept in a JSON file: loaded into a cJSON tree on construction, typed
// lookups of top-level keys, changes in memory, written back by Save().
//
// A missing file is created as "{\n}" and loads as an empty object; an empty or unparsable file
// leaves a null tree, on which every lookup and setter fails with an error log. Booleans are kept
// as the numbers 0 and 1; bGet does not accept the JSON literals true and false.
//
// Console traces go to standard output at the program's verbosity; errors to the program's log.
// Not thread-safe: an object belongs to the thread that made it.

#include <cjson/cJSON.h>

#include <string>

class Configuration {
public:
    Configuration(std::string fileSpec, bool displayContents);
    ~Configuration();
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    // Writes the tree to the file, replacing it; refused when the load failed.
    bool Save();
    bool KeyExists(std::string key);
    // Deletes every member named key. Always false.
    bool Remove(std::string key);
    // True and value replaced when the member is a string.
    bool Get(std::string key, std::string& value);
    // The generic lookup: type = the member's cJSON type code; pValueObj points at its content
    // (the double, the text, the first child, a constant bool, or null for a JSON null).
    bool Get(std::string key, void*& pValueObj, int& type);
    bool Get(std::string key, double& numberValue);
    // JSON numbers only: true and bValue = (number != 0).
    bool bGet(std::string key, bool& bValue);
    // A number (non-zero) or the text "true"/"enable" in any case.
    bool IsEnabled(std::string key);
    // In memory only. True only when the key already held an equal value (left unchanged).
    bool Set(std::string key, std::string value);
    bool Set(std::string key, double dNumberValue);
    bool bSet(std::string key, bool bValue);
    // Merges the top-level numbers and texts of another file (an empty text removes the key),
    // saving after each change. Always false.
    bool MergeFromFile(std::string sourceFileSpec);

private:
    bool Load(bool displayContents);
    bool Load(cJSON*& p_cJson, std::string fileSpec, bool displayContents);
    // The number setters' shared steps; they differ in the verbosity of their traces.
    bool SetNumber(const std::string& key, double number, int traceLevel);

    cJSON* mp_cJson = nullptr;  // owned
    bool mFileOkay = false;
    std::string mFileSpec;
};
