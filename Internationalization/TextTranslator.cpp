/*
 * SetLanguage turns a code into a catalogue name, LoadLanguage parses that file, and
 * PopulateMessages copies its strings into the list that FetchMessage indexes. The outcome of
 * SetLanguage and of fetches that miss the catalogue is kept in lastError. Changing the directory
 * or the fallback texts loads nothing by itself.
 */
#include "Internationalization/TextTranslator.h"

#include <cjson/cJSON.h>

#include "Common/Helper/CommonFileFunctions.h"
#include "Common/Json/CommonJSONFunctions.h"

namespace I18N {

TextTranslator::TextTranslator(std::string path) : pathToDatabase(std::move(path)) {}

void TextTranslator::SetPathToDatabase(std::string path) { pathToDatabase = std::move(path); }

void TextTranslator::SetFallbackLanguage(const std::vector<std::string>& texts) { fallbackLanguage = texts; }

int TextTranslator::SetLanguage(LanguageEnum language) {
    if (language == currentLanguageIndex && !mReloadNeeded) {
        lastError = ENOERROR;
        return 0;
    }
    const auto entry = LANGUAGE_INDEX_TO_NAME.find(language);
    if (entry == LANGUAGE_INDEX_TO_NAME.end()) {
        lastError = ENOLANG;
        return ENOLANG;
    }
    const int result = LoadLanguage(entry->second);
    if (result == 0) {
        currentLanguageIndex = language;
    }
    lastError = static_cast<uint8_t>(result);
    return result;
}

int TextTranslator::LoadLanguage(const std::string& name) {
    const std::string path = pathToDatabase + "/" + name + ".json";
    loadedLanguage.clear();
    // Failure is assumed until the end: each early return leaves this set, so SetLanguage loads
    // again even when asked for the current language.
    mReloadNeeded = true;
    if (!DoesThisFileExist(path)) {
        return ENOLANG;
    }
    cJSON* catalogue = nullptr;
    if (!LoadFromAJSONFile(catalogue, path)) {
        return ENOLANG;
    }
    const bool isArray = cJSON_IsArray(catalogue);
    if (isArray) {
        PopulateMessages(catalogue);
    }
    // The strings have been copied by now, so the parsed tree can be freed. isArray was read
    // earlier because the node is gone after this.
    cJSON_Delete(catalogue);
    if (!isArray) {
        return ENOLANG;
    }
    mReloadNeeded = false;
    return ENOERROR;
}

int TextTranslator::PopulateMessages(const cJSON* messages) {
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, messages) {
        // A skipped item shifts the numbers after it: ["a", 5, "b"] stores "b" as message 1, not
        // 2.
        if (cJSON_IsString(item) && item->valuestring != nullptr) {
            loadedLanguage.emplace_back(item->valuestring);
        }
    }
    return ENOERROR;
}

std::string TextTranslator::GetMessage(size_t messageNumber) { return FetchMessage(messageNumber); }

std::string TextTranslator::FetchMessage(size_t messageNumber) const {
    // A catalogue that loaded but held no strings also leaves the list empty, so the fallback
    // texts serve that case too.
    if (loadedLanguage.empty() && messageNumber < fallbackLanguage.size()) {
        lastError = EFALLBACK;
        return fallbackLanguage[messageNumber];
    }
    if (messageNumber < loadedLanguage.size()) {
        return loadedLanguage[messageNumber];
    }
    lastError = ENOMSGTXT;
    return "";
}

}  // namespace I18N
