/*
 * Checks how a MemorySlotEntry is packed into a MemorySlotSettingsReport, two 16-bit words to one
 * 32-bit member, and how it comes back. A table sets one pair of words at a time, a second test
 * compares edge values worked out by hand, and a third sends a full entry through ConvertTo,
 * ToJson, FromJson and ConvertFrom. Pointers to members let the tests walk over the words of an
 * entry in a loop. The last test is about ShimError and its conversion to and from a message.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Common/MemorySlots/MemorySlotEntry.h"
#include "Common/MemorySlots/ShimError.h"
#include "EventTypes/MemorySlotTypes.h"
#include "MemorySlotEntryPrint.h"

namespace {

using Kelvane::MemorySlotSettingsReport;
using WordMember = WORD MemorySlotEntry::*;

// The list comes from the macro MEMORY_SLOT_PARAMETER_WORDS, which applies ADD_WORD to its names,
// so a word added to that macro is covered here without an edit.
std::vector<WordMember> parameterWords() {
    std::vector<WordMember> words;
#define ADD_WORD(name) words.push_back(&MemorySlotEntry::name);
    MEMORY_SLOT_PARAMETER_WORDS(ADD_WORD)
#undef ADD_WORD
    return words;
}

// The wire's integer members as the receiver sees them: the numbers of the report's JSON text.
std::map<std::string, int64_t> wireIntegers(MemorySlotSettingsReport& report) {
    std::string text;
    // EXPECT and not ASSERT: the fatal form returns without a value and does not compile in a
    // function that returns a map.
    EXPECT_TRUE(report.ToJson(text));
    cJSON* object = cJSON_Parse(text.c_str());
    std::map<std::string, int64_t> numbers;
    const cJSON* item = nullptr;
    // cJSON keeps the members of an object in the same child list as the elements of an array, so
    // the array macro serves here too.
    cJSON_ArrayForEach(item, object) {
        if (cJSON_IsNumber(item)) {
            // valuedouble holds a 32-bit integer exactly, signed or unsigned, whereas valueint
            // stops at the limits of int.
            numbers[item->string] = static_cast<int64_t>(item->valuedouble);
        }
    }
    // The map holds its own copies of the keys, so the tree can be freed before the return.
    cJSON_Delete(object);
    return numbers;
}

// Takes one row at a time with a fresh entry in which just that row's words are set. A word that
// lands under another key or in the other half then gives a wrong number somewhere.
TEST(MemorySlotReportPacking, EveryKeyCarriesItsTwoWords) {
    // The packing both programs agree on: key, low word, high word (nullptr: always 0).
    struct Row {
        const char* key;
        WordMember low;
        WordMember high;
    };
    using E = MemorySlotEntry;
    const Row rows[] = {
        {"A", &E::mADT_PRESET_PROCESS_ID, &E::mADT_PRESET_ARC_CONTROL},
        {"B", &E::mADT_PRESET_ARC_CONTROL_MAX, &E::mADT_PRESET_ARC_CONTROL_MIN},
        {"C", &E::mADT_LIMIT_ARC_CONTROL_HIGH, &E::mADT_LIMIT_ARC_CONTROL_LOW},
        {"D", &E::mADT_PRESET_ARC_LENGTH, &E::mADT_PRESET_ARC_LENGTH_BIAS},
        {"E", &E::mADT_PRESET_ARC_LENGTH_MAX, &E::mADT_PRESET_ARC_LENGTH_MIN},
        {"F", &E::mADT_LIMIT_ARC_LENGTH_HIGH, &E::mADT_LIMIT_ARC_LENGTH_LOW},
        {"G", &E::mADT_PRESET_CURRENT, &E::mADT_PRESET_CURRENT_MAX},
        {"H", &E::mADT_PRESET_CURRENT_MIN, &E::mADT_LIMIT_CURRENT_HIGH},
        {"I", &E::mADT_LIMIT_CURRENT_LOW, &E::mADT_PRESET_SPEED},
        {"J", &E::mADT_PRESET_SPEED_AMPERAGE, &E::mADT_PRESET_SPEED_MAX},
        {"K", &E::mADT_PRESET_SPEED_MIN, &E::mADT_LIMIT_SPEED_HIGH},
        {"L", &E::mADT_LIMIT_SPEED_LOW, &E::mADT_PRESET_VOLTAGE},
        {"M", &E::mADT_PRESET_VOLTAGE_MAX, &E::mADT_PRESET_VOLTAGE_MIN},
        {"N", &E::mADT_LIMIT_VOLTAGE_HIGH, &E::mADT_LIMIT_VOLTAGE_LOW},
        {"O", &E::mADT_PRESET_SEQUENCE_TYPE, &E::mADT_PRESET_TRIGGER_TIME},
        {"P", &E::mADT_TRIGGER_SELECT, &E::mADT_TRIGGER_SELECT_MEMORY},
        {"Q", &E::mADT_TRIGGER_TACK_TIME, &E::mADT_PRESET_WIRE_CLEAN_TIME},
        {"R", &E::mADT_PRESET_PREFLOW, &E::mADT_PRESET_PREFLOW_TIME},
        {"S", &E::mADT_AUTO_JOG_DISTANCE, &E::mADT_AUTO_PURGE_TIME},
        {"T", &E::mADT_PRESET_RUN_IN_MODE, &E::mADT_PRESET_RUN_IN_SPEED},
        {"U", &E::mADT_PRESET_RUN_IN_SPEED_MAX, &E::mADT_PRESET_RUN_IN_SPEED_MIN},
        {"V", &E::mADT_PRESET_START_MODE, &E::mADT_PRESET_HALVEK_TIME},
        {"W", &E::mADT_START_ARC_LENGTH, &E::mADT_START_ARC_LENGTH_BIAS},
        {"X", &E::mADT_START_DWELL_TIME, &E::mADT_START_RAMP_TIME},
        {"Y", &E::mADT_START_SPEED, &E::mADT_START_SPEED_AMPERAGE},
        {"Z", &E::mADT_START_TACK_TIME, &E::mADT_START_VOLTAGE},
        {"AA", &E::mADT_PRESET_CRATER_MODE, &E::mADT_CRATER_ARC_LENGTH},
        {"AB", &E::mADT_CRATER_ARC_LENGTH_BIAS, &E::mADT_CRATER_DWELL_TIME},
        {"AC", &E::mADT_CRATER_RAMP_TIME, &E::mADT_CRATER_SPEED},
        {"AD", &E::mADT_CRATER_SPEED_AMPERAGE, &E::mADT_CRATER_TACK_TIME},
        {"AE", &E::mADT_CRATER_VOLTAGE, &E::mADT_PRESET_BURNBACK_TIME},
        {"AF", &E::mADT_PRESET_POSTFLOW, &E::mADT_PRESET_POSTFLOW_TIME},
        {"AG", &E::mADT_RETRACT_DISTANCE, &E::mADT_RETRACT_ENABLE},
        {"AH", &E::mADT_WELD_TACK_TIME, &E::mADT_PROFILE_ARC_LENGTH},
        {"AI", &E::mADT_PROFILE_ARC_LENGTH_BIAS, &E::mADT_PROFILE_FREQUENCY},
        {"AJ", &E::mADT_PROFILE_SPEED, &E::mADT_PROFILE_SPEED_AMPERAGE},
        {"AK", &E::mADT_PROFILE_SPEED_DELTA, &E::mADT_PROFILE_SPEED_DELTA_MAX},
        {"AL", &E::mADT_PROFILE_SPEED_DELTA_MIN, &E::mADT_PROFILE_VOLTAGE},
        {"AM", &E::mADT_PRESET_PROFILE_MODE, &E::mADT_PGM_GROUP_ID},
        {"AN", &E::mADT_PGM_SUB_TYPE_ID, nullptr},
    };
    // A to Z are 26 keys and AA to AN are 14 more. The 40 rows name 79 words, because AN has no
    // high one.
    ASSERT_EQ(std::size(rows), 40u);

    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        MemorySlotEntry entry;
        // The four bytes differ, so swapped halves or swapped bytes would show: low 0x0102 and
        // high 0x0304 make 0x03040102.
        entry.*row.low = 0x0102;
        if (row.high != nullptr) {
            entry.*row.high = 0x0304;
        }
        MemorySlotSettingsReport report;
        entry.ConvertTo(report);
        // Packed keys have one or two letters. Numeric members with longer names are passed over
        // by the size test below.
        for (const auto& [key, number] : wireIntegers(report)) {
            if (key == row.key) {
                EXPECT_EQ(number, row.high != nullptr ? 0x03040102 : 0x0102);
            } else if (key.size() <= 2) {  // the other keys A .. AN
                EXPECT_EQ(number, 0) << key;
            }
        }
    }
}

// The report object is used for several entries in turn. The comparison at the end holds only if
// ConvertTo overwrites the AM and AH values left by the step before.
TEST(MemorySlotReportPacking, EdgesOfThePacking) {
    MemorySlotEntry entry;
    entry.mADT_PRESET_ARC_CONTROL = 1;
    MemorySlotSettingsReport report;
    entry.ConvertTo(report);
    // Only the high half is set: 1 << 16 is 65536.
    EXPECT_EQ(report.get_A(), 65536u);

    entry = MemorySlotEntry();
    entry.mADT_PRESET_PROFILE_MODE = 2;
    entry.mADT_PGM_GROUP_ID = 3;
    entry.mADT_WELD_TACK_TIME = 4;
    entry.ConvertTo(report);
    // Low word 2 and high word 3 give 3 * 65536 + 2 = 196610.
    EXPECT_EQ(report.get_AM(), 196610u);
    // mADT_WELD_TACK_TIME is the low word of AH and its partner is 0, so the 4 comes through
    // unshifted.
    EXPECT_EQ(report.get_AH(), 4u);

    // A high word from 0x8000 up travels as a negative number and comes back whole.
    entry = MemorySlotEntry();
    entry.mADT_PRESET_ARC_CONTROL = 0xFFFF;
    entry.ConvertTo(report);
    // 0xFFFF in the high half is 0xFFFF0000, which is 4294901760 unsigned; as a signed 32-bit
    // number that is 4294901760 - 4294967296 = -65536.
    EXPECT_EQ(wireIntegers(report)["A"], -65536);
    std::string text;
    ASSERT_TRUE(report.ToJson(text));
    MemorySlotSettingsReport received;
    ASSERT_TRUE(received.FromJson(text));
    MemorySlotEntry back;
    back.ConvertFrom(received);
    EXPECT_EQ(back.mADT_PRESET_ARC_CONTROL, 0xFFFF);

    // The high word of AN carries nothing.
    received.set_AN(0xFFFF0005u);
    back.ConvertFrom(received);
    // The low 16 bits of 0xFFFF0005 are 5; the 0xFFFF above them is dropped.
    EXPECT_EQ(back.mADT_PGM_SUB_TYPE_ID, 5);
    // With the same 5 in the entry, comparing the whole of both shows that the upper half of AN
    // reached no other member.
    entry.mADT_PGM_SUB_TYPE_ID = 5;
    EXPECT_EQ(back, entry);
}

TEST(MemorySlotReportPacking, DistinctValuesInEveryWordSurviveTheWire) {
    MemorySlotEntry entry;
    entry.mIsActive = true;
    entry.mControlByte = 0xA5;
    entry.mPartText = "Bracket 12";
    entry.mSlotId = 0xFFFE;
    // Counting up gives the words different values, so two swapped words are noticed. The 33rd
    // word gets 0x8000, and from there on the top bit is set, which covers the negative numbers on
    // the wire.
    WORD value = 0x7FE0;
    for (WordMember word : parameterWords()) {
        entry.*word = value++;
    }

    MemorySlotSettingsReport sent;
    entry.ConvertTo(sent);
    std::string text;
    ASSERT_TRUE(sent.ToJson(text));
    MemorySlotSettingsReport received;
    ASSERT_TRUE(received.FromJson(text));
    MemorySlotEntry back;
    back.ConvertFrom(received);
    EXPECT_EQ(back, entry);
    // Comparing the texts as well means the result does not rest on the equality operator alone.
    EXPECT_EQ(back.ToString(), entry.ToString());

    // Two entries differing only in the profile mode differ on the wire too.
    MemorySlotEntry other = entry;
    // The sum is computed as int, hence the cast back to WORD.
    other.mADT_PRESET_PROFILE_MODE = static_cast<WORD>(other.mADT_PRESET_PROFILE_MODE + 1);
    EXPECT_NE(other, entry);
    MemorySlotSettingsReport otherReport;
    other.ConvertTo(otherReport);
    // The profile mode is the low word of AM, so this is the member where the difference has to
    // appear.
    EXPECT_NE(otherReport.get_AM(), sent.get_AM());
}

// Convert goes from its first argument to its second, and the argument types pick the direction.
// Code 3 must arrive in the message together with its text.
TEST(ShimErrorConversion, MessageCarriesCodeAndText) {
    ShimError error;
    error.SetErrorCode(ShimError::ErrorCode::SHIM_ERROR_ERROR_CODE_TRIGGER_PULLED_DURING_SLOT_ACTION);
    Kelvane::ShimErrorMessage message;
    ShimError::Convert(error, message);
    EXPECT_EQ(message.get_ErrorCode(), 3u);
    EXPECT_EQ(message.get_ErrorString(), "Shim Error - Trigger pulled during slot action.");

    // 65539 is 65536 + 3. The message can hold more than 16 bits, but the conversion keeps the low
    // 16, which gives code 3 again.
    message.set_ErrorCode(65539);
    ShimError received;
    ShimError::Convert(message, received);
    EXPECT_EQ(received.GetErrorCode(),
              ShimError::ErrorCode::SHIM_ERROR_ERROR_CODE_TRIGGER_PULLED_DURING_SLOT_ACTION);
}

}  // namespace
