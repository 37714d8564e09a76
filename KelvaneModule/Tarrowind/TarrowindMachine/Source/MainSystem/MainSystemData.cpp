/*
 * Answers reads of the data dictionary, the time and the life counters by looking a record up and
 * packing it into the caller's buffer. The table getters share one shape: the wide index from the
 * wire is range-checked before it is narrowed to the dictionary's index type, a fallback record
 * stands in for a missing item, and the bool tells the two cases apart. List entries and fields
 * also put their text behind the fixed-size set through packSetAndText. The serial, information
 * and calibration calls give fixed answers, and nothing is kept here between calls.
 */
#include "MainSystem/MainSystemData.h"

#include <cstring>

#include "Functions/ByteOrder.h"
#include "MainData/MainData.h"
#include "MainNetwork/MainNetworkTypes.h"
#include "MainSystem/MainStatus.h"
#include "MainSystem/MainSystem.h"

namespace {

// Set and text of a list entry or a field; the text is cut where the response would overflow.
uint16_t packSetAndText(uint8_t* out, uint16_t setSize, const char* text) {
    // setSize must not exceed AN_ENET_PAYLOAD_MAX: the difference lands in an unsigned size_t, so
    // a negative one would become a huge room and lift the limit.
    const size_t room = AN_ENET_PAYLOAD_MAX - setSize;
    const size_t length = text == nullptr ? 0 : strnlen(text, room);
    std::memcpy(out + setSize, text, length);
    // No terminating zero is copied, so this sum alone tells where the text ends: a set of 16
    // bytes with the text "Wire" gives 20.
    return static_cast<uint16_t>(setSize + length);
}

}  // namespace

uint16_t GetMainSystemDataTableConstantCount(void) { return MAIN_DATA_CONSTANT_COUNT; }

bool GetMainSystemDataTableConstant(uint16_t index, uint8_t* out) {
    // Stays all zero when the index is out of range, so the pack below has defined values to write
    // in both cases.
    AD_SYS_TABLE_CONSTANT_T constant{0, 0};
    const bool found = index < MAIN_DATA_CONSTANT_COUNT;
    if (found) {
        constant.Value = GetMainDataConstant(static_cast<uint8_t>(index), &constant.Token);
    }
    PackMainDataConstant(out, &constant);
    return found;
}

bool GetMainSystemDataTableList(uint16_t list, uint8_t* out) {
    // Without the range test the cast would fold a high number onto a low one: list 258 would be
    // answered with list 2.
    const AD_SYS_TABLE_LIST_T* found = list < 256 ? GetMainDataList(static_cast<uint8_t>(list)) : nullptr;
    const AD_SYS_TABLE_LIST_T missing{ADS_LIST_NONE, 0, 0, 0};
    PackMainDataList(out, found != nullptr ? found : &missing);
    return found != nullptr;
}

bool GetMainSystemDataTableUnit(uint16_t unit, uint8_t* out) {
    // The unit indexes the MainDataUnit array directly below, so this test is what keeps the
    // access inside the table.
    const bool found = unit < MAIN_DATA_UNIT_COUNT;
    // Scaled as the plain units of the dictionary are.
    const AD_SYS_TABLE_UNIT_T missing{ADS_UNIT_NONE, ADS_RAW_UNIT_NONE, 1, 0, 0};
    PackMainDataUnit(out, found ? &MainDataUnit[unit] : &missing);
    return found;
}

bool GetMainSystemDataTableLayout(uint16_t table, uint8_t* out) {
    const MAIN_DATA_TABLE_T* found = table < 256 ? GetMainDataTable(static_cast<uint8_t>(table)) : nullptr;
    const AD_SYS_TABLE_LAYOUT_T missing{
        ADS_TYPE_NONE, ADS_GROUP_NONE, ADS_ACCESS_NONE, ADS_DIM_NONE, 0, 0, 1};
    PackMainDataLayout(out, found != nullptr ? &found->Layout : &missing);
    return found != nullptr;
}

bool GetMainSystemDataTableTokenRule(uint16_t index, uint8_t* out) {
    const AD_SYS_TOKEN_RULE_T* found =
        index < 256 ? GetMainDataTableTokenRule(static_cast<uint8_t>(index)) : nullptr;
    const AD_SYS_TOKEN_RULE_T missing{0, ADS_RULE_NONE, 0, 0};
    PackMainDataTokenRule(out, found != nullptr ? found : &missing);
    return found != nullptr;
}

bool GetMainSystemDataTableListEntry(uint16_t list, uint32_t entry, uint8_t* out, uint16_t* size) {
    // The two limits differ because a list number is narrowed to 8 bits and an entry number to 16:
    // unchecked, entry 65537 would be answered as entry 1.
    const MAIN_DATA_LIST_ENTRY_T* found =
        list < 256 && entry < 65536
            ? GetMainDataListEntry(static_cast<uint8_t>(list), static_cast<uint16_t>(entry))
            : nullptr;
    if (found == nullptr) {
        // The size is set on this path too, so a caller can send the zero set without looking at
        // the result first.
        std::memset(out, 0, AD_SYS_TABLE_ENTRY_SET_SIZE);
        *size = AD_SYS_TABLE_ENTRY_SET_SIZE;
        return false;
    }
    const AD_SYS_TABLE_ENTRY_SET_T set = GetMainDataEntrySet(found);
    PackMainDataEntrySet(out, &set);
    *size = packSetAndText(out, AD_SYS_TABLE_ENTRY_SET_SIZE, found->Text);
    return true;
}

bool GetMainSystemDataTableField(uint16_t table, uint32_t field, uint8_t* out, uint16_t* size) {
    // Unlike list entries, fields are numbered in 8 bits, hence the limit of 256 for both
    // arguments.
    const MAIN_DATA_FIELD_T* found =
        table < 256 && field < 256
            ? GetMainDataTableField(static_cast<uint8_t>(table), static_cast<uint8_t>(field))
            : nullptr;
    if (found == nullptr) {
        std::memset(out, 0, AD_SYS_TABLE_FIELD_SET_SIZE);
        *size = AD_SYS_TABLE_FIELD_SET_SIZE;
        return false;
    }
    PackMainDataFieldSet(out, &found->Set);
    *size = packSetAndText(out, AD_SYS_TABLE_FIELD_SET_SIZE, found->Text);
    return true;
}

uint16_t GetMainSystemDataSerial(char* text, uint16_t max) {
    if (text != nullptr && max > 0) {
        text[0] = '\0';
    }
    return 0;
}

void GetMainSystemDataTimeCounter(uint8_t* out) {
    // One snapshot supplies minutes, milliseconds and zone, so the three belong to the same
    // instant; separate reads could fall on both sides of a minute change.
    const AD_TIME_T now = GetMainSystemTime();
    PutU32Le(out, MainStatusData.UpCounter1ms);
    PutU32Le(out + 4, now.CountMinutes);
    PutU16Le(out + 8, now.Milliseconds);
    // The signed offset travels as its two's complement pattern: -60 becomes 0xFFC4 and goes out
    // as the bytes C4 FF.
    PutU16Le(out + 10, static_cast<uint16_t>(now.ZoneOffset));
}

uint32_t GetMainSystemDataLifeCounter(uint8_t index, bool sinceReset) {
    return GetMainDataLifeCounter(index, sinceReset);
}

bool GetMainSystemDataInformation(uint8_t, uint16_t* symbol) {
    if (symbol != nullptr) {
        *symbol = ADS_INFO_NONE;
    }
    return false;
}

uint8_t SetMainSystemDataInformation(uint8_t, const char*) { return AD_SYS_ERROR_STORAGE; }

void RunMainSystemDataCalibration(void) {}

uint16_t GetMainSystemDataNetworkValueU16(const uint8_t* pairs, uint16_t count, uint16_t token,
                                          uint16_t fallback) {
    if (pairs == nullptr) {
        return fallback;
    }
    // A pair takes 4 bytes, the value 2 bytes behind its token: pair 2 has its token at byte 8 and
    // its value at byte 10. The caller must supply 4 * count readable bytes.
    for (uint16_t i = 0; i < count; i++) {
        if (GetU16Le(pairs + 4 * i) == token) {
            return GetU16Le(pairs + 4 * i + 2);
        }
    }
    return fallback;
}
