// The JSON file helpers' readers: the input is written as a file, loaded as a tree, and every
// member of the top object is read with each typed reader under its own key; the one-key reader
// goes through the file once more.

#include <string>

#include "Common/Json/CommonJSONFunctions.h"
#include "FuzzSupport.h"

namespace {

void readEveryMember(cJSON* tree) {
    for (cJSON* item = tree->child; item != nullptr; item = item->next) {
        if (item->string == nullptr) {
            continue;
        }
        const std::string key = item->string;
        std::string text;
        WORD word = 0;
        BYTE byte = 0;
        float real = 0;
        bool flag = false;
        (void)ReadStringFromJSON(tree, key, text);
        (void)ReadWORDFromJSON(tree, key, word);
        (void)ReadBYTEFromJSON(tree, key, byte);
        (void)ReadFloatFromJSON(tree, key, real);
        (void)ReadBoolFromJSON(tree, key, flag);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kelvane::fuzz::quietLogger();
    const std::string path = Kelvane::fuzz::writeInputFile(data, size, ".json");
    if (path.empty()) {
        return 0;
    }
    cJSON* tree = nullptr;
    if (LoadFromAJSONFile(tree, path)) {
        readEveryMember(tree);
        const std::string firstKey =
            tree->child != nullptr && tree->child->string != nullptr ? tree->child->string : "key";
        cJSON_Delete(tree);
        std::string value;
        (void)ReadStringFromJSONEasy(path, firstKey, value);
    }
    return 0;
}
