#pragma once
// Message bodies as the PC application writes and reads them, from the message tables alone.
// Little-endian numbers, IEEE-754 single floats, blank-filled text without terminator.
//
// Builders for the PC-to-bridge bodies whose layout is short enough to name here; the larger
// ones (long general configuration, part, weld and part-tracking configuration, memory slot,
// operator event, weld information) are written with BodyBuilder's field setters at their
// offsets. Decoders for the bridge-to-PC bodies; each gives nullopt when the body is too short.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PcFrameCodec.h"
#include "PcPeer.h"

namespace QuorvantinePeer {

// A body of fixed size, zero-filled, written field by field. A field beyond the size throws
// std::out_of_range (a fault of the test, not of the bridge).
class BodyBuilder {
  public:
    explicit BodyBuilder(size_t size) : mBytes(size, 0) {}
    BodyBuilder& u8(size_t offset, uint8_t value);
    BodyBuilder& u16(size_t offset, uint16_t value);
    BodyBuilder& u32(size_t offset, uint32_t value);
    BodyBuilder& f32(size_t offset, float value);
    BodyBuilder& text(size_t offset, size_t width, const std::string& value);
    const Bytes& bytes() const { return mBytes; }
    operator const Bytes&() const { return mBytes; }

  private:
    void need(size_t offset, size_t width) const;
    Bytes mBytes;
};

uint16_t readU16(const uint8_t* at);
uint32_t readU32(const uint8_t* at);
float readF32(const uint8_t* at);

// --- PC to bridge -------------------------------------------------------------------------

struct GeneralConfigurationShort {
    uint8_t currentSensor = 3;
    uint8_t weldEndRequirementMs = 0;
    uint16_t weldStartCurrentThreshold = 0;
    uint8_t gasType = 0;
    uint8_t preStartData = 0;
    uint8_t postEndData = 0;
    uint8_t sampleRate = 0;
    uint8_t generalSettings = 0;
};
// 0x00, 9 bytes.
Bytes generalConfigurationBody(const GeneralConfigurationShort& fields);
// 0x83, 6 bytes: month, day, year - 2000, seconds, minutes, hours.
Bytes setTimeBody(uint8_t month, uint8_t day, uint8_t yearSince2000, uint8_t seconds, uint8_t minutes,
                  uint8_t hours);
// 0xA3: the part id.
Bytes partSelectionBody(uint16_t partId);
// 0x09: the function, then its argument bytes.
Bytes buttonBody(uint8_t function, const Bytes& arguments = {});
// 0x2C: version a.b.c.d.
Bytes pcVersionBody(uint8_t a, uint8_t b, uint8_t c, uint16_t d);
// 0x0F: the number of slots to come.
Bytes memorySlotSetSummaryBody(uint8_t count);
// 0x91 and 0x92: two switch bytes.
Bytes realTimeSwitchBody(uint8_t first, uint8_t second);
// 0x93, 0x95, 0xA2, 0x94: one byte (alarm reset, ignore welds, part clamp, simulated weld s).
Bytes oneByteBody(uint8_t value);
// 0x84 and any other empty body.
inline Bytes emptyBody() { return {}; }

// --- bridge to PC -------------------------------------------------------------------------

struct TimeStamp {
    int month, day, year, hour, minute, second;  // year in full
};
std::optional<TimeStamp> decodeTimeStamp(const Bytes& body, size_t offset = 0);

struct DebugBody {
    TimeStamp time;
    uint8_t flags;
    uint8_t kind;  // 1 text, 6 value, 9 api error
    uint16_t errorId = 0;
    uint32_t value = 0;
    size_t declaredTextLength = 0;
    std::string text;
};
std::optional<DebugBody> decodeDebug(const Bytes& body);

struct MachineStateBody {
    TimeStamp time;
    uint8_t major, minor;
    std::optional<uint16_t> lockCode;  // the 10-byte lock state
};
std::optional<MachineStateBody> decodeMachineState(const Bytes& body);

struct WeldStartEndBody {
    uint8_t event;
    uint16_t partId, weldId;
    uint32_t arcTime;
};
std::optional<WeldStartEndBody> decodeWeldStartEnd(const Bytes& body);

struct FeatureSetBody {
    uint16_t partId, weldId;
    uint8_t mode;
    Bytes rest;  // faults, features and margins as sent
};
std::optional<FeatureSetBody> decodeFeatureSet(const Bytes& body);

struct RealTimeBody {
    uint16_t partId, weldId;
    uint8_t sampleRate, marker;
    Bytes data;
};
std::optional<RealTimeBody> decodeRealTime(const Bytes& body);

struct AdvancedEntry {
    uint8_t id, flags;
    float value;
    uint8_t lowerPercent = 0, upperPercent = 0;  // weld report entries only
};
struct AdvancedBody {
    uint16_t partId, weldId;
    std::vector<AdvancedEntry> entries;
};
// entrySize 6 (0x25) or 8 (0x26); nullopt when the entries do not fill the body exactly.
std::optional<AdvancedBody> decodeAdvanced(const Bytes& body, size_t entrySize);

struct AdamStatusBody {
    uint8_t interfaceStatus;
    uint16_t inputs;
    uint8_t outputs;
};
std::optional<AdamStatusBody> decodeAdamStatus(const Bytes& body);

struct RtaStatusBody {
    uint8_t status;
    Bytes inbound;   // 64 bytes
    Bytes outbound;  // 64 bytes
    Bytes tail;      // 2 bytes
};
std::optional<RtaStatusBody> decodeRtaStatus(const Bytes& body);

std::optional<GeneralConfigurationShort> decodeGeneralConfiguration(const Bytes& body);

// 0x0B, 12 bytes.
struct WeldLibrarySummaryBody {
    std::string partNumber;  // the 10 bytes, as sent
    uint16_t entries;
};
std::optional<WeldLibrarySummaryBody> decodeWeldLibrarySummary(const Bytes& body);

// 0x0C, 72 bytes: the entry's index, its eleven words and three texts.
struct WeldLibraryEntryBody {
    uint16_t index;
    uint16_t groupSymbolId, wireType, wireSizeEnglish, wireSizeFactorEnglish, wireSizeMetric,
        wireSizeCalculated, gasType, minAmpRating, packageFlags, hideFlag;
    std::string wireText, gasText, partText;  // 20, 20 and 8 bytes, as sent
    uint16_t groupSubtypeId;
};
std::optional<WeldLibraryEntryBody> decodeWeldLibraryEntry(const Bytes& body);

// The weld library as the PC holds it after `frames`: the last summary and the entries that came
// after it, in order; nullopt before any summary. Bodies of another size are skipped.
struct WeldLibraryAtPc {
    WeldLibrarySummaryBody summary;
    std::vector<WeldLibraryEntryBody> entries;
    size_t summaries = 0;  // how many summaries came in all
};
std::optional<WeldLibraryAtPc> weldLibraryAtPc(const std::vector<ReceivedFrame>& frames);

// 0x11, 79 bytes.
struct PartReportFields {
    TimeStamp start;
    uint8_t type;  // 0 start, 1 end
    uint16_t partId, partCount, weldsCompleted, weldsMissing, weldsExtra, weldsIgnored, weldsFalseArcs;
    float clampTime, arcTime, wireUsed, gasUsed;
    std::string label, barcode;  // the 20 bytes each, as sent
    uint8_t errorLsb, errorMsb;
};
std::optional<PartReportFields> decodePartReport(const Bytes& body);

// 0x21 and 0x39, 272 bytes: the fields that say which weld it was and how it was judged.
struct WeldReportHeadline {
    uint16_t partId, weldId;
    Bytes faults;  // 5 bytes
    uint32_t arcTime;
    float wireDeposition;
    uint8_t depositionError;
};
std::optional<WeldReportHeadline> decodeWeldReportHeadline(const Bytes& body);

}  // namespace QuorvantinePeer
