#include "SlotElementScript.h"

#include <map>
#include <vector>

namespace Kelvane::test {

namespace {

uint16_t u16(const std::vector<uint8_t>& payload, size_t at) {
    return static_cast<uint16_t>(payload[at] | payload[at + 1] << 8);
}

// A button push: reserved byte, change counter, event, button, two reserved bytes, then
// token/value pairs.
void pushSlotButton(ElementServerRole& power, PowerSourceScript& script, SlotButtonCounts& counts,
                    const std::vector<uint8_t>& payload) {
    if (payload.size() < 6 || u16(payload, 2) != 5637) {
        return;
    }
    std::map<uint16_t, uint16_t> fields;
    for (size_t at = 8; at + 4 <= payload.size(); at += 4) {
        fields[u16(payload, at)] = u16(payload, at + 2);
    }
    selectElementSlot(power, selectedPowerSourceSlot(script.status));
    const uint16_t button = u16(payload, 4);
    if (button == 7366 && fields.count(1111) != 0) {
        counts.memoryCopies++;
        const uint16_t target = fields[1111];
        if (target != power.slot) {
            power.slots[target] = {power.values, power.units};
        }
    } else if (button == 7367) {
        counts.memoryResets++;
        power.values.clear();
        power.units.clear();
    } else if (button == 7368 && fields[1112] == 5629) {
        script.fullResets++;
        script.status.resetCount++;
        if (fields[1114] == 1) {
            counts.slotResets++;
            power.values.clear();
            power.units.clear();
            power.slots.clear();
        }
    }
}

}  // namespace

uint16_t selectedPowerSourceSlot(const PowerSourceStatus& status) {
    return status.virtualSlot != 0 ? status.virtualSlot : status.memorySlot;
}

std::shared_ptr<SlotButtonCounts> useSlotElements(ElementServerRole& power, PowerSourceRole& role,
                                                  std::shared_ptr<PowerSourceScript> script) {
    auto counts = std::make_shared<SlotButtonCounts>();
    power.enabled = true;
    power.slot = selectedPowerSourceSlot(script->status);
    power.selectedSlot = [script] { return selectedPowerSourceSlot(script->status); };
    ElementServerRole* server = &power;
    auto before = role.buttonEvent;
    role.buttonEvent = [before, server, script, counts](const std::vector<uint8_t>& payload) {
        if (before) {
            before(payload);
        }
        pushSlotButton(*server, *script, *counts, payload);
    };
    return counts;
}

}  // namespace Kelvane::test
