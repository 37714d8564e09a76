/*
 * Converts between message bodies and plain structs by fixed byte offsets. On the way out, small
 * functions fill a BodyBuilder or list the bytes directly; on the way in, each decoder checks the
 * body's size before it reads, then takes numbers through readU16, readU32 and readF32, which
 * check nothing themselves. Bodies that start with a time share decodeTimeStamp. weldLibraryAtPc
 * works one level higher and folds a sequence of received frames into the library they describe.
 */
#include "PcBodies.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace QuorvantinePeer {

// Tests the offset first and then compares the width with what remains, so that offset + width is
// never formed and cannot wrap. In a 9-byte body, offset 8 with width 2 throws, since only 1 byte
// remains.
void BodyBuilder::need(size_t offset, size_t width) const {
    if (offset > mBytes.size() || width > mBytes.size() - offset) {
        throw std::out_of_range("field beyond the body");
    }
}

BodyBuilder& BodyBuilder::u8(size_t offset, uint8_t value) {
    need(offset, 1);
    mBytes[offset] = value;
    return *this;
}

BodyBuilder& BodyBuilder::u16(size_t offset, uint16_t value) {
    need(offset, 2);
    // Low byte first: 0x1234 is stored as 34 12.
    mBytes[offset] = static_cast<uint8_t>(value);
    mBytes[offset + 1] = static_cast<uint8_t>(value >> 8);
    return *this;
}

BodyBuilder& BodyBuilder::u32(size_t offset, uint32_t value) {
    need(offset, 4);
    for (size_t i = 0; i < 4; ++i) {
        mBytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return *this;
}

BodyBuilder& BodyBuilder::f32(size_t offset, float value) {
    uint32_t bits;
    // Copies the float's bit pattern, so u32 can store it in the same byte order as an integer; a
    // cast would convert the value instead.
    std::memcpy(&bits, &value, sizeof bits);
    return u32(offset, bits);
}

BodyBuilder& BodyBuilder::text(size_t offset, size_t width, const std::string& value) {
    need(offset, width);
    for (size_t i = 0; i < width; ++i) {
        // A longer value is cut at the width and a shorter one padded with blanks: "AB" in width 4
        // becomes 'A', 'B' and two blanks.
        mBytes[offset + i] = i < value.size() ? static_cast<uint8_t>(value[i]) : ' ';
    }
    return *this;
}

// The caller must have made sure that two bytes can be read at `at`.
uint16_t readU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

uint32_t readU32(const uint8_t* at) {
    // Each byte is widened before its shift, because a uint8_t promotes to int and a top byte of
    // 0x80 or more would reach the sign bit.
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
           (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

float readF32(const uint8_t* at) {
    const uint32_t bits = readU32(at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

Bytes generalConfigurationBody(const GeneralConfigurationShort& f) {
    // bytes() refers into the temporary builder; returning by value copies the body before that
    // builder is destroyed.
    return BodyBuilder(9)
        .u8(0, f.currentSensor)
        .u8(1, f.weldEndRequirementMs)
        .u16(2, f.weldStartCurrentThreshold)
        .u8(4, f.gasType)
        .u8(5, f.preStartData)
        .u8(6, f.postEndData)
        .u8(7, f.sampleRate)
        .u8(8, f.generalSettings)
        .bytes();
}

Bytes setTimeBody(uint8_t month, uint8_t day, uint8_t yearSince2000, uint8_t seconds, uint8_t minutes,
                  uint8_t hours) {
    // The time part runs seconds, minutes, hours, the reverse of the usual order, and
    // decodeTimeStamp reads it back the same way.
    return {month, day, yearSince2000, seconds, minutes, hours};
}

Bytes partSelectionBody(uint16_t partId) { return BodyBuilder(2).u16(0, partId).bytes(); }

Bytes buttonBody(uint8_t function, const Bytes& arguments) {
    // Sized once, then filled: GCC 12 reads the arguments' insert into a vector made from the
    // function byte as a copy past its end (a false -Warray-bounds).
    Bytes body(1 + arguments.size());
    body[0] = function;
    std::copy(arguments.begin(), arguments.end(), body.begin() + 1);
    return body;
}

Bytes pcVersionBody(uint8_t a, uint8_t b, uint8_t c, uint16_t d) {
    // The last version part is 16 bits wide and fills bytes 3 and 4, hence five bytes for four
    // parts.
    return BodyBuilder(5).u8(0, a).u8(1, b).u8(2, c).u16(3, d).bytes();
}

Bytes memorySlotSetSummaryBody(uint8_t count) { return {count}; }

Bytes realTimeSwitchBody(uint8_t first, uint8_t second) { return {first, second}; }

Bytes oneByteBody(uint8_t value) { return {value}; }

std::optional<TimeStamp> decodeTimeStamp(const Bytes& body, size_t offset) {
    if (body.size() < offset + 6) {
        return std::nullopt;
    }
    const uint8_t* t = body.data() + offset;
    // TimeStamp wants hour, minute, second while the body has seconds first, so the indexes run 5,
    // 4, 3. A year byte of 24 gives 2024.
    return TimeStamp{t[0], t[1], 2000 + t[2], t[5], t[4], t[3]};
}

std::optional<DebugBody> decodeDebug(const Bytes& body) {
    const auto time = decodeTimeStamp(body);
    // Nine bytes is the least that lets byte 8 be read below; kinds with longer fixed parts check
    // again.
    if (!time || body.size() < 9) {
        return std::nullopt;
    }
    DebugBody out;
    out.time = *time;
    out.flags = body[6];
    out.kind = body[7];
    size_t textAt = 0;
    switch (out.kind) {
        case 1:
            // The declared length is kept apart from the text, which runs to the end of the body
            // whatever this byte says, so a caller can compare the two.
            out.declaredTextLength = body[8];
            textAt = 9;
            break;
        case 9:
            // The error id takes bytes 8 and 9 and the length byte 10, so the text starts at 11
            // and may be empty.
            if (body.size() < 11) {
                return std::nullopt;
            }
            out.errorId = readU16(&body[8]);
            out.declaredTextLength = body[10];
            textAt = 11;
            break;
        case 6:
            if (body.size() != 12) {
                return std::nullopt;
            }
            out.value = readU32(&body[8]);
            // This kind carries no text, so it returns before the text is cut out below.
            return out;
        default:
            return std::nullopt;
    }
    out.text.assign(body.begin() + static_cast<std::ptrdiff_t>(textAt), body.end());
    return out;
}

std::optional<MachineStateBody> decodeMachineState(const Bytes& body) {
    const auto time = decodeTimeStamp(body);
    // Only two sizes are valid: 8 without a lock code, 10 with one in the last two bytes.
    if (!time || (body.size() != 8 && body.size() != 10)) {
        return std::nullopt;
    }
    MachineStateBody out{*time, body[6], body[7], std::nullopt};
    if (body.size() == 10) {
        out.lockCode = readU16(&body[8]);
    }
    return out;
}

std::optional<WeldStartEndBody> decodeWeldStartEnd(const Bytes& body) {
    if (body.size() != 9) {
        return std::nullopt;
    }
    return WeldStartEndBody{body[0], readU16(&body[1]), readU16(&body[3]), readU32(&body[5])};
}

std::optional<FeatureSetBody> decodeFeatureSet(const Bytes& body) {
    // Exactly five bytes is accepted and gives an empty rest.
    if (body.size() < 5) {
        return std::nullopt;
    }
    return FeatureSetBody{readU16(&body[0]), readU16(&body[2]), body[4], Bytes(body.begin() + 5, body.end())};
}

std::optional<RealTimeBody> decodeRealTime(const Bytes& body) {
    if (body.size() < 6) {
        return std::nullopt;
    }
    return RealTimeBody{readU16(&body[0]), readU16(&body[2]), body[4], body[5],
                        Bytes(body.begin() + 6, body.end())};
}

std::optional<AdvancedBody> decodeAdvanced(const Bytes& body, size_t entrySize) {
    // What follows the two ids must be whole entries. With entrySize 6, a 16-byte body holds (16 -
    // 4) / 6 = 2 entries and a 17-byte one is refused; a 4-byte body gives no entries. entrySize
    // must not be zero.
    if (body.size() < 4 || (body.size() - 4) % entrySize != 0) {
        return std::nullopt;
    }
    AdvancedBody out{readU16(&body[0]), readU16(&body[2]), {}};
    for (size_t at = 4; at < body.size(); at += entrySize) {
        AdvancedEntry entry{body[at], body[at + 1], readF32(&body[at + 2])};
        // Only the 8-byte entry has the two percent bytes; in a 6-byte entry these offsets would
        // belong to the next one, so the defaults of 0 stay.
        if (entrySize == 8) {
            entry.lowerPercent = body[at + 6];
            entry.upperPercent = body[at + 7];
        }
        out.entries.push_back(entry);
    }
    return out;
}

std::optional<AdamStatusBody> decodeAdamStatus(const Bytes& body) {
    if (body.size() != 4) {
        return std::nullopt;
    }
    return AdamStatusBody{body[0], readU16(&body[1]), body[3]};
}

std::optional<RtaStatusBody> decodeRtaStatus(const Bytes& body) {
    // One status byte, two blocks of 64 and a tail of 2 make 131.
    if (body.size() != 131) {
        return std::nullopt;
    }
    return RtaStatusBody{body[0], Bytes(body.begin() + 1, body.begin() + 65),
                         Bytes(body.begin() + 65, body.begin() + 129), Bytes(body.begin() + 129, body.end())};
}

std::optional<GeneralConfigurationShort> decodeGeneralConfiguration(const Bytes& body) {
    if (body.size() != 9) {
        return std::nullopt;
    }
    // Reads the offsets that generalConfigurationBody writes, so a change to the layout must be
    // made in both.
    GeneralConfigurationShort out;
    out.currentSensor = body[0];
    out.weldEndRequirementMs = body[1];
    out.weldStartCurrentThreshold = readU16(&body[2]);
    out.gasType = body[4];
    out.preStartData = body[5];
    out.postEndData = body[6];
    out.sampleRate = body[7];
    out.generalSettings = body[8];
    return out;
}

std::optional<WeldLibrarySummaryBody> decodeWeldLibrarySummary(const Bytes& body) {
    if (body.size() != 12) {
        return std::nullopt;
    }
    return WeldLibrarySummaryBody{std::string(body.begin(), body.begin() + 10), readU16(&body[10])};
}

std::optional<WeldLibraryEntryBody> decodeWeldLibraryEntry(const Bytes& body) {
    if (body.size() != 72) {
        return std::nullopt;
    }
    WeldLibraryEntryBody out{};
    // Listed in body order, since the position gives the offset: entry i is read at byte 2 * i, so
    // hideFlag, at position 10, comes from byte 20. Reordering the list would mix up the fields.
    uint16_t* words[] = {&out.index,
                         &out.groupSymbolId,
                         &out.wireType,
                         &out.wireSizeEnglish,
                         &out.wireSizeFactorEnglish,
                         &out.wireSizeMetric,
                         &out.wireSizeCalculated,
                         &out.gasType,
                         &out.minAmpRating,
                         &out.packageFlags,
                         &out.hideFlag};
    for (size_t i = 0; i < 11; ++i) {
        *words[i] = readU16(&body[2 * i]);
    }
    // The texts follow the 22 bytes of words: 20, 20 and 8 bytes up to 70, where the last word
    // completes the 72.
    out.wireText.assign(body.begin() + 22, body.begin() + 42);
    out.gasText.assign(body.begin() + 42, body.begin() + 62);
    out.partText.assign(body.begin() + 62, body.begin() + 70);
    out.groupSubtypeId = readU16(&body[70]);
    return out;
}

std::optional<WeldLibraryAtPc> weldLibraryAtPc(const std::vector<ReceivedFrame>& frames) {
    std::optional<WeldLibraryAtPc> library;
    size_t summaries = 0;
    for (const ReceivedFrame& received : frames) {
        if (received.frame.type == 0x0B) {
            if (const auto summary = decodeWeldLibrarySummary(received.frame.body)) {
                // A new summary replaces the library and drops its earlier entries, while the
                // count lives outside and carries on. Summary, entry, entry, summary, entry leaves
                // one entry and summaries at 2.
                library = WeldLibraryAtPc{*summary, {}, ++summaries};
            }
        } else if (received.frame.type == 0x0C && library) {
            if (const auto entry = decodeWeldLibraryEntry(received.frame.body)) {
                library->entries.push_back(*entry);
            }
        }
    }
    return library;
}

std::optional<PartReportFields> decodePartReport(const Bytes& body) {
    if (body.size() != 79) {
        return std::nullopt;
    }
    PartReportFields out{};
    // Dereferenced without a test because the size check above already guarantees the six bytes.
    out.start = *decodeTimeStamp(body, 0);
    out.type = body[6];
    // As in decodeWeldLibraryEntry, position sets the offset: seven words fill bytes 7 to 20, then
    // four floats fill 21 to 36.
    uint16_t* words[] = {&out.partId,     &out.partCount,    &out.weldsCompleted, &out.weldsMissing,
                         &out.weldsExtra, &out.weldsIgnored, &out.weldsFalseArcs};
    for (size_t i = 0; i < 7; ++i) {
        *words[i] = readU16(&body[7 + 2 * i]);
    }
    float* floats[] = {&out.clampTime, &out.arcTime, &out.wireUsed, &out.gasUsed};
    for (size_t i = 0; i < 4; ++i) {
        *floats[i] = readF32(&body[21 + 4 * i]);
    }
    out.label.assign(body.begin() + 37, body.begin() + 57);
    out.barcode.assign(body.begin() + 57, body.begin() + 77);
    out.errorLsb = body[77];
    out.errorMsb = body[78];
    return out;
}

std::optional<WeldReportHeadline> decodeWeldReportHeadline(const Bytes& body) {
    if (body.size() != 272) {
        return std::nullopt;
    }
    // Picks fields out of a much larger body; the exact size check is what keeps these offsets, up
    // to 264, inside it.
    return WeldReportHeadline{
        readU16(&body[6]),  readU16(&body[8]),   Bytes(body.begin() + 35, body.begin() + 40),
        readU32(&body[45]), readF32(&body[260]), body[264]};
}

}  // namespace QuorvantinePeer
