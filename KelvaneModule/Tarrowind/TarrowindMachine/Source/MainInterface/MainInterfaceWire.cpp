/*
 * Converts between little-endian payload bytes and the display, request and event values. The
 * parsers check the pointer and the minimum size before they read, and leave the caller's outputs
 * untouched when they return false. The writers take no capacity, so the caller must provide the
 * room: a button event with 134 pairs needs 8 + 4 * 134 = 544 bytes.
 */
#include "MainInterface/MainInterfaceWire.h"

#include <cstring>

#include "Functions/ByteOrder.h"

namespace {

// Reads 12 bytes without a length check; the caller must have checked the size first.
void getMeter(const uint8_t* p, AD_SYS_DISPLAY16_METER4_T* meter) {
    meter->Field.Token = GetU16Le(p);
    meter->Field.Value = GetU16Le(p + 2);
    meter->Unit = GetU16Le(p + 4);
    meter->Adjust = GetU16Le(p + 6);
    std::memcpy(meter->Text4, p + 8, 4);
}

}  // namespace

bool PeekMainDisplay16(const uint8_t* payload, uint16_t size, uint8_t* node, uint16_t* format) {
    if (payload == nullptr || size < 4) {
        return false;
    }
    *node = payload[0];
    *format = GetU16Le(payload + 2);
    return true;
}

bool ParseMainDisplay16(const uint8_t* payload, uint16_t size, AD_SYS_DISPLAY16_BASIC_T* display,
                        uint16_t* fields) {
    if (payload == nullptr || size < AD_SYS_DISPLAY16_SET_SIZE) {
        return false;
    }
    AD_SYS_DISPLAY16_BASIC_T& d = *display;
    // Clearing everything first makes the fields beyond the received count read as 0.
    d = AD_SYS_DISPLAY16_BASIC_T{};
    d.Node = payload[0];
    d.ChangeCounter = payload[1];
    // The table order is the wire order. Its 19 words start at byte 2 and end at 2 + 38 = 40,
    // where the left meter begins; adding or moving an entry shifts every later word.
    uint16_t* const words[] = {&d.FormatID,        &d.Status1Flags,  &d.Status2Flags,   &d.Indicator1Flags,
                               &d.Indicator2Flags, &d.ExtendedCode,  &d.ButtonPulse1ms, &d.ButtonHold1ms,
                               &d.ProcessID,       &d.SequenceID,    &d.MemoryPlace,    &d.MemorySlot,
                               &d.ProgramSlot,     &d.FillerMetalID, &d.ShieldingGasID, &d.MemoryButton,
                               &d.GroupSubTypeID,  &d.Status3Flags,  &d.Status4Flags};
    uint16_t at = 2;
    for (uint16_t* word : words) {
        *word = GetU16Le(payload + at);
        at += 2;
    }
    getMeter(payload + 40, &d.Left);
    getMeter(payload + 52, &d.Right);
    // The division drops an incomplete last field: 71 bytes give (71 - 64) / 4 = 1 field. A
    // payload of 200 bytes would give 34, which is cut to 14.
    uint16_t count = static_cast<uint16_t>((size - AD_SYS_DISPLAY16_SET_SIZE) / 4);
    if (count > AD_SYS_DISPLAY16_FIELD_MAX) {
        count = AD_SYS_DISPLAY16_FIELD_MAX;
    }
    for (uint16_t i = 0; i < count; i++) {
        const uint8_t* p = payload + AD_SYS_DISPLAY16_SET_SIZE + 4 * i;
        d.Field[i] = AD_SYS_FIELD16_T{GetU16Le(p), GetU16Le(p + 2)};
    }
    *fields = count;
    return true;
}

bool ParseMainGetDisplay(const uint8_t* payload, uint16_t size, AD_SYS_GET_DISPLAY_T* request) {
    if (payload == nullptr || size <= 5) {
        return false;
    }
    request->Node = payload[0];
    request->ChangeCounter = payload[1];
    request->FormatID = GetU16Le(payload + 2);
    request->ColumnCount = payload[4];
    request->RowCount = payload[5];
    // The word at byte 6 needs 8 bytes, so a 7-byte request still parses but its half word is
    // ignored.
    request->TextID = size > 7 ? GetU16Le(payload + 6) : 0;
    return true;
}

uint16_t GetMainElementResponseSize(uint8_t command, const uint8_t* payload, uint16_t size) {
    if (payload == nullptr || size < AD_SYS_ELEMENT_COMMON_SIZE) {
        return 0;
    }
    // Only a Get answer in a known format may exceed the common part: 8 + 4 * 134 or 8 + 8 * 67,
    // both 544. A 600-byte answer thus counts as 544 for those formats, and as 8 for a Set.
    uint32_t limit = AD_SYS_ELEMENT_COMMON_SIZE;
    if (command == AN_SYS_COMMAND_GET_ELEMENT) {
        const uint16_t format = GetU16Le(payload);
        if (format >= ADS_UI_ELEMENT_ACTIVE && format <= ADS_UI_ELEMENT_ACTIVE_ADMIN) {
            limit += 4u * AD_SYS_ELEMENT_PAIR_MAX;
        } else if (format == ADS_UI_ELEMENT_LIFE) {
            limit += 8u * AD_SYS_ELEMENT_TUV_MAX;
        }
    }
    return static_cast<uint16_t>(size < limit ? size : limit);
}

uint16_t PutMainInterfaceButtonEvent(uint8_t* out, uint8_t changeCounter, uint16_t eventId, uint16_t buttonId,
                                     const AD_SYS_FIELD16_T* pairs, uint16_t count) {
    if (pairs == nullptr || count > AD_SYS_INTERFACE16_PAIR_MAX) {
        count = pairs == nullptr ? 0 : AD_SYS_INTERFACE16_PAIR_MAX;
    }
    out[0] = 0;
    out[1] = changeCounter;
    PutU16Le(out + 2, eventId);
    PutU16Le(out + 4, buttonId);
    // Without pairs the event ends after the button ID, and the two zero bytes ahead of the pairs
    // are left out too.
    if (count == 0) {
        return 6;
    }
    out[6] = 0;
    out[7] = 0;
    for (uint16_t i = 0; i < count; i++) {
        PutU16Le(out + 8 + 4 * i, pairs[i].Token);
        PutU16Le(out + 10 + 4 * i, pairs[i].Value);
    }
    return static_cast<uint16_t>(8 + 4 * count);
}

uint16_t PutMainInterfaceValueEvent(uint8_t* out, uint8_t changeCounter, uint16_t eventId, uint16_t token,
                                    uint16_t unit, uint16_t oldValue, uint16_t last) {
    out[0] = 0;
    out[1] = changeCounter;
    PutU16Le(out + 2, eventId);
    PutU16Le(out + 4, token);
    PutU16Le(out + 6, unit);
    PutU16Le(out + 8, oldValue);
    PutU16Le(out + 10, last);
    return 12;
}
