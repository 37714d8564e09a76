/*
 * Keeps the top-level members of a JSON file in a cJSON tree, answers typed lookups from it and
 * writes it back whole. The constructor loads the tree; the setters change memory only, removing
 * the old member and appending a new one, so a change reaches the file through Save. The numeric
 * lookups build on the generic Get, and IsEnabled tries a number before a text. MergeFromFile
 * loads a second file into a tree of its own and feeds its members to Set and Remove.
 */
#include "Configuration.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "FileReplacement.h"
#include "KelvaneErrorLog.h"

namespace {

// A trace marked 2 appears from verbosity 2 on, one marked 0 already at verbosity 0.
bool traceAt(int level) { return KelvaneErrorLog::gVerbosity >= level; }

constexpr int kTypeMask = 0xFF;  // cJSON keeps flags above the type bits

// Closes the file on every way out of the block that opened it, so the error branches need no
// fclose.
struct FileCloser {
    void operator()(FILE* file) const {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The old value as traced by the setters: a number or a text, else nothing.
std::string describe(const cJSON* item) {
    if (item == nullptr) {
        return "";
    }
    if (cJSON_IsNumber(item)) {
        char text[64];
        // %g keeps six significant digits, so 1234567 is traced as 1.23457e+06. This text is for
        // display; SetNumber compares the doubles themselves.
        std::snprintf(text, sizeof(text), "%g", item->valuedouble);
        return text;
    }
    if (cJSON_IsString(item) && item->valuestring != nullptr) {
        return item->valuestring;
    }
    return "";
}

}  // namespace

// A failed load does not throw. The object then exists without a usable tree, and callers notice
// through failing lookups and a refused Save.
Configuration::Configuration(std::string fileSpec, bool displayContents) : mFileSpec(std::move(fileSpec)) {
    Load(displayContents);
}

// Frees the tree with all its members. Nothing is written here, so changes made since the last
// Save are lost.
Configuration::~Configuration() {
    if (mp_cJson != nullptr) {
        cJSON_Delete(mp_cJson);
    }
}

bool Configuration::Load(bool displayContents) {
    // The result is kept because Save checks it, so that a file which did not load is not
    // overwritten.
    mFileOkay = Load(mp_cJson, mFileSpec, displayContents);
    if (mp_cJson == nullptr) {
        KLOG_ERROR("Load() resulted in null cJson pointer.");
    }
    return mFileOkay;
}

// Works on the pointer handed in, so the same steps serve the object's own tree and the temporary
// one of MergeFromFile. A tree already there is deleted before it is replaced. After a parse
// failure the pointer is null; when an existing file cannot be read it is left as it was. On
// success the caller owns the tree.
bool Configuration::Load(cJSON*& p_cJson, std::string fileSpec, bool displayContents) {
    bool created = false;
    struct stat info{};
    if (::stat(fileSpec.c_str(), &info) != 0) {
        KLOG_ERROR("file does not exist.  Creating file {}", fileSpec);
        // Durably, as every save: a file a power cut leaves empty would never be written again.
        if (replaceFileContents(fileSpec, std::string("{\n}")) != 0) {
            KLOG_WARN("Could not create {}", fileSpec);
        } else {
            created = true;
        }
    }

    std::string text;
    bool readable = false;
    {
        File in(std::fopen(fileSpec.c_str(), "rb"));
        if (!in) {
            KLOG_ERROR("Unable to open {}", fileSpec);
        } else if (std::fseek(in.get(), 0, SEEK_END) == 0) {
            // The position after seeking to the end is the size, and rewind goes back to the start
            // for the read. An empty file gives 0 and an ftell error -1; both leave readable
            // false.
            const long size = std::ftell(in.get());
            std::rewind(in.get());
            if (size > 0) {
                text.resize(static_cast<size_t>(size));
                // A short read counts as a failure, so a partial text never reaches the parser.
                if (std::fread(&text[0], 1, text.size(), in.get()) != text.size()) {
                    KLOG_ERROR("Unable to read {}", fileSpec);
                } else {
                    readable = true;
                }
            }
        }
    }

    if (readable) {
        if (displayContents && traceAt(0)) {
            std::printf("configBuffer:\n%s\n", text.c_str());
        }
        if (p_cJson != nullptr) {
            cJSON_Delete(p_cJson);
        }
        p_cJson = cJSON_ParseWithLength(text.data(), text.size());
        if (p_cJson != nullptr) {
            return true;
        }
        KLOG_ERROR("Unable to parse {}", fileSpec);
        if (traceAt(0)) {
            std::printf("Unable to parse.  Buffer contents:\n\n%s\n", text.c_str());
        }
        return false;
    }

    // Reached only when the file just created could not be read back; an empty object takes the
    // place of its "{\n}".
    if (created) {
        if (p_cJson != nullptr) {
            cJSON_Delete(p_cJson);
        }
        p_cJson = cJSON_CreateObject();
        // Only this object's own tree belongs in this object's file.
        if (&p_cJson == &mp_cJson) {
            Save();
        }
        return true;
    }
    return false;
}

bool Configuration::Save() {
    if (!mFileOkay || mp_cJson == nullptr) {
        KLOG_ERROR("Unable to save config.  Invalid cJson.");
        return false;
    }
    // cJSON_Print allocates the text and it has to go back through cJSON_free, which the
    // unique_ptr does on every return. A null text ends the save before the file is touched.
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_Print(mp_cJson), &cJSON_free);
    if (!text) {
        KLOG_ERROR("Error writing to open {}", mFileSpec);
        return false;
    }
    // Replaced whole and synced: a power cut leaves the old settings or the new, never an empty
    // file.
    FileReplaceStep step = FileReplaceStep::None;
    if (replaceFileContents(mFileSpec, text.get(), std::strlen(text.get()), &step) != 0) {
        // The step reached selects the message: failing to open or to rename is logged as an open
        // problem, everything else as a write error.
        if (step == FileReplaceStep::Open || step == FileReplaceStep::Rename) {
            KLOG_ERROR("Unable to open {} for saving", mFileSpec);
        } else {
            KLOG_ERROR("Error writing to open {}", mFileSpec);
        }
        return false;
    }
    return true;
}

// True for a member of whatever type, a JSON null included. The case matters: "Mode" and "mode"
// are two keys.
bool Configuration::KeyExists(std::string key) {
    if (mp_cJson == nullptr) {
        KLOG_ERROR("cJson is nullptr in Get(string, string)");
        return false;
    }
    return cJSON_GetObjectItemCaseSensitive(mp_cJson, key.c_str()) != nullptr;
}

bool Configuration::Remove(std::string key) {
    if (mp_cJson == nullptr) {
        KLOG_ERROR("cJson is nullptr in Remove(key)");
        return false;
    }
    // A JSON object can hold the same name more than once and each delete takes out one match, so
    // this repeats until no match is left. A duplicate left behind would be found ahead of the
    // value a setter appends afterwards.
    while (cJSON_GetObjectItemCaseSensitive(mp_cJson, key.c_str()) != nullptr) {
        if (traceAt(0)) {
            std::printf("Removing instance of %s\n", key.c_str());
        }
        cJSON_DeleteItemFromObjectCaseSensitive(mp_cJson, key.c_str());
    }
    return false;
}

// The pointer refers to memory inside the tree or to a constant, not to a copy: the caller must
// not free it, nor use it after the member is removed. An empty array or object gives true with a
// null pointer. When the key is missing, neither output is written.
bool Configuration::Get(std::string key, void*& pValueObj, int& type) {
    static const bool kFalse = false;
    static const bool kTrue = true;
    if (mp_cJson == nullptr) {
        KLOG_ERROR("cJson is nullptr in Get(string, string)");
        return false;
    }
    cJSON* item = cJSON_GetObjectItemCaseSensitive(mp_cJson, key.c_str());
    if (item == nullptr) {
        if (traceAt(2)) {
            std::printf("Configuration setting %s was not found\n", key.c_str());
        }
        return false;
    }
    type = item->type & kTypeMask;
    switch (type) {
        case cJSON_False: pValueObj = const_cast<bool*>(&kFalse); return true;
        case cJSON_True: pValueObj = const_cast<bool*>(&kTrue); return true;
        case cJSON_NULL: pValueObj = nullptr; return true;
        case cJSON_Number: pValueObj = &item->valuedouble; return true;
        case cJSON_String:
        case cJSON_Raw: pValueObj = item->valuestring; return true;
        case cJSON_Array:
        case cJSON_Object: pValueObj = item->child; return true;
        case cJSON_Invalid:
            KLOG_ERROR("cJSON type is invalid in Get() method. key = {}", key);
            return false;
        default:
            KLOG_ERROR("cJSON type is unknown in Get() method. key = {}", key);
            return false;
    }
}

bool Configuration::Get(std::string key, double& numberValue) {
    void* pointer = nullptr;
    // Needs a starting value because the generic Get leaves type alone for a missing key. That
    // case therefore ends in the "Invalid type" message below, as a text member does, and
    // numberValue stays unchanged.
    int type = cJSON_Invalid;
    const bool found = Get(key, pointer, type);
    if (found && type == cJSON_Number && pointer != nullptr) {
        numberValue = *static_cast<double*>(pointer);
        return true;
    }
    if (found && type == cJSON_Number) {
        KLOG_ERROR("Get() returned a nullptr for a numeric object. key = {}", key);
    } else {
        KLOG_ERROR("Invalid type {} when getting numeric value with key = {}", type, key);
    }
    return false;
}

// A missing key or a member that is not a number fails in the numeric Get, which logs it, and
// bValue keeps its value. 0 gives false; 2 and -1 give true.
bool Configuration::bGet(std::string key, bool& bValue) {
    double number = 0.0;
    if (!Get(key, number)) {
        return false;
    }
    bValue = number != 0.0;
    return true;
}

bool Configuration::Get(std::string key, std::string& value) {
    if (mp_cJson == nullptr) {
        KLOG_ERROR("cJson is nullptr in Get(string, string)");
        return false;
    }
    cJSON* item = cJSON_GetObjectItemCaseSensitive(mp_cJson, key.c_str());
    if (item == nullptr) {
        if (traceAt(0)) {
            std::printf("Configuration setting %s was not found\n", key.c_str());
        }
        return false;
    }
    if (!cJSON_IsString(item) || item->valuestring == nullptr) {
        KLOG_WARN("cJSON type was not cJSON_string. key: {}", key);
        return false;
    }
    // Copied out of the tree, so the caller's string outlives the member. On every failure above,
    // value is left as it was.
    value = item->valuestring;
    return true;
}

bool Configuration::IsEnabled(std::string key) {
    bool enabled = false;
    // The number comes first, so a member holding the text "Enable" logs the numeric lookup's
    // error before its text is examined.
    if (bGet(key, enabled)) {
        return enabled;
    }
    std::string text;
    if (!Get(key, text)) {
        if (traceAt(0)) {
            std::printf("Key not found in file\n");
        }
        return false;
    }
    if (traceAt(0)) {
        std::printf("\r\n*** key:%s, value:%s ***\r\n", key.c_str(), text.c_str());
    }
    // tolower is undefined for negative values other than EOF, so the lambda takes unsigned char
    // to keep bytes above 127 in range.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (traceAt(0)) {
        std::printf("value converted to lower: \"%s\"\n", text.c_str());
    }
    return text == "true" || text == "enable";
}

bool Configuration::Set(std::string key, std::string value) {
    if (mp_cJson == nullptr) {
        KLOG_ERROR("cJson is nullptr in Set(string, string)");
        return false;
    }
    std::string old;
    // Fails for a missing key and for a member that is not a text alike; the else branch tells the
    // two apart with KeyExists.
    if (Get(key, old)) {
        if (traceAt(0)) {
            std::printf("Key %s exists - value: %s\n", key.c_str(), old.c_str());
        }
        if (old == value) {
            if (traceAt(0)) {
                std::printf("Key, %s, values are identical\n", key.c_str());
            }
            return true;
        }
        if (traceAt(0)) {
            std::printf("Key, %s, values are different.  Removing %s and replacing whith %s\n", key.c_str(),
                        old.c_str(), value.c_str());
        }
        Remove(key);
    } else {
        if (traceAt(0)) {
            std::printf("Key %s does not exists\n", key.c_str());
        }
        // A member of another type under the same key would still be found first by every later
        // lookup: the text replaces it.
        if (KeyExists(key)) {
            Remove(key);
        }
    }
    // cJSON appends without looking for an existing name, which is why the old member had to go
    // first. The new one lands at the end, so a changed key moves to the end of the saved file.
    cJSON_AddStringToObject(mp_cJson, key.c_str(), value.c_str());
    return false;
}

// False covers both a changed value and a null tree, so it does not by itself signal an error.
bool Configuration::SetNumber(const std::string& key, double number, int traceLevel) {
    if (mp_cJson == nullptr) {
        KLOG_ERROR("cJson is nullptr in Set(string, string)");
        return false;
    }
    void* pointer = nullptr;
    int type = cJSON_Invalid;
    if (Get(key, pointer, type)) {
        const std::string old = describe(cJSON_GetObjectItemCaseSensitive(mp_cJson, key.c_str()));
        if (traceAt(traceLevel)) {
            std::printf("Key %s exists - value: %s\n", key.c_str(), old.c_str());
        }
        // Must run before Remove, because pointer looks into the member that Remove frees. The
        // type has to match too: a text "5" is replaced by the number 5. Equality is exact, with
        // no tolerance for rounding.
        if (type == cJSON_Number && pointer != nullptr && *static_cast<double*>(pointer) == number) {
            if (traceAt(traceLevel)) {
                std::printf("Key, %s, values are identical\n", key.c_str());
            }
            return true;
        }
        if (traceAt(traceLevel)) {
            std::printf("Key, %s, values are different.  Removing %s and replacing whith %g\n", key.c_str(),
                        old.c_str(), number);
        }
        Remove(key);
    } else if (traceAt(traceLevel)) {
        std::printf("Set(): Key %s does not exists creating new\n", key.c_str());
    }
    cJSON_AddNumberToObject(mp_cJson, key.c_str(), number);
    return false;
}

bool Configuration::Set(std::string key, double dNumberValue) { return SetNumber(key, dNumberValue, 2); }

// Stored as 1 or 0, the form bGet and IsEnabled read back. Its traces appear from verbosity 0,
// those of the double setter from 2.
bool Configuration::bSet(std::string key, bool bValue) { return SetNumber(key, bValue ? 1.0 : 0.0, 0); }

bool Configuration::MergeFromFile(std::string sourceFileSpec) {
    cJSON* source = nullptr;
    // Load creates a source file that does not exist, as an empty object; the merge then ends at
    // the check for a null child below.
    if (!Load(source, sourceFileSpec, false)) {
        KLOG_ERROR("Failed to Load() {}", sourceFileSpec);
        if (source != nullptr) {
            cJSON_Delete(source);
        }
        return false;
    }
    // From here on the source tree is freed on every return.
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> owned(source, &cJSON_Delete);
    if (traceAt(0)) {
        std::printf("About to start processing values\n");
    }
    if (source->child == nullptr) {
        KLOG_ERROR("cJson is null in Load() {}", sourceFileSpec);
        return false;
    }
    int iteration = 0;
    for (cJSON* item = source->child; item != nullptr; item = item->next) {
        if (traceAt(0)) {
            std::printf("Iteration : %d\n", ++iteration);
        }
        // Elements of a top-level array carry no name and are passed over.
        if (item->string == nullptr) {
            continue;
        }
        const std::string key = item->string;
        // Only numbers and texts are merged. With {"a":1,"b":"","c":true}, a is set, b is removed
        // and c is ignored, leaving this object's own c alone.
        if (cJSON_IsNumber(item)) {
            Set(key, item->valuedouble);
            // Saving per member means an interrupted merge keeps the members already written, at
            // the cost of one file replacement for each, even when the value was equal.
            Save();
        } else if (cJSON_IsString(item) && item->valuestring != nullptr && item->valuestring[0] != '\0') {
            if (traceAt(0)) {
                std::printf("Inserting: %svalue:\"%s\"\n", key.c_str(), item->valuestring);
            }
            Set(key, std::string(item->valuestring));
            Save();
        } else if (cJSON_IsString(item)) {
            if (traceAt(0)) {
                std::printf("Removing: %s\n", key.c_str());
            }
            Remove(key);
            Save();
        }
    }
    return false;
}
