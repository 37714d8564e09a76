/*
 * Converts between the bridge's records and the fixed-layout bodies exchanged with the PC. The
 * packers write into the caller's buffer at fixed offsets and return no size, so the buffer must
 * already have the full size given in the header. The way back walks a table that pairs body
 * offsets with request setters and reads through a bounds-checked helper. Packing takes its word
 * order from a macro list while unpacking uses literal offsets, so the two have to be kept in step
 * by hand.
 */
#include "KelvaneQuorvantine/SlotBodies.h"

#include <cstdlib>
#include <cstring>

#include "KelvaneQuorvantine/BytePacking.h"

namespace Quorvantine {

namespace {

// Two single bytes and the eight-character part text come before the words.
constexpr size_t kFirstWordOffset = 10;
constexpr size_t kPartTextWidth = 8;

using Request = Kelvane::FleetManagementDownloadRequest;
using Setter = void (Request::*)(uint32_t);

// The words of a received slot that the request takes, by their offset in the body.
struct TakenWord {
    size_t offset;
    Setter set;
};

// Word n of the packed slot, counted from 0, sits at offset 10 + 2n, so offset 12 is the second
// word. Words without a row, such as those at 10 and 14, are ignored on receipt. The last row,
// 162, ends exactly at the 164-byte limit.
constexpr TakenWord kTakenWords[] = {
    {12, &Request::set_presetArcControl},      {18, &Request::set_limitArcControlHigh},
    {20, &Request::set_limitArcControlLow},    {22, &Request::set_presetArcLength},
    {30, &Request::set_limitArcLengthHigh},    {32, &Request::set_limitArcLengthLow},
    {34, &Request::set_presetCurrent},         {40, &Request::set_limitCurrentHigh},
    {42, &Request::set_limitCurrentLow},       {44, &Request::set_presetWireFeedSpeed},
    {52, &Request::set_limitWfsHigh},          {54, &Request::set_limitWfsLow},
    {56, &Request::set_presetVoltage},         {62, &Request::set_limitVoltHigh},
    {64, &Request::set_limitVoltLow},          {66, &Request::set_presetSequenceType},
    {70, &Request::set_triggerSelect},         {72, &Request::set_triggerSelectMemory},
    {74, &Request::set_triggerTackTime},       {76, &Request::set_presetWireCleanTime},
    {78, &Request::set_presetPreflow},         {80, &Request::set_presetPreflowTime},
    {82, &Request::set_presetAutoJogDistance}, {84, &Request::set_presetAutoPurgeTime},
    {86, &Request::set_presetRunInMode},       {88, &Request::set_presetRunInSpeed},
    {94, &Request::set_presetStartMode},       {96, &Request::set_presetHalvekTime},
    {98, &Request::set_startArcLength},        {102, &Request::set_startDwellTime},
    {104, &Request::set_startRampTime},        {106, &Request::set_startSpeed},
    {110, &Request::set_startTackTime},        {112, &Request::set_startVoltage},
    {114, &Request::set_presetCraterMode},     {116, &Request::set_craterArcLength},
    {120, &Request::set_craterDwellTime},      {122, &Request::set_craterRampTime},
    {124, &Request::set_craterSpeed},          {128, &Request::set_craterTackTime},
    {130, &Request::set_craterVoltage},        {132, &Request::set_presetBurnbackTime},
    {134, &Request::set_presetPostflow},       {136, &Request::set_presetPostflowTime},
    {138, &Request::set_retractDistance},      {140, &Request::set_retractEnable},
    {142, &Request::set_weldTackTime},         {144, &Request::set_presetProfileMode},
    {146, &Request::set_profileArcLength},     {150, &Request::set_profileFrequence},
    {152, &Request::set_profileSpeed},         {156, &Request::set_profileSpeedDelta},
    {162, &Request::set_profileVoltage},
};
// Adding or dropping a row stops the build until this count is changed too.
static_assert(sizeof kTakenWords / sizeof kTakenWords[0] == 53, "the 53 words a slot download takes");

// A short body yields zeros instead of an error: with 100 bytes, the word at 98 is read and the
// one at 102 becomes 0.
uint8_t byteAt(const uint8_t* body, size_t length, size_t offset) {
    return offset < length ? body[offset] : 0;
}

}  // namespace

void PackWeldLibrarySummary(const std::string& partNumber, uint16_t entries, uint8_t* body) {
    PackAString(partNumber, 10, body);
    PackAWord(entries, body + 10);
}

void PackWeldLibraryEntry(uint16_t index, const WeldLibraryEntry& entry, uint8_t* body) {
    // Clears the whole entry first, so a byte that the packers below leave alone goes out as 0.
    std::memset(body, 0, kWeldLibraryEntrySize);
    PackAWord(index, body);
    PackAWord(entry.mGroupSymbolID, body + 2);
    PackAWord(entry.mWireType, body + 4);
    PackAWord(entry.mWireSizeEnglish, body + 6);
    PackAWord(entry.mWireSizeFactorEnglish, body + 8);
    PackAWord(entry.mWireSizeMetric, body + 10);
    PackAWord(entry.mWireSizeCalculated, body + 12);
    PackAWord(entry.mGasType, body + 14);
    PackAWord(entry.mMinAmpRating, body + 16);
    PackAWord(entry.mPackageFlags, body + 18);
    PackAWord(entry.mHideFlag, body + 20);
    PackAString(entry.mWireText, 20, body + 22);
    PackAString(entry.mGasText, 20, body + 42);
    PackAString(entry.mPartText, 8, body + 62);
    PackAWord(entry.mGroupSubtypeID, body + 70);
}

void PackMemorySlot(uint8_t slotNumber, const MemorySlotEntry& slot, uint8_t* body) {
    body[0] = slotNumber;
    body[1] = slot.mControlByte;
    PackAString(slot.mPartText, kPartTextWidth, body + 2);
    uint8_t* at = body + kFirstWordOffset;
    // The words in declaration order up to the profile voltage; the two after it are not sent.
#define SLOT_BODY_WORD(name)                    \
    if (at + 2 <= body + kMemorySlotBodySize) { \
        PackAWord(slot.name, at);               \
        at += 2;                                \
    }
    // The bounds check lets 77 words through, (164 - 10) / 2, and skips the rest. Inserting a word
    // in the middle of the list shifts all later ones by two bytes, and the offsets in kTakenWords
    // must then move as well.
    MEMORY_SLOT_PARAMETER_WORDS(SLOT_BODY_WORD)
#undef SLOT_BODY_WORD
}

Kelvane::FleetManagementDownloadRequest MemorySlotBodyToDownloadRequest(const uint8_t* body, size_t length) {
    Request request;
    request.set_Id(byteAt(body, length, 0));
    request.set_ControlByte(byteAt(body, length, 1));
    // The extra zero byte keeps a text that fills all eight characters terminated. Copying through
    // byteAt() also means GetPackedString() gets eight readable bytes however short the body is.
    char text[kPartTextWidth + 1] = {};
    for (size_t i = 0; i < kPartTextWidth; ++i) {
        text[i] = static_cast<char>(byteAt(body, length, 2 + i));
    }
    const std::string partText = GetPackedString(kPartTextWidth, reinterpret_cast<const uint8_t*>(text));
    // strtol stops at the first character that is not a digit, so "12A" gives 12 and a text
    // without a leading number gives 0.
    request.set_programPartNumber(static_cast<uint32_t>(std::strtol(partText.c_str(), nullptr, 10)));
    // The byte at the higher offset is passed first. Each setter runs even when its bytes lie past
    // the end, so the request then carries an explicit 0.
    for (const auto& word : kTakenWords) {
        (request.*
         word.set)(GetUInt(byteAt(body, length, word.offset + 1), byteAt(body, length, word.offset)));
    }
    // Fixed at 1 for each request; it is not taken from the body.
    request.set_presetSynergic(1);
    return request;
}

}  // namespace Quorvantine
