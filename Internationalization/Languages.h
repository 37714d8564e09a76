#pragma once
// The machine's language codes and the catalogue file each one uses.

#include <map>
#include <string>

namespace I18N {

enum LanguageEnum {
    eLanguageNone = 0,
    eLanguageDefaultNA = 1,
    eLanguageEnglishNA = 2,
    eLanguageSpanishLA = 3,
    eLanguageFrenchCA = 4,
    eLanguageDefaultEU = 16,
    eLanguageEnglishEU = 17,
    eLanguageSpanishEU = 18,
    eLanguageFrenchEU = 19,
    eLanguageItalianEU = 20,
    eLanguageGermanEU = 21,
    eLanguageDutchEU = 22,
    eLanguageSwedishEU = 23,
    eLanguagePolishEU = 24,
    eLanguageDefaultAS = 32,
    eLanguageDefault = 62,
    eLanguageAll = 63,
};

// Language code to catalogue name (<catalogue directory>/<name>.json). Codes without an entry
// have no catalogue.
extern const std::map<LanguageEnum, std::string> LANGUAGE_INDEX_TO_NAME;

}  // namespace I18N
