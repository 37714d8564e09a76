/*
 * Turns raw node bytes into records without depending on the host's byte order or on struct
 * padding. Each decoder checks the pointer and the size first, then lets a reader on the stack
 * walk forward through the bytes. The reader checks no bounds itself, so the size test must cover
 * all the fixed reads after it. The order of the assignments is the wire order: swapping two lines
 * swaps two fields. The entry and field helpers are shared by the fixed-size records and by the
 * longer ones that end in text.
 */
#include "DataAccessSystem/DasTypes.h"

#include <cstring>

namespace {

// Reads little-endian fields in order; the caller has checked that the record's bytes are there.
class LeReader {
  public:
    explicit LeReader(const uint8_t* data) : mData(data) {}
    uint8_t u8() { return mData[mPos++]; }
    uint16_t u16() {
        // Low byte first: 0x34, 0x12 gives 0x1234.
        uint16_t value = static_cast<uint16_t>(mData[mPos] | mData[mPos + 1] << 8);
        mPos += 2;
        return value;
    }
    uint32_t u32() {
        // The low half needs its own statement: inside one expression the two u16() calls could
        // run in either order.
        uint32_t low = u16();
        return low | static_cast<uint32_t>(u16()) << 16;
    }
    void bytes(uint8_t* out, size_t count) {
        memcpy(out, mData + mPos, count);
        mPos += count;
    }
    // Up to `room` bytes of a trailing text, as many as `available` allows, the rest zero.
    void text(uint8_t* out, size_t room, size_t available) {
        // `available` counts from the start of the record, not from mPos, and must not be below
        // mPos or the subtraction wraps. A 20-byte list entry has 12 bytes read by now, so 8 bytes
        // are copied and 524 stay zero. Text that fills `room` gets no closing zero, and bytes
        // beyond it are ignored.
        size_t count = available - mPos < room ? available - mPos : room;
        memset(out, 0, room);
        bytes(out, count);
    }

  private:
    // Borrowed, not copied: the bytes must outlive the reader.
    const uint8_t* mData;
    size_t mPos = 0;
};

void readEntrySet(LeReader& in, AD_SYS_TABLE_ENTRY_SET_T& out) {
    out.EntryID = in.u16();
    out.ParentID = in.u16();
    out.Reserved = in.u32();
    in.bytes(out.Text4.Text, 4);
}

void readFieldSet(LeReader& in, AD_SYS_TABLE_FIELD_SET_T& out) {
    out.Token = in.u16();
    out.Unit = in.u16();
    out.AltUnit = in.u16();
    out.SourceID = in.u16();
    out.RuleID = in.u16();
    out.RuleToken = in.u16();
    out.Minimum = in.u16();
    out.Maximum = in.u16();
    out.Default = in.u16();
    out.Reserved = in.u16();
    in.bytes(out.Text4.Text, 4);
}

// Bytes consumed by readEntrySet: 2 + 2 + 4 + 4.
constexpr size_t kEntrySetSize = 12;
// Ten 16-bit values and four characters; a field added to readFieldSet must raise this too.
constexpr size_t kFieldSetSize = 24;

}  // namespace

bool DecodeAdSysTableConstant(const uint8_t* data, size_t size, AD_SYS_TABLE_CONSTANT_T& out) {
    if (data == nullptr || size < 4) return false;
    LeReader in(data);
    out.Token = in.u16();
    out.Value = in.u16();
    return true;
}

bool DecodeAdSysTableUnit(const uint8_t* data, size_t size, AD_SYS_TABLE_UNIT_T& out) {
    if (data == nullptr || size < 12) return false;
    LeReader in(data);
    out.UnitID = in.u16();
    out.RawUnitID = in.u16();
    out.Divisor = in.u16();
    out.Multiplier = in.u16();
    out.Bias = in.u16();
    out.Padding = in.u16();
    return true;
}

bool DecodeAdSysTableList(const uint8_t* data, size_t size, AD_SYS_TABLE_LIST_T& out) {
    if (data == nullptr || size < 8) return false;
    LeReader in(data);
    out.Symbol = in.u16();
    out.Count = in.u16();
    out.Minimum = in.u16();
    out.Maximum = in.u16();
    return true;
}

bool DecodeAdSysTableEntrySet(const uint8_t* data, size_t size, AD_SYS_TABLE_ENTRY_SET_T& out) {
    if (data == nullptr || size < kEntrySetSize) return false;
    LeReader in(data);
    readEntrySet(in, out);
    return true;
}

bool DecodeAdSysTableListEntry(const uint8_t* data, size_t size, AD_SYS_TABLE_LIST_ENTRY_T& out) {
    // Only the fixed part is required; with exactly 12 bytes the text comes out all zero.
    if (data == nullptr || size < kEntrySetSize) return false;
    LeReader in(data);
    readEntrySet(in, out.Set);
    in.text(out.Text, sizeof(out.Text), size);
    return true;
}

bool DecodeAdSysTableLayout(const uint8_t* data, size_t size, AD_SYS_TABLE_LAYOUT_T& out) {
    if (data == nullptr || size < 12) return false;
    LeReader in(data);
    out.TypeID = in.u16();
    out.ParentID = in.u16();
    out.AccessID = in.u16();
    out.DimensionID = in.u16();
    out.EntryCount = in.u16();
    out.FieldCount = in.u8();
    out.Flags = in.u8();
    return true;
}

bool DecodeAdSysTableFieldSet(const uint8_t* data, size_t size, AD_SYS_TABLE_FIELD_SET_T& out) {
    if (data == nullptr || size < kFieldSetSize) return false;
    LeReader in(data);
    readFieldSet(in, out);
    return true;
}

bool DecodeAdSysTableField(const uint8_t* data, size_t size, AD_SYS_TABLE_FIELD_T& out) {
    if (data == nullptr || size < kFieldSetSize) return false;
    LeReader in(data);
    readFieldSet(in, out.Set);
    in.text(out.Text, sizeof(out.Text), size);
    return true;
}

bool DecodeAdTime(const uint8_t* data, size_t size, AD_TIME_T& out) {
    if (data == nullptr || size < 8) return false;
    LeReader in(data);
    out.CountMinutes = in.u32();
    out.Milliseconds = in.u16();
    // The cast brings back the sign: 0xFFC4 becomes -60.
    out.ZoneOffset = static_cast<int16_t>(in.u16());
    return true;
}

bool DecodeAdSysEventLogEntry(const uint8_t* data, size_t size, AD_SYS_EVENT_LOG_ENTRY_T& out) {
    if (data == nullptr || size < 16) return false;
    LeReader in(data);
    out.CountMinutes = in.u32();
    out.Milliseconds = in.u16();
    out.EventID = in.u16();
    out.ExtendedCode = in.u16();
    out.UnitID = in.u16();
    out.Value = in.u32();
    return true;
}
