/*
 * Answers one command frame as the power source would, with the deviations a test has set in the
 * role. answerPowerSourceCommand() first decides whether to answer at all, then takes the first
 * source that applies: a refused configuration read, the node's script, the general error code,
 * the value store or actions, and last the node description. The chosen command and payload get
 * their header only at the end, so the tag and source settings affect errors too.
 */
#include "PowerSourceRole.h"

namespace Kelvane::test {

namespace {

enum : uint8_t {
    kErrorCommand = 1,
    kErrorPayload = 2,
    kErrorEnd = 4,
    kErrorField = 19,
};

uint16_t u16(const std::vector<uint8_t>& frame, size_t at) {
    return static_cast<uint16_t>(frame[at] | frame[at + 1] << 8);
}

void putU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

struct Answer {
    uint8_t command;
    std::vector<uint8_t> payload;
};

// An error goes out as command 0 and names the refused command in its payload: field 9 refused in
// command 16 gives the bytes 16, 19, 9, 0.
Answer error(uint8_t command, uint8_t code, uint16_t value) {
    Answer answer{0, {command, code}};
    putU16(answer.payload, value);
    return answer;
}

// Table, field, entry of a field request at payload offset 4.
Answer fieldCommand(PowerSourceRole& role, const std::vector<uint8_t>& frame) {
    const uint8_t command = frame[3];
    const size_t paySize = frame.size() - 4;
    // Command 18 needs its value besides the four address bytes; 19 passes with none and then
    // writes nothing.
    const size_t needed = command == 18 ? 6 : 4;
    if (paySize < needed) return error(command, kErrorPayload, static_cast<uint16_t>(needed));
    const uint8_t table = frame[4], field = frame[5];
    const uint16_t entry = u16(frame, 6);
    const auto count = role.fieldCounts.find(table);
    if (count == role.fieldCounts.end()) return error(command, kErrorEnd, 0);
    // Entry numbers are bounded only through a node description; without one, any entry is
    // accepted.
    if (role.node) {
        const auto limit = role.node->entryLimits.find(table);
        if (limit != role.node->entryLimits.end() && entry >= limit->second) return error(command, kErrorEnd, 0);
    }
    if (field >= count->second) return error(command, kErrorField, field);
    Answer answer{command, {}};
    switch (command) {
        case 16:
            putU16(answer.payload, role.values[PowerSourceRole::key(table, entry, field)]);
            break;
        case 17:
            for (uint8_t f = field; f < count->second; f++) {
                putU16(answer.payload, role.values[PowerSourceRole::key(table, entry, f)]);
            }
            break;
        default:  // 18 one value, 19 values from the field on
            // Starts behind 4 header and 4 address bytes and ends at the shorter of data and
            // table: four values sent from field 21 of 23 store two. A lone last byte is dropped.
            for (size_t at = 8, f = field; at + 1 < frame.size() && f < count->second; at += 2, f++) {
                role.values[PowerSourceRole::key(table, entry, static_cast<uint8_t>(f))] = u16(frame, at);
            }
            break;
    }
    return answer;
}

Answer actionCommand(PowerSourceRole& role, const std::vector<uint8_t>& frame) {
    if (frame.size() < 4 + 8) return error(32, kErrorPayload, 8);
    const uint16_t actionId = u16(frame, 4);
    if (actionId == 5378) {
        // Checked before the mode is stored, so a refused request leaves the old accessMode in
        // force.
        if (role.node) {
            const auto refused = role.node->refusedAccess.find(u16(frame, 6));
            if (refused != role.node->refusedAccess.end()) return error(32, refused->second, 0);
        }
        role.accessMode = u16(frame, 6);
        return {32, {}};
    }
    const auto scripted = role.actionResults.find(actionId);
    const uint8_t code = scripted != role.actionResults.end() ? scripted->second : 0;
    return code == 0 ? Answer{32, {}} : error(32, code, 0);
}

}  // namespace

void useDasNode(PowerSourceRole& role, DasNodeDescription node) {
    // Drops the default entry for table 0 as well, so that only the node's tables exist. The
    // counts are read before the node is moved into the role.
    role.fieldCounts.clear();
    for (size_t t = 0; t < node.self.tables.size(); t++) {
        role.fieldCounts[static_cast<uint8_t>(t)] = static_cast<uint8_t>(node.self.tables[t].fields.size());
    }
    role.node = std::move(node);
}

std::optional<std::vector<uint8_t>> answerPowerSourceCommand(PowerSourceRole& role,
                                                             const std::vector<uint8_t>& frame) {
    // Node status (10) is a report to the master, not a request.
    if (!role.enabled || role.silent || frame.size() < 4 || frame[3] == 10) return std::nullopt;
    if (role.answersLeft) {
        if (*role.answersLeft == 0) return std::nullopt;
        --*role.answersLeft;
    }
    const uint8_t command = frame[3];
    Answer answer;
    std::optional<DasNodeAnswer> scripted;
    // Runs before the answer is chosen, so what the script changes in the role already shows in
    // this answer.
    if (role.node && role.node->script) scripted = role.node->script(frame);
    // Command 3 of type 2 reads a list definition.
    if (role.configurationError != 0 && command == 3 && frame.size() > 4 && frame[4] == 2) {
        answer = error(command, role.configurationError, 0);
    } else if (scripted) {
        answer = {scripted->command, std::move(scripted->payload)};
    } else if (role.errorCode != 0) {
        answer = error(command, role.errorCode, 0);
    } else if (command >= 16 && command <= 19) {
        answer = fieldCommand(role, frame);
    } else if (command == 32) {
        answer = actionCommand(role, frame);
    } else if (auto described = role.node ? answerDasNodeCommand(*role.node, role.accessMode, frame)
                                          : std::optional<DasNodeAnswer>()) {
        answer = {described->command, std::move(described->payload)};
    } else {
        answer = error(command, kErrorCommand, 0);
    }
    // The tag has six bits, so the offset wraps: tag 63 with offset 1 comes back as 0.
    const uint8_t tag = role.tagZero ? 0 : static_cast<uint8_t>(((frame[0] & 0x3F) + role.tagOffset) & 0x3F);
    std::vector<uint8_t> out = {static_cast<uint8_t>(0x40 | tag), role.source.value_or(0), frame[1],
                                answer.command};
    out.insert(out.end(), answer.payload.begin(), answer.payload.end());
    return out;
}

}  // namespace Kelvane::test
