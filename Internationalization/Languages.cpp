/*
 * Supplies the constant table that turns a language code into the catalogue name TextTranslator
 * builds its file path from.
 */
#include "Internationalization/Languages.h"

namespace I18N {

// Regional codes share a catalogue: eLanguageSpanishLA (3) and eLanguageSpanishEU (18) both give
// "Spanish". eLanguageNone has an entry as well, so looking it up succeeds.
const std::map<LanguageEnum, std::string> LANGUAGE_INDEX_TO_NAME = {
    {eLanguageNone, "English"},      {eLanguageDefaultNA, "English"}, {eLanguageEnglishNA, "English"},
    {eLanguageSpanishLA, "Spanish"}, {eLanguageFrenchCA, "French"},   {eLanguageDefaultEU, "English"},
    {eLanguageEnglishEU, "English"}, {eLanguageSpanishEU, "Spanish"}, {eLanguageFrenchEU, "French"},
    {eLanguageItalianEU, "Italian"}, {eLanguageGermanEU, "German"},   {eLanguageDutchEU, "Dutch"},
    {eLanguageSwedishEU, "Swedish"}, {eLanguagePolishEU, "Polish"},   {eLanguageDefaultAS, "English"},
    {eLanguageDefault, "English"},   {eLanguageAll, "All"},
};

}  // namespace I18N
