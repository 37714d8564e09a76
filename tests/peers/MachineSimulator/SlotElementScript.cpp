/*
 * Ties the element values that a simulated node serves to the slot its power source has selected.
 * useSlotElements hooks the element server to the shared script and chains a handler behind the
 * role's button events, and that handler copies or clears slots. loadSlotValues fills the slots
 * and the starting status from text. Both call selectElementSlot with the slot the status names
 * before they touch power.values, because those are the values of whichever slot is current.
 */
#include "SlotElementScript.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

namespace Kelvane::test {

namespace {

// Low byte first: bytes 05 16 give 0x1605, which is 5637. The caller must make sure that `at + 1`
// lies inside the payload.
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
    // A tail shorter than four bytes is dropped, and a token sent twice keeps its last value.
    for (size_t at = 8; at + 4 <= payload.size(); at += 4) {
        fields[u16(payload, at)] = u16(payload, at + 2);
    }
    // The status may have moved to another slot since the last push; without this switch the
    // button would act on the previous slot's values.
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
        // Counted whatever the argument is. A missing 1114 reads as 0, so the slots are then kept.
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

// A whole 16-bit number in C notation, nothing else.
bool readU16(const std::string& text, uint16_t& out) {
    // strtoul takes a sign and would wrap a negative number round to a large one.
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        return false;
    }
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success. Base 0 reads 0x10 as 16 and
    // 010 as 8.
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value > 0xFFFF) {
        return false;
    }
    out = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

bool loadSlotValues(ElementServerRole& power, PowerSourceScript& script, const std::string& text,
                    std::string* error) {
    // Parsing goes into this map and the locals; `power` and `script` are written after the last
    // line has passed, so a bad line changes neither.
    std::map<uint16_t, ElementServerRole::SlotValues> given;
    uint16_t active = 0, mode = 0;
    bool activeGiven = false, modeGiven = false;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first[0] == '#') {
            continue;
        }
        auto fail = [&](const std::string& why) {
            if (error != nullptr) {
                *error = "line " + std::to_string(number) + ": " + why;
            }
            return false;
        };
        std::string word;
        if (first == "active") {
            if (!(words >> word) || !readU16(word, active) || (words >> word)) {
                return fail("active needs one slot number");
            }
            activeGiven = true;
            continue;
        }
        if (first == "mode") {
            if (!(words >> word) || !readU16(word, mode) || (words >> word)) {
                return fail("mode needs one mode symbol");
            }
            modeGiven = true;
            continue;
        }
        uint16_t slot = 0;
        if (!readU16(first, slot)) {
            return fail("not a slot number: " + first);
        }
        ElementServerRole::SlotValues& values = given[slot];
        while (words >> word) {
            // In 1280=200/1 the equals sign is at 4 and the slash at 8, so the value is the 8 - 4
            // - 1 = 3 characters 200 and the unit is 1.
            const size_t equals = word.find('=');
            const size_t slash = word.find('/', equals == std::string::npos ? 0 : equals);
            uint16_t token = 0, value = 0, unit = 0;
            if (equals == std::string::npos || !readU16(word.substr(0, equals), token) ||
                !readU16(word.substr(equals + 1, slash == std::string::npos ? std::string::npos : slash - equals - 1),
                         value) ||
                (slash != std::string::npos && !readU16(word.substr(slash + 1), unit))) {
                return fail("not TOKEN=VALUE[/UNIT]: " + word);
            }
            values.values[token] = value;
            values.units[token] = unit;
        }
    }
    if (activeGiven) {
        if ((active & 0x8000) != 0) {
            script.status.virtualSlot = active;
        } else {
            script.status.memorySlot = active;
            // A virtual slot left non-zero would win over the memory slot just set.
            script.status.virtualSlot = 0;
        }
    }
    if (modeGiven) {
        script.status.mode = mode;
        script.normalMode = mode;
    }
    for (auto& slot : given) {
        selectElementSlot(power, slot.first);
        for (const auto& value : slot.second.values) {
            power.values[value.first] = value.second;
            power.units[value.first] = slot.second.units[value.first];
        }
    }
    // The loop leaves the last filled slot current, so go back to the one the status names.
    selectElementSlot(power, selectedPowerSourceSlot(script.status));
    return true;
}

// Zero means no virtual slot: virtual 0 with memory 3 gives 3, virtual 0xFC01 gives 0xFC01.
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
    // The earlier handler runs first, so a selection it makes in the status already holds when the
    // slots are changed. The new handler keeps `power` by address, so `power` must outlive it.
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
