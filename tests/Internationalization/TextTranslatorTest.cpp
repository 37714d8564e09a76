/*
 * Checks where a TextTranslator gets its texts: from a JSON catalogue in a temporary directory, or
 * from a fallback list while none is loaded. SetLanguage changes the catalogue and GetMessage
 * looks up by index; both set the last error, so it has to be read before the next call. Some
 * tests rewrite a catalogue under the same name to tell a fresh load from a kept one.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "Internationalization/TextTranslator.h"
#include "TempDir.h"

namespace {

using I18N::TextTranslator;
using Kelvane::test::TempDir;
using Kelvane::test::writeFile;

// Begins with two fallback texts and no catalogues, so a language fails to load until a test
// writes its file.
class Translator : public testing::Test {
  protected:
    Translator() : translator(dir.path()) { translator.SetFallbackLanguage({"fallback 0", "fallback 1"}); }

    void catalogue(const std::string& name, const std::string& json) {
        ASSERT_TRUE(writeFile(dir.file(name + ".json"), json));
    }
    // Loading prints the file helpers' lines on standard output; keep them out of the report.
    int setLanguage(I18N::LanguageEnum language) {
        testing::internal::CaptureStdout();
        const int result = translator.SetLanguage(language);
        testing::internal::GetCapturedStdout();
        return result;
    }

    // Declared before the translator, whose constructor needs the directory's path.
    TempDir dir;
    TextTranslator translator;
};

TEST_F(Translator, FallbackTextsUntilACatalogueIsLoaded) {
    EXPECT_TRUE(translator.IsFallbackActive());
    EXPECT_EQ(translator.GetMessage(1), "fallback 1");
    EXPECT_EQ(translator.GetLastError(), TextTranslator::EFALLBACK);
    // Two texts give the indexes 0 and 1; an index past them yields an empty string and a
    // different error from the one for a fallback text.
    EXPECT_EQ(translator.GetMessage(2), "");
    EXPECT_EQ(translator.GetLastError(), TextTranslator::ENOMSGTXT);
}

TEST_F(Translator, EachLanguageLoadsItsCatalogue) {
    // The number 5 is skipped rather than kept as a gap, so two messages remain and Welt moves
    // from index 2 to 1.
    catalogue("German", R"(["Hallo", 5, "Welt"])");
    catalogue("All", R"(["all 0"])");
    EXPECT_EQ(setLanguage(I18N::eLanguageGermanEU), 0);
    EXPECT_FALSE(translator.IsFallbackActive());
    EXPECT_EQ(translator.GetMessageCount(), 2u);
    EXPECT_EQ(translator.GetMessage(1), "Welt");
    EXPECT_EQ(translator.GetLastError(), TextTranslator::ENOERROR);
    EXPECT_EQ(translator.GetMessage(2), "");
    EXPECT_EQ(translator.GetLastError(), TextTranslator::ENOMSGTXT);

    EXPECT_EQ(setLanguage(I18N::eLanguageAll), 0);
    EXPECT_EQ(translator.GetMessage(0), "all 0");

    // 5 is no language code: nothing but the error changes.
    EXPECT_EQ(setLanguage(static_cast<I18N::LanguageEnum>(5)), TextTranslator::ENOLANG);
    EXPECT_EQ(translator.GetLastError(), TextTranslator::ENOLANG);
    EXPECT_EQ(translator.GetCurrentLanguage(), I18N::eLanguageAll);
    EXPECT_EQ(translator.GetMessage(0), "all 0");
}

TEST_F(Translator, TwoCodesOfOneCatalogueLoadItTwice) {
    catalogue("English", R"(["first"])");
    EXPECT_EQ(setLanguage(I18N::eLanguageDefaultNA), 0);
    catalogue("English", R"(["second"])");
    // A different code loads again even though it maps to the same file name, as the new text
    // shows.
    EXPECT_EQ(setLanguage(I18N::eLanguageEnglishNA), 0);
    EXPECT_EQ(translator.GetMessage(0), "second");

    // The same code again loads nothing and clears the error.
    catalogue("English", R"(["third"])");
    // Leaves an error behind, so the success below can be seen to clear it.
    translator.GetMessage(5);
    EXPECT_EQ(setLanguage(I18N::eLanguageEnglishNA), 0);
    EXPECT_EQ(translator.GetLastError(), TextTranslator::ENOERROR);
    EXPECT_EQ(translator.GetMessage(0), "second");
}

TEST_F(Translator, AfterAFailedLoadThePreviousLanguageLoadsAgain) {
    catalogue("German", R"(["Hallo"])");
    ASSERT_EQ(setLanguage(I18N::eLanguageGermanEU), 0);

    EXPECT_EQ(setLanguage(I18N::eLanguageDutchEU), TextTranslator::ENOLANG);
    EXPECT_TRUE(translator.IsFallbackActive());
    EXPECT_EQ(translator.GetCurrentLanguage(), I18N::eLanguageGermanEU);
    EXPECT_EQ(translator.GetMessage(0), "fallback 0");

    // German is still the current language, but the active fallback makes this call load the
    // catalogue instead of returning early.
    EXPECT_EQ(setLanguage(I18N::eLanguageGermanEU), 0);
    EXPECT_FALSE(translator.IsFallbackActive());
    EXPECT_EQ(translator.GetMessage(0), "Hallo");

    // With its catalogue gone the language cannot come back; the fallback stays.
    std::remove(dir.file("German.json").c_str());
    // This failure brings the fallback back; without it the German call would find its language
    // loaded and return 0 without looking for the file.
    EXPECT_EQ(setLanguage(I18N::eLanguageDutchEU), TextTranslator::ENOLANG);
    EXPECT_EQ(setLanguage(I18N::eLanguageGermanEU), TextTranslator::ENOLANG);
    EXPECT_TRUE(translator.IsFallbackActive());
}

TEST_F(Translator, DamagedOrEmptyCatalogues) {
    // An empty list loads without error and becomes the current language, yet with no messages the
    // fallback stays active. JSON that isn't a list, or doesn't parse, fails and leaves the
    // current language as it was.
    catalogue("Spanish", "[]");
    EXPECT_EQ(setLanguage(I18N::eLanguageSpanishEU), 0);
    EXPECT_TRUE(translator.IsFallbackActive());

    catalogue("French", R"({"0": "not a list"})");
    EXPECT_EQ(setLanguage(I18N::eLanguageFrenchEU), TextTranslator::ENOLANG);
    catalogue("Italian", R"(["unterminated)");
    EXPECT_EQ(setLanguage(I18N::eLanguageItalianEU), TextTranslator::ENOLANG);
    EXPECT_EQ(translator.GetCurrentLanguage(), I18N::eLanguageSpanishEU);
    EXPECT_EQ(translator.GetMessage(1), "fallback 1");
}

TEST(Languages, EveryCodeHasItsCatalogueName) {
    EXPECT_EQ(I18N::LANGUAGE_INDEX_TO_NAME.size(), 17u);
    // Having no language chosen maps to English rather than to an empty name.
    EXPECT_EQ(I18N::LANGUAGE_INDEX_TO_NAME.at(I18N::eLanguageNone), "English");
    EXPECT_EQ(I18N::LANGUAGE_INDEX_TO_NAME.at(I18N::eLanguageSpanishLA), "Spanish");
    EXPECT_EQ(I18N::LANGUAGE_INDEX_TO_NAME.at(I18N::eLanguagePolishEU), "Polish");
    EXPECT_EQ(I18N::LANGUAGE_INDEX_TO_NAME.at(I18N::eLanguageAll), "All");
}

}  // namespace
