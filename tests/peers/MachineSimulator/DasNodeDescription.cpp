/*
 * Answers the standard commands sent to a simulated node from a description that a test fills in
 * and may change between calls. answerDasNodeCommand switches on the command byte of a whole
 * frame, four header bytes and then the payload, and leaves the self-description and the storage
 * to helpers. The description is also the node's state: reading an event removes it, and setting
 * the clock, a text or the storage changes what later reads return. A refusal is an answer with
 * command byte 0, while a command outside the switch gives no answer.
 */
#include "DasNodeDescription.h"

#include <algorithm>

namespace Kelvane::test {

namespace {

enum : uint8_t {
    kErrorCommand = 1,
    kErrorPayload = 2,
    kErrorEnd = 4,
    kErrorAccess = 8,
    kErrorSize = 33,
};

// Little-endian and without a bounds check: the caller must already know that at + 1 lies inside
// the frame.
uint16_t u16(const std::vector<uint8_t>& frame, size_t at) {
    return static_cast<uint16_t>(frame[at] | frame[at + 1] << 8);
}

uint32_t u32(const std::vector<uint8_t>& frame, size_t at) {
    return static_cast<uint32_t>(u16(frame, at)) | static_cast<uint32_t>(u16(frame, at + 2)) << 16;
}

// Appends the low `bytes` bytes of value, lowest first, and drops the rest: put(out, 6977, 2) adds
// 0x41, 0x1B.
void put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Since the command byte is 0 in a refusal, the refused command travels as the first payload byte
// and the reason as the second.
DasNodeAnswer error(uint8_t command, uint8_t code) { return {0, {command, code, 0, 0}}; }

// Payload byte 0 selects the kind of table, bytes 2-3 hold the first index and bytes 4-7 the
// second. Types 2, 4 and 5 use the first index alone, types 3 and 6 use the second to pick an
// entry or field inside the item the first one names, and type 1 ignores both.
DasNodeAnswer table(const DasNodeDescription& node, const std::vector<uint8_t>& frame) {
    if (frame.size() < 4 + 8) return error(3, kErrorPayload);
    const PowerSourceDescription& d = node.self;
    const uint8_t type = frame[4];
    const uint16_t first = u16(frame, 6);
    const uint32_t second = u32(frame, 8);
    std::vector<uint8_t> out;
    switch (type) {
        case 1:
            for (const auto& constant : d.constants) {
                const auto pair = encodePowerSourceConstant(constant);
                out.insert(out.end(), pair.begin(), pair.end());
            }
            break;
        case 2:
            // END lets a host count up from 0 and stop at the first missing index, whatever number
            // the constants announce.
            if (first >= d.lists.size()) return error(3, kErrorEnd);
            out = encodePowerSourceList(d.lists[first]);
            break;
        case 3:
            // The first index must be tested first, because lists[first] may be touched only once
            // it is known to exist.
            if (first >= d.lists.size() || second >= d.lists[first].entries.size())
                return error(3, kErrorEnd);
            out = encodePowerSourceListEntry(d.lists[first].entries[second]);
            break;
        case 4:
            if (first >= d.units.size()) return error(3, kErrorEnd);
            out = encodePowerSourceUnit(d.units[first]);
            break;
        case 5:
            if (first >= d.tables.size()) return error(3, kErrorEnd);
            out = encodePowerSourceLayout(d.tables[first]);
            break;
        case 6:
            if (first >= d.tables.size() || second >= d.tables[first].fields.size())
                return error(3, kErrorEnd);
            out = encodePowerSourceField(d.tables[first].fields[second]);
            break;
        default:
            return error(3, kErrorEnd);
    }
    return {3, out};
}

// The long form takes 16 bytes, the short one 12: it leaves out the extended code and keeps the
// low 16 bits of the value.
std::vector<uint8_t> eventBytes(const DasNodeEvent& e, bool shortForm) {
    std::vector<uint8_t> out;
    if (shortForm) {
        // Both time fields become one millisecond stamp: 2 minutes and 1500 ms give 121500. The
        // sum is 32 bits wide and wraps above 71582 minutes.
        put(out, e.minutes * 60000 + e.milliseconds, 4);
        put(out, e.eventId, 2);
        put(out, e.unitId, 2);
        put(out, e.value, 2);
        put(out, 0, 2);
        return out;
    }
    put(out, e.minutes, 4);
    put(out, e.milliseconds, 2);
    put(out, e.eventId, 2);
    put(out, e.extendedCode, 2);
    put(out, e.unitId, 2);
    put(out, e.value, 4);
    return out;
}

DasNodeAnswer counters(const std::vector<uint32_t>& values, uint8_t command) {
    std::vector<uint8_t> out;
    for (uint32_t value : values) put(out, value, 4);
    return {command, out};
}

DasNodeAnswer storage(DasNodeDescription& node, const std::vector<uint8_t>& frame) {
    if (frame.size() < 4 + 12) return error(35, kErrorPayload);
    const uint16_t action = u16(frame, 4);
    const uint32_t offset = u32(frame, 8), count = u32(frame, 12);
    // Comparing count with the room left after offset avoids adding the two, a sum that could wrap
    // in 32 bits. With 2048 bytes, offset 2040 allows a count up to 8, and offset 2048 allows only
    // 0.
    if (offset > node.storage.size() || count > node.storage.size() - offset) return error(35, kErrorSize);
    if (action == 5409) {
        return {35,
                std::vector<uint8_t>(node.storage.begin() + offset, node.storage.begin() + offset + count)};
    }
    if (action == 5410) {
        // The size check at the top makes sure this subtraction cannot go below zero. A write with
        // less data than its count is refused before a byte is stored; data beyond the count is
        // ignored.
        if (frame.size() - 16 < count) return error(35, kErrorPayload);
        std::copy(frame.begin() + 16, frame.begin() + 16 + count, node.storage.begin() + offset);
        return {35, {}};
    }
    return error(35, kErrorCommand);
}

}  // namespace

// Changes the first constant with this token in place, so the table keeps its order, and appends
// the token only when it is absent. The matching field of node.self, such as partRevision, is not
// touched.
void setDasNodeConstant(DasNodeDescription& node, uint16_t token, uint16_t value) {
    for (auto& constant : node.self.constants) {
        if (constant.token == token) {
            constant.value = value;
            return;
        }
    }
    node.self.constants.push_back({token, value});
}

DasNodeDescription smallDasNode(bool withStatistics) {
    DasNodeDescription node;
    PowerSourceDescription& d = node.self;
    d.partNumber = 654321;
    d.partRevision = 1090;
    d.tokenRevision = 32;
    d.magicText = 0x4D36;
    d.magicValue = 0x0006;
    d.infoCount = 4;  // more than it holds: the host reads to the END
    d.lists = {
        {1031, 0, 65535, {{3329, 0, "Arc Time (s)"}, {3330, 0, "Welds"}, {3331, 0, "On Time (s)"}}},
        {1028, 0, 65535, {{3073, 0, "Status"}, {3104, 0, "Settings"}}},
    };
    if (withStatistics)
        d.lists.push_back({1058, 0, 65535, {{3585, 0, "Arc Starts"}, {3586, 0, "Wire Used (m)"}}});
    d.units = {{512, 259, 1, 1, 0}, {537, 259, 10, 1, 0}, {538, 259, 100, 1, 0}};
    d.tables = {
        {1284,
         0,
         1,
         {{1024, 0, 0, 0, 0, 65535, 0, "Status Flag Set 1"},
          {1025, 0, 0, 0, 0, 65535, 0, "Status Flag Set 2"},
          {1041, 0, 0, 0, 0, 65535, 0, "Event Count"},
          {1042, 0, 0, 0, 0, 65535, 0, "Fault Count"}},
         448},
        {1286,
         0,
         10,
         {{1601, 1, 0, 0, 50, 5000, 1000, "Current"}, {1602, 2, 0, 0, 0, 4000, 1800, "Voltage"}},
         451},
    };
    // Filled last, because the values come from the fields and list sizes set above: part number
    // 654321 splits into 64497 (low) and 9 (high), and the optional third list is counted. They
    // are copies, so a later change to a list needs setDasNodeConstant to keep the count in step.
    d.constants = {
        {256, d.tokenRevision},
        {257, static_cast<uint16_t>(d.partNumber & 0xFFFF)},
        {258, static_cast<uint16_t>(d.partNumber >> 16)},
        {259, d.partRevision},
        {260, d.magicText},
        {261, d.magicValue},
        {263, static_cast<uint16_t>(d.lists.size())},
        {264, static_cast<uint16_t>(d.units.size())},
        {265, static_cast<uint16_t>(d.tables.size())},
        {266, d.infoCount},
    };
    node.counter1ms = 3600000;
    node.clockMinutes = 11000000;
    node.life = {7200, 42, 86400};
    node.delta = {60, 1, 600};
    node.statistics = {17, 250};
    node.information = {{1548, "SN 0042  "}, {1549, "654321"}};
    node.faults = {{10900000, 1500, 2562, 100, 571, 7}, {10800000, 0, 2561, 0, 571, 3}};
    node.displayText = "READY   ";
    node.storage.assign(2048, 0);
    // Gives 3, 10, 17 and so on, modulo 256. The pattern repeats only after 256 bytes, so data
    // read from a slightly wrong offset differs from what is expected.
    for (size_t i = 0; i < node.storage.size(); i++) node.storage[i] = static_cast<uint8_t>(i * 7 + 3);
    return node;
}

std::optional<DasNodeAnswer> answerDasNodeCommand(DasNodeDescription& node, uint16_t accessMode,
                                                  const std::vector<uint8_t>& frame) {
    // The caller must pass at least the four header bytes: both this index and the subtraction
    // below rely on them.
    const uint8_t command = frame[3];
    const size_t paySize = frame.size() - 4;
    switch (command) {
        case 3:
            return table(node, frame);
        case 33:
            return node.hasTrace ? DasNodeAnswer{33, {}} : error(33, kErrorCommand);
        case 5: {
            if (!node.hasClock) return error(5, kErrorCommand);
            DasNodeAnswer answer{5, {}};
            put(answer.payload, node.counter1ms, 4);
            put(answer.payload, node.clockMinutes, 4);
            put(answer.payload, node.clockMilliseconds, 2);
            // The cast keeps the bits of a negative offset: -60 goes out as 0xFFC4, and command 26
            // turns the same bits back into -60.
            put(answer.payload, static_cast<uint16_t>(node.zoneOffset), 2);
            return answer;
        }
        case 26:
            // The access mode is tested before the size, so a host in another mode gets ACCESS
            // even for a short frame.
            if (accessMode != 456) return error(26, kErrorAccess);
            if (paySize < 8) return error(26, kErrorPayload);
            node.clockMinutes = u32(frame, 4);
            node.clockMilliseconds = u16(frame, 8);
            node.zoneOffset = static_cast<int16_t>(u16(frame, 10));
            return DasNodeAnswer{26, {}};
        case 6:
            // Only a first payload byte of 1 selects the delta counters; another value or an empty
            // payload reads the life counters.
            return counters(paySize >= 1 && frame[4] == 1 ? node.delta : node.life, 6);
        case 8:
            return counters(node.statistics, 8);
        case 7: {
            if (node.events.empty()) return error(7, kErrorEnd);
            // The event is encoded before it is erased from the front, so each read returns the
            // next one until END reports an empty log.
            DasNodeAnswer answer{7, eventBytes(node.events.front(), node.shortEvents)};
            node.events.erase(node.events.begin());
            return answer;
        }
        case 9: {
            // Faults are read by index and stay stored, unlike events. A missing index means 0,
            // and the long form is used even when shortEvents is set.
            const uint16_t index = paySize >= 2 ? u16(frame, 4) : 0;
            if (index >= node.faults.size()) return error(9, kErrorEnd);
            return DasNodeAnswer{9, eventBytes(node.faults[index], false)};
        }
        case 24: {
            const uint8_t index = paySize >= 1 ? frame[4] : 0;
            if (index >= node.information.size()) return error(24, kErrorEnd);
            DasNodeAnswer answer{24, {}};
            put(answer.payload, node.information[index].first, 2);
            answer.payload.insert(answer.payload.end(), node.information[index].second.begin(),
                                  node.information[index].second.end());
            return answer;
        }
        case 25: {
            if (accessMode != 452) return error(25, kErrorAccess);
            // Byte 0 is the index, byte 1 is not read and the text starts at byte 2, so a payload
            // of exactly two bytes clears the text. The symbol paired with it stays.
            if (paySize < 2 || frame[4] >= node.information.size()) return error(25, kErrorPayload);
            node.information[frame[4]].second.assign(frame.begin() + 6, frame.end());
            return DasNodeAnswer{25, {}};
        }
        case 27: {
            if (paySize < 2 || u16(frame, 4) != 6977) return error(27, kErrorCommand);
            DasNodeAnswer answer{27, {}};
            put(answer.payload, 6977, 2);
            answer.payload.insert(answer.payload.end(), node.displayText.begin(), node.displayText.end());
            return answer;
        }
        case 35:
            return storage(node, frame);
        default:
            return std::nullopt;
    }
}

}  // namespace Kelvane::test
