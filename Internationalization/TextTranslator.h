#pragma once
// Display texts in the machine's language, fetched by message number.
//
// A catalogue is <directory>/<name>.json holding one JSON array of strings; the string at
// position n is message n. While no catalogue texts are loaded every fetch takes the caller's
// fallback texts. One thread owns a translator; nothing is locked.

#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Internationalization/Languages.h"

namespace I18N {

class TextTranslator {
  public:
    enum Error : uint8_t {
        ENOERROR = 0,
        ENOLANG = 1,    // no catalogue for the language
        ENOMSGTXT = 2,  // no text for the message number
        EFILEI = 3,     // not set by any operation
        EFALLBACK = 4,  // the text came from the fallback list
        ENUM_SIZE = 5,
    };

    explicit TextTranslator(std::string pathToDatabase);
    virtual ~TextTranslator() = default;

    void SetPathToDatabase(std::string path);
    void SetFallbackLanguage(const std::vector<std::string>& texts);

    // Loads the language's catalogue unless it is already the current one with its texts in
    // place. 0 on success; ENOLANG for a code without a catalogue (nothing changes) or a
    // catalogue that cannot be loaded (the texts are emptied, the current language stays).
    int SetLanguage(LanguageEnum language);
    // Empties the loaded texts, then loads <directory>/<name>.json: 0, or 1 when the file is
    // missing, unreadable or not an array.
    int LoadLanguage(const std::string& name);
    // Appends the array's string items in order, skipping other items without leaving a gap.
    int PopulateMessages(const cJSON* messages);

    std::string GetMessage(size_t messageNumber);
    // The loaded text, or the fallback text while nothing is loaded (lastError EFALLBACK);
    // the empty text and ENOMSGTXT when the number is beyond the list in use.
    std::string FetchMessage(size_t messageNumber) const;

    bool IsFallbackActive() const { return loadedLanguage.empty(); }
    size_t GetMessageCount() const { return loadedLanguage.size(); }
    uint8_t GetLastError() const { return lastError; }
    LanguageEnum GetCurrentLanguage() const { return currentLanguageIndex; }

  private:
    LanguageEnum currentLanguageIndex = eLanguageNone;
    std::vector<std::string> loadedLanguage;
    std::vector<std::string> fallbackLanguage;
    std::string pathToDatabase;
    // Set by const fetches too: it reports where the last text came from.
    mutable uint8_t lastError = ENOERROR;
    // The last load failed and took the current language's texts with it, so setting that
    // language again must load it again.
    bool mReloadNeeded = false;
};

}  // namespace I18N
