#pragma once
// One weld program of the machine's weld library: process group, wire, gas and package data in
// the machine's raw identifiers, with its JSON form (words as decimal strings).

#include <cjson/cJSON.h>

#include <string>

#include "Common/Helper/CommonTypes.h"

class WeldLibraryEntry {
  public:
    WeldLibraryEntry() = default;
    WeldLibraryEntry(WORD groupSymbolID, WORD groupSubtypeID, WORD wireType, WORD wireSizeEnglish,
                     WORD wireSizeFactorEnglish, WORD wireSizeMetric, WORD wireSizeCalculated, WORD gasType,
                     WORD minAmpRating, WORD packageFlags, WORD hideFlag, std::string wireText,
                     std::string gasText, std::string partText);
    virtual ~WeldLibraryEntry() = default;

    // Writes the fourteen keys in member order; false only for a null object.
    bool WriteToJSON(cJSON* object) const;
    // Reads the fourteen keys; a key that is missing, not a string or (for a word) not a number
    // leaves its member as it was. False only for a null object.
    bool ReadFromJSON(cJSON* object);
    // One "mName=value" line per member.
    std::string ToString() const;
    // Equal when every member is.
    bool operator==(const WeldLibraryEntry& other) const;
    bool operator!=(const WeldLibraryEntry& other) const { return !(*this == other); }

    WORD mGroupSymbolID = 0;
    WORD mGroupSubtypeID = 0;
    WORD mWireType = 0;
    WORD mWireSizeEnglish = 0;
    WORD mWireSizeFactorEnglish = 0;
    WORD mWireSizeMetric = 0;
    WORD mWireSizeCalculated = 0;
    WORD mGasType = 0;
    WORD mMinAmpRating = 0;
    WORD mPackageFlags = 0;
    WORD mHideFlag = 0;
    std::string mWireText = "no wire text";
    std::string mGasText = "no gas text";
    std::string mPartText = "no-part";
};
