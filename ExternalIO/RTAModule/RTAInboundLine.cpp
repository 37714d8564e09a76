/*
 * Parses a received buffer in one forward pass and, as a separate step, stores the parsed fields
 * in an inbound record. A cursor starts behind the header byte and moves through the 14 fields,
 * the two skipped ones and the label, while the result notes how far it got. The functions share
 * no state and take no lock, so a caller whose record is used by several threads must hold its own
 * lock while applying the fields. Fields should be applied when `fieldsRead` is set, which can be
 * the case even though the label was refused.
 */
#include "ExternalIO/RTAModule/RTAInboundLine.h"

#include <cstring>

namespace {

constexpr char kDelimiter = ',';

bool isLineEnd(int c) { return c == '\r' || c == '\n'; }

// A cursor over the line's text; peek() gives -1 at the end instead of reading past it.
class Cursor {
  public:
    Cursor(const uint8_t* data, size_t end) : mData(data), mEnd(end) {}
    bool atEnd() const { return mPos >= mEnd; }
    int peek() const { return atEnd() ? -1 : mData[mPos]; }
    void advance() { ++mPos; }

  private:
    const uint8_t* mData;
    size_t mEnd;
    size_t mPos = 1;  // after the header byte
};

// Like atoi over at most three characters: blanks, an optional sign, then digits.
long decimalValue(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long value = 0;
    // Stops at the first character that is not a digit: "1x2" gives 1, and "abc" or an empty field
    // gives 0.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

// Takes at most three characters and then a ',' if one comes next. "1234," therefore gives 123
// here and leaves "4," to be read as the next field. A line end is not consumed, so the fields
// after it read as 0 and the parser still finds it there.
uint8_t readField(Cursor& cursor) {
    std::string digits;
    while (digits.size() < kRTAMaxDigitsPerField) {
        const int c = cursor.peek();
        if (c < 0 || c == kDelimiter || isLineEnd(c)) break;
        digits += static_cast<char>(c);
        cursor.advance();
    }
    // Three characters keep the value between -99 and 999. After the conversion below "300"
    // becomes 255, "-1" also 255 and "-99" 157.
    const long value = decimalValue(digits);
    if (cursor.peek() == kDelimiter) cursor.advance();
    // A value of 255 or more saturates; a smaller one (negative included) keeps its low 8 bits.
    return value >= 255 ? 255 : static_cast<uint8_t>(value);
}

}  // namespace

RTAInboundLine parseRTAInboundLine(const uint8_t* data, size_t count) {
    RTAInboundLine line;
    if (data == nullptr || count == 0 || data[0] != kRTALineHeader) {
        line.status = RTADataStatus::WRONG_HEADER_RECEIVED;
        line.error = RTALineError::WrongHeader;
        return line;
    }
    // The header byte is not 0, so a NUL is found at index 1 or later and the cursor's start
    // position never lies beyond the end.
    const void* nul = std::memchr(data, 0, count);
    Cursor cursor(data, nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : count);

    for (auto& field : line.fields) {
        // Checked before each field: text that ends right after the 13th ',' is refused, while a
        // 14th field without its ',' still counts. On refusal `fieldsRead` stays false, although
        // some fields are already filled.
        if (cursor.atEnd()) {
            line.status = RTADataStatus::WRONG_NUMBER_OF_BYTES_RECEIVED;
            line.error = RTALineError::TooFewFields;
            return line;
        }
        field = readField(cursor);
    }
    line.fieldsRead = true;

    // The skipped fields may hold anything but a line end; running into one is reported, but
    // the label is still read from there.
    for (size_t passed = 0; passed < kRTASkippedFieldCount;) {
        const int c = cursor.peek();
        if (c < 0 || isLineEnd(c)) {
            line.status = RTADataStatus::WRONG_NUMBER_OF_BYTES_RECEIVED;
            line.skippedFieldsCutShort = true;
            break;
        }
        // Commas are counted, not characters, so a skipped field may be empty or of any length.
        if (c == kDelimiter) ++passed;
        cursor.advance();
    }

    size_t taken = 0;
    while (taken < kRTALabelCharactersRead && cursor.peek() >= 0 && !isLineEnd(cursor.peek())) {
        if (taken < kRTALabelCharactersKept) line.label += static_cast<char>(cursor.peek());
        cursor.advance();
        ++taken;
    }
    // A label of exactly 32 characters passes when CR or LF follows it. One line-end character is
    // enough, and whatever comes after it is not looked at.
    if (!isLineEnd(cursor.peek())) {
        line.status = RTADataStatus::WRONG_NUMBER_OF_BYTES_RECEIVED;
        line.error = cursor.atEnd() ? RTALineError::NoTerminator : RTALineError::LabelTooLong;
        line.label.clear();
        return line;
    }
    // When a line end cut the skipped fields short, the label is empty but counts as read: the
    // line is taken although its status reports a wrong number of bytes.
    line.labelRead = true;
    return line;
}

void applyRTAInboundFields(const std::array<uint8_t, kRTAInboundFieldCount>& fields,
                           GenericInBoundStruct_t& record) {
    using R = GenericInBoundStruct_t;
    record.ControlByte0.AssignBitsFromUint8(fields[0] & R::CONTROL_BYTE_0_BITMASK);
    record.ControlByte1.AssignBitsFromUint8(fields[1] & R::CONTROL_BYTE_1_BITMASK);
    record.JobID = fields[2];
    record.PartID = fields[3];
    record.SubID = fields[4];
    record.StyleID = fields[5];
    // The low byte comes first: fields 1 and 2 give 1 + 2 * 256 = 513.
    record.CurrentWeldID = static_cast<uint16_t>(fields[6] | fields[7] << 8);
    record.WPPMResets.AssignBitsFromUint8(fields[8] & R::WPPM_RESETS_BITMASK);
    record.DowntimeReason = fields[9];
    record.CellState0.AssignBitsFromUint8(fields[10] & R::CELL_STATES_BITMASK);
    record.CellState1.AssignBitsFromUint8(fields[11] & R::CELL_STATES_BITMASK);
    record.CellState2.AssignBitsFromUint8(fields[12] & R::CELL_STATES_BITMASK);
    record.CellState3.AssignBitsFromUint8(fields[13] & R::CELL_STATES_BITMASK);
}
