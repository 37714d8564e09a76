/*
 * Gives the described power source a behaviour: it keeps a status, reacts to actions and button
 * pushes, and counts what a test may want to check. usePowerSourceScript() installs two callbacks
 * on the role. For a command frame, play() either answers itself or updates the status, copies it
 * into the role's value store and returns nothing, so that answerPowerSourceCommand() goes on to
 * its usual answer. pushButton() updates the same status from button events. The script's status
 * is the master copy, and the store is overwritten from it.
 */
#include "PowerSourceScript.h"

#include <map>
#include <optional>
#include <vector>

namespace Kelvane::test {

namespace {

uint16_t u16(const std::vector<uint8_t>& frame, size_t at) {
    return static_cast<uint16_t>(frame[at] | frame[at + 1] << 8);
}

// The position in this array is the field number in the status table, so the order has to follow
// the status fields in PowerSourceDescription.cpp: mode has index 9 here, and field 9 there is
// Operating Mode.
void writeStatus(PowerSourceRole& role, const PowerSourceStatus& s) {
    const uint16_t values[] = {s.status1,
                               s.status2,
                               s.fault1,
                               s.fault2,
                               s.activeFault,
                               s.faultCode,
                               s.resetCount,
                               s.eventCount,
                               s.faultCount,
                               s.mode,
                               s.model,
                               s.presetGroup,
                               s.presetProcess,
                               s.presetSequence,
                               s.programGroup,
                               s.virtualSlot,
                               s.memorySlot,
                               s.memoryProgramSlot,
                               s.programSlot,
                               s.programPage,
                               s.validMemorySlots,
                               s.validProgramSlots,
                               s.standardProgramSlots};
    for (uint8_t field = 0; field < sizeof(values) / sizeof(values[0]); ++field) {
        role.values[PowerSourceRole::key(kPowerSourceStatusTable, 0, field)] = values[field];
    }
}

// Its answer to a frame the script takes over; the effects of actions are applied and the action
// then answered as usual.
std::optional<DasNodeAnswer> play(PowerSourceRole& role, PowerSourceScript& script,
                                  const std::vector<uint8_t>& frame) {
    const uint8_t command = frame[3];
    if (command == 29) {
        DasNodeAnswer answer{29, {0, script.menuChangeCounter, 0, 0}};
        answer.payload.insert(answer.payload.end(), script.menuText.begin(), script.menuText.end());
        return answer;
    }
    if (command == 33) {
        // 50 us a sample, at most 2000 samples, four sources.
        return DasNodeAnswer{33, {0x50, 0xC3, 0, 0, 0xD0, 0x07, 4, 0}};
    }
    if (command == 17 && frame.size() >= 8 && frame[4] == kPowerSourceStatusTable) script.statusReads++;
    // Same minimum length as in actionCommand(), which refuses shorter frames afterwards. The
    // effects happen here, before a result scripted in actionResults is looked up.
    if (command == 32 && frame.size() >= 12 && role.node) {
        const uint16_t action = u16(frame, 4);
        const uint16_t argument = u16(frame, 6);
        switch (action) {
            case 5377:
                script.syncs++;
                break;
            case 5379:
                script.lifeResets++;
                for (auto& counter : role.node->life) counter = 0;
                break;
            case 5380:
                script.faultResets++;
                role.node->faults.clear();
                script.status.faultCount = 0;
                break;
            case 5629:
                script.fullResets++;
                script.status.resetCount++;
                break;
            case 5385:
                // With the top bit set, the argument is stored whole as the virtual slot and the
                // memory slot stays. A number from 1 to validMemorySlots selects a memory slot and
                // ends the virtual one; 0 or a higher number changes nothing.
                if ((argument & 0x8000) != 0) {
                    script.status.virtualSlot = argument;
                } else if (argument >= 1 && argument <= script.status.validMemorySlots) {
                    script.status.memorySlot = argument;
                    script.status.virtualSlot = 0;
                }
                break;
            case 5382: {
                // The setup (7298) or service (7332) button set (6933) or cleared (6923).
                const uint16_t mode = argument == 7298 ? 4110 : argument == 7332 ? 4104 : 0;
                const uint16_t state = u16(frame, 8);
                if (mode != 0 && state == 6933) script.status.mode = mode;
                // Clearing ends only the mode that belongs to the same button: clearing 7332 while
                // the mode is 4110 leaves 4110 in place.
                if (mode != 0 && state == 6923 && script.status.mode == mode) script.status.mode = script.normalMode;
                break;
            }
            default:
                break;
        }
    }
    // Done for each frame left to the usual answer, so a status read sees the latest values,
    // including those a test changed directly in the script.
    writeStatus(role, script.status);
    return std::nullopt;
}

// A button push at a user-interface node: reserved byte, change counter, event, button, two
// reserved bytes, then token/value pairs.
void pushButton(PowerSourceRole& role, PowerSourceScript& script, const std::vector<uint8_t>& payload) {
    if (payload.size() < 6 || u16(payload, 2) != 5637) return;
    script.buttonEvents++;
    std::map<uint16_t, uint16_t> fields;
    // Pairs start at byte 8, so a payload of 16 bytes has two. An incomplete last pair is skipped,
    // and a token sent twice keeps its last value.
    for (size_t at = 8; at + 4 <= payload.size(); at += 4) fields[u16(payload, at)] = u16(payload, at + 2);
    const uint16_t button = u16(payload, 4);
    if (button == 7363) {  // program load
        // The count checks keep the present status when the event leaves a token out; a plain
        // lookup would give 0.
        if (fields.count(1060) != 0) script.status.memoryProgramSlot = fields[1060];
        if (fields.count(1537) != 0) script.status.presetProcess = fields[1537];
    } else if (button == 7368 && fields[1112] == 5379 && role.node) {  // system action: life reset
        script.lifeResets++;
        for (auto& counter : role.node->life) counter = 0;
    }
    writeStatus(role, script.status);
}

}  // namespace

DasNodeDescription powerSourceDasNode(uint32_t clockMinutes) {
    DasNodeDescription node;
    node.self = powerSourceDescription();
    node.information = {{1548, "100234"}, {1549, "123456B3"}, {1550, "LIB 3.2"}, {1551, "FW 5.1"}, {1545, "ASSET 7"}};
    node.self.infoCount = static_cast<uint16_t>(node.information.size());
    // The constants were built with a count of 4 while this node has five records, and they hold
    // their own copy of the number.
    setDasNodeConstant(node, 266, node.self.infoCount);
    node.life = {36000, 1200, 864000};
    node.delta = {600, 20, 3600};
    node.clockMinutes = clockMinutes;
    node.counter1ms = 5000;
    node.displayText = "MIG 350";
    return node;
}

void usePowerSourceScript(PowerSourceRole& role, std::shared_ptr<PowerSourceScript> script,
                          uint32_t clockMinutes) {
    role.enabled = true;
    // Replaces role.node, so the script can only be attached after it.
    useDasNode(role, powerSourceDasNode(clockMinutes));
    writeStatus(role, script->status);
    // The callbacks keep this plain address, so the role must outlive them and stay where it is;
    // those in a copied role would still act on the original. The shared script lives as long as a
    // callback holds it.
    PowerSourceRole* player = &role;
    role.node->script = [player, script](const std::vector<uint8_t>& frame) -> std::optional<DasNodeAnswer> {
        return play(*player, *script, frame);
    };
    role.buttonEvent = [player, script](const std::vector<uint8_t>& payload) { pushButton(*player, *script, payload); };
}

}  // namespace Kelvane::test
