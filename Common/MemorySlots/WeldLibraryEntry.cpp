/*
 * Writes, reads, compares and prints a weld library entry by walking two tables of name and member
 * pointer, one for the numbers and one for the texts. The number table runs first and the text
 * table second, so table order is also output order. A member added to the class has to get a row
 * as well, or it is left out of the JSON, of equality and of ToString alike.
 */
#include "Common/MemorySlots/WeldLibraryEntry.h"

#include "Common/Json/CommonJSONFunctions.h"

namespace {

// The members in their order; the JSON key is the name without its "m".
struct WordField {
    // Serves as the JSON key and, with an m put before it, as the name in ToString. Renaming one
    // makes existing files lose that value on reading.
    const char* key;
    WORD WeldLibraryEntry::*member;
};
struct TextField {
    const char* key;
    std::string WeldLibraryEntry::*member;
};

constexpr WordField kWordFields[] = {
    {"GroupSymbolID", &WeldLibraryEntry::mGroupSymbolID},
    {"GroupSubtypeID", &WeldLibraryEntry::mGroupSubtypeID},
    {"WireType", &WeldLibraryEntry::mWireType},
    {"WireSizeEnglish", &WeldLibraryEntry::mWireSizeEnglish},
    {"WireSizeFactorEnglish", &WeldLibraryEntry::mWireSizeFactorEnglish},
    {"WireSizeMetric", &WeldLibraryEntry::mWireSizeMetric},
    {"WireSizeCalculated", &WeldLibraryEntry::mWireSizeCalculated},
    {"GasType", &WeldLibraryEntry::mGasType},
    {"MinAmpRating", &WeldLibraryEntry::mMinAmpRating},
    {"PackageFlags", &WeldLibraryEntry::mPackageFlags},
    {"HideFlag", &WeldLibraryEntry::mHideFlag},
};
const TextField kTextFields[] = {
    {"WireText", &WeldLibraryEntry::mWireText},
    {"GasText", &WeldLibraryEntry::mGasText},
    {"PartText", &WeldLibraryEntry::mPartText},
};

}  // namespace

// The texts are taken by value and moved in, which spares a second copy. The eleven WORD
// parameters share one type, so the compiler does not notice two of them swapped.
WeldLibraryEntry::WeldLibraryEntry(WORD groupSymbolID, WORD groupSubtypeID, WORD wireType,
                                   WORD wireSizeEnglish, WORD wireSizeFactorEnglish, WORD wireSizeMetric,
                                   WORD wireSizeCalculated, WORD gasType, WORD minAmpRating,
                                   WORD packageFlags, WORD hideFlag, std::string wireText,
                                   std::string gasText, std::string partText)
    : mGroupSymbolID(groupSymbolID),
      mGroupSubtypeID(groupSubtypeID),
      mWireType(wireType),
      mWireSizeEnglish(wireSizeEnglish),
      mWireSizeFactorEnglish(wireSizeFactorEnglish),
      mWireSizeMetric(wireSizeMetric),
      mWireSizeCalculated(wireSizeCalculated),
      mGasType(gasType),
      mMinAmpRating(minAmpRating),
      mPackageFlags(packageFlags),
      mHideFlag(hideFlag),
      mWireText(std::move(wireText)),
      mGasText(std::move(gasText)),
      mPartText(std::move(partText)) {}

bool WeldLibraryEntry::WriteToJSON(cJSON* object) const {
    if (object == nullptr) {
        return false;
    }
    for (const WordField& field : kWordFields) {
        WriteWORDToJSON(object, field.key, this->*field.member);
    }
    for (const TextField& field : kTextFields) {
        WriteStringToJSON(object, field.key, this->*field.member);
    }
    return true;
}

// Fills members in place without resetting them first, so reading into a used entry can leave old
// values where a key is absent. ReadWeldLibraryFile starts from a new entry for that reason.
bool WeldLibraryEntry::ReadFromJSON(cJSON* object) {
    if (object == nullptr) {
        return false;
    }
    for (const WordField& field : kWordFields) {
        ReadWORDFromJSON(object, field.key, this->*field.member);
    }
    for (const TextField& field : kTextFields) {
        ReadStringFromJSON(object, field.key, this->*field.member);
    }
    return true;
}

bool WeldLibraryEntry::operator==(const WeldLibraryEntry& other) const {
    for (const WordField& field : kWordFields) {
        if (this->*field.member != other.*field.member) {
            return false;
        }
    }
    for (const TextField& field : kTextFields) {
        if (this->*field.member != other.*field.member) {
            return false;
        }
    }
    return true;
}

std::string WeldLibraryEntry::ToString() const {
    std::string text;
    for (const WordField& field : kWordFields) {
        // Only the first word finds the text empty and gets no newline: 3 and 1 give
        // mGroupSymbolID=3, a newline, then mGroupSubtypeID=1.
        text += std::string(text.empty() ? "" : "\n") + "m" + field.key + "=" +
                std::to_string(this->*field.member);
    }
    for (const TextField& field : kTextFields) {
        // The newline needs no test, as the word loop has already put text in front.
        text += std::string("\nm") + field.key + "=" + this->*field.member;
    }
    return text;
}
