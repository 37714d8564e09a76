/*
 * Keeps typed values as text in cJSON objects and moves whole trees to and from files. The typed
 * writers format their value and hand it to WriteStringToJSON; the typed readers fetch the text
 * through ReadStringFromJSON and assign the output only once the text has been accepted. Saving
 * turns the tree into text before the file is touched, then leaves the replacement to
 * replaceFileContents. Loading reads the file into one buffer, checks that all of it arrived and
 * only then parses it.
 */
#include "Common/Json/CommonJSONFunctions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ios>
#include <memory>
#include <vector>

#include "Common/Helper/CommonFileFunctions.h"
#include "FileReplacement.h"
#include "KelvaneErrorLog.h"

namespace {

// The stream-state numbers the messages report (bad 1, fail 4), kept from the time these files
// were written through a stream, so that log readers see the same codes.
constexpr int kStateBad = static_cast<int>(std::ios_base::badbit);
constexpr int kStateFail = static_cast<int>(std::ios_base::failbit);

// strtoul in base 10 as on the 32-bit target: a leading '-' negates modulo 2^32, and a
// magnitude beyond 32 bits is out of range, whatever the width of long on this build.
bool parseUnsigned32(const std::string& text, uint32_t& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoull sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would reject a good number.
    errno = 0;
    const unsigned long long parsed = std::strtoull(begin, &end, 10);
    if (end == begin || errno == ERANGE) {
        return false;
    }
    const char* p = begin;
    while (std::isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    // strtoull returns a negative number wrapped to 64 bits, so the sign is undone before the size
    // check. For "-1" the magnitude is 1, which passes, and the cast below gives 4294967295;
    // "4294967296" and "-4294967296" are both refused.
    const unsigned long long magnitude = (*p == '-') ? 0ULL - parsed : parsed;
    if (magnitude > UINT32_MAX) {
        return false;
    }
    out = static_cast<uint32_t>(parsed);
    return true;
}

// An unsigned text cut to the width of the output, which keeps its value on failure.
template <typename Unsigned>
bool readLowBits(cJSON* object, std::string key, Unsigned& value) {
    std::string text;
    uint32_t number = 0;
    if (!ReadStringFromJSON(object, std::move(key), text) || !parseUnsigned32(text, number)) {
        return false;
    }
    // Only the low bits survive the cast: "300" read into a BYTE gives 44.
    value = static_cast<Unsigned>(number);
    return true;
}

// cJSON_Print allocates through cJSON's own hooks, so its text must go back through cJSON_free and
// not delete.
struct CJsonTextDeleter {
    void operator()(char* text) const { cJSON_free(text); }
};

}  // namespace

bool WriteStringToJSON(cJSON* object, std::string key, std::string value) {
    if (object == nullptr) {
        return false;
    }
    // Only an exact string match with the same text stays where it is; anything else under the
    // key (another type, or nothing) is replaced, so the value written is always the value read.
    cJSON* exact = cJSON_GetObjectItemCaseSensitive(object, key.c_str());
    if (exact != nullptr) {
        if (cJSON_IsString(exact) && exact->valuestring != nullptr && value == exact->valuestring) {
            return true;
        }
        // Adding does not replace. Without this removal the object would hold the key twice, and a
        // lookup, which returns the first match, would still find the old item.
        cJSON_DeleteItemFromObjectCaseSensitive(object, key.c_str());
    }
    // The object takes ownership of the new item and frees it with the tree.
    cJSON_AddItemToObject(object, key.c_str(), cJSON_CreateString(value.c_str()));
    return true;
}

bool WriteWORDToJSON(cJSON* object, std::string key, WORD value) {
    return WriteStringToJSON(object, std::move(key), std::to_string(value));
}

bool WriteBYTEToJSON(cJSON* object, std::string key, BYTE value) {
    // to_string sees the BYTE as an integer, so 65 is stored as "65" and not as the letter A.
    return WriteStringToJSON(object, std::move(key), std::to_string(value));
}

bool WriteFloatToJSON(cJSON* object, std::string key, float value) {
    // The largest float prints 39 digits before the point and six after it; with the sign, the
    // point and the terminator that is 48 characters, so the buffer cannot cut a value short.
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return WriteStringToJSON(object, std::move(key), text);
}

bool WriteBoolToJSON(cJSON* object, std::string key, bool value) {
    return WriteStringToJSON(object, std::move(key), value ? "true" : "false");
}

bool ReadStringFromJSON(cJSON* object, std::string key, std::string& value) {
    if (object == nullptr) {
        return false;
    }
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key.c_str());
    // cJSON_IsString is false for a null item, so a missing key and an item of another type both
    // leave here.
    if (!cJSON_IsString(item) || item->valuestring == nullptr) {
        return false;
    }
    value = item->valuestring;
    return true;
}

bool ReadWORDFromJSON(cJSON* object, std::string key, WORD& value) {
    return readLowBits(object, std::move(key), value);
}

bool ReadBYTEFromJSON(cJSON* object, std::string key, BYTE& value) {
    return readLowBits(object, std::move(key), value);
}

bool ReadFloatFromJSON(cJSON* object, std::string key, float& value) {
    std::string text;
    if (!ReadStringFromJSON(object, std::move(key), text)) {
        return false;
    }
    const char* begin = text.c_str();
    char* end = nullptr;
    // Cleared for the same reason as in parseUnsigned32: only a range error from this strtof call
    // may count. "1e60" is refused that way.
    errno = 0;
    const float number = std::strtof(begin, &end);
    if (end == begin || errno == ERANGE) {
        return false;
    }
    value = number;
    return true;
}

bool ReadBoolFromJSON(cJSON* object, std::string key, bool& value) {
    std::string text;
    if (!ReadStringFromJSON(object, std::move(key), text)) {
        return false;
    }
    // Any string item counts as a successful read. "TRUE", "1" and an empty text all give false in
    // the output while the function returns true.
    value = text.find("true") != std::string::npos;
    return true;
}

bool SaveAJSONFile(cJSON* tree, std::string path) {
    std::printf("SaveAJSONFile() - Saving or overwriting contents of: %s\n", path.c_str());
    std::fflush(stdout);
    if (tree == nullptr) {
        KLOG_ERROR("SaveAJSONFile() - Unable to save file {}. Invalid cJson.", path);
        return false;
    }

    // Printing comes first, so a tree that cannot be turned into text leaves the existing file
    // untouched.
    const std::unique_ptr<char, CJsonTextDeleter> text(cJSON_Print(tree));
    if (text == nullptr) {
        KLOG_ERROR("SaveAJSONFile() - Error writing to opened file: {}. std::ofstream::rdstate() = {}", path,
                   kStateBad);
        return false;
    }
    // The step reported through this variable, not the return value, decides both the outcome and
    // the message; the return value serves only as the errno in the log.
    FileReplaceStep failed = FileReplaceStep::None;
    const int result = replaceFileContents(path, text.get(), std::strlen(text.get()), &failed);
    switch (failed) {
        case FileReplaceStep::None:
            return true;
        case FileReplaceStep::Open:
            KLOG_ERROR("SaveAJSONFile() - Unable to open file: {}. std::ofstream::rdstate() = {}", path,
                       kStateFail);
            break;
        case FileReplaceStep::Write:
            KLOG_ERROR("SaveAJSONFile() - Error writing to opened file: {}. std::ofstream::rdstate() = {}",
                       path, kStateBad);
            break;
        case FileReplaceStep::Rename:
        // A failed directory sync also returns false, so the caller must treat the save as not
        // done even though this step has its own name.
        case FileReplaceStep::DirectorySync:
            KLOG_ERROR("SaveAJSONFile() - Unable to replace file: {}. errno = {}", path, -result);
            break;
    }
    return false;
}

bool LoadFromAJSONFile(cJSON*& tree, std::string path) {
    // This is only a warning, and loading goes on. The old pointer is kept if the file cannot be
    // read, but is overwritten by the parse result, which is nullptr for bad JSON.
    if (tree != nullptr) {
        KLOG_WARN(
            "LoadFromAJSONFile() - Given pjson object not a nullptr. Memory may be leaked if this was the "
            "only "
            "pointer to it!");
    }
    if (!DoesThisFileExist(path)) {
        std::printf("LoadFromAJSONFile() - File doesn't exist %s\n", path.c_str());
        std::fflush(stdout);
        return false;
    }
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.good()) {
        KLOG_ERROR("LoadFromAJSONFile() - Error opening file: {}. std::ofstream::rdstate() = {}", path,
                   static_cast<int>(file.rdstate()));
        return false;
    }
    // Only a regular file has a size to read by; a directory opens but reads as garbage.
    struct stat status;
    const bool regular = ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    file.seekg(0, std::ios::end);
    // A size of -1 marks anything that is not a regular file; it skips the read and ends in the
    // read error below.
    const std::streamoff size = regular ? static_cast<std::streamoff>(file.tellg()) : -1;
    if (size == 0) {
        KLOG_ERROR("LoadFromAJSONFile() - File size is 0: {}", path);
        return false;
    }
    // The extra zero byte ends the buffer as a C string, which the parse error message relies on
    // when it logs the content.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) + 1 : 1, '\0');
    file.seekg(0, std::ios::beg);
    if (size > 0) {
        file.read(buffer.data(), size);
    }
    // Reading exactly the measured size does not touch the end of the file, so the stream stays
    // good; a file that shrank in between fails this check.
    if (size < 0 || !file.good() || file.gcount() != size) {
        KLOG_ERROR("LoadFromAJSONFile() - Error reading opened file: {}. std::ofstream::rdstate() = {}", path,
                   static_cast<int>(file.rdstate()));
        return false;
    }
    tree = cJSON_ParseWithLength(buffer.data(), static_cast<size_t>(size));
    if (tree == nullptr) {
        KLOG_ERROR("LoadFromAJSONFile() - Unable to Parse JSON buffer: {}", std::string(buffer.data()));
        return false;
    }
    file.close();
    // The tree is already complete here, so a failed close is logged but does not turn the load
    // into a failure.
    if (file.fail()) {
        KLOG_ERROR("LoadFromAJSONFile() - Error closing opened file: {}. std::ofstream::rdstate() = {}", path,
                   static_cast<int>(file.rdstate()));
    }
    return true;
}

bool ReadStringFromJSONEasy(std::string path, std::string key, std::string& value) {
    if (!DoesThisFileExist(path)) {
        return false;
    }
    cJSON* tree = nullptr;
    if (!LoadFromAJSONFile(tree, path)) {
        std::printf("ReadStringFromJSONEasy - Unable to get %s from%s\n", key.c_str(), path.c_str());
        std::fflush(stdout);
        return false;
    }
    // The text is copied into the caller's string before the tree that owns it is deleted; the
    // order must stay.
    const bool found = ReadStringFromJSON(tree, std::move(key), value);
    cJSON_Delete(tree);
    return found;
}
