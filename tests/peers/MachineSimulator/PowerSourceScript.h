#pragma once
// The simulated power source as a whole: node 0 described in full (its self-description with
// information texts, life counters, clock and display text) and scripted by a record a test
// changes between calls: the status it reports (status table, entry 0), the menu text it answers
// Get Display (29) with, and what its actions (32) do: Sync and the life, fault and full resets
// are counted and take effect, Select Memory (5385) selects a slot or a virtual slot, Set Symbol
// (5382) of the setup or service button enters or leaves that mode. Button events at a
// user-interface node act on it too: a program load selects the program slot and process, a life
// reset clears the life counters. Written from the protocol description, in the simulator's own
// terms.

#include <cstdint>
#include <memory>
#include <string>

#include "DasNodeDescription.h"
#include "PowerSourceRole.h"

namespace Kelvane::test {

// The values of the status table's fields, in the description's order.
struct PowerSourceStatus {
    uint16_t status1 = 0x0001;  // bit 0 standby, 1 active, 2 process, 3 arc, 4 weld
    uint16_t status2 = 0;
    uint16_t fault1 = 0;
    uint16_t fault2 = 0;
    uint16_t activeFault = 2560;
    uint16_t faultCode = 0;
    uint16_t resetCount = 1;
    uint16_t eventCount = 0;
    uint16_t faultCount = 0;
    uint16_t mode = 4097;  // idle
    uint16_t model = 0;
    uint16_t presetGroup = 4354;
    uint16_t presetProcess = 4609;
    uint16_t presetSequence = 4864;
    uint16_t programGroup = 4354;
    uint16_t virtualSlot = 0;
    uint16_t memorySlot = 1;
    uint16_t memoryProgramSlot = 1;
    uint16_t programSlot = 1;
    uint16_t programPage = 1;
    uint16_t validMemorySlots = 4;
    uint16_t validProgramSlots = 10;
    uint16_t standardProgramSlots = 10;
};

struct PowerSourceScript {
    PowerSourceStatus status;
    std::string menuText = "MIG 350  READY";
    uint8_t menuChangeCounter = 1;
    uint32_t syncs = 0;
    uint32_t lifeResets = 0;
    uint32_t faultResets = 0;
    uint32_t fullResets = 0;
    uint32_t statusReads = 0;    // Get Group16 of the status table
    uint16_t normalMode = 4097;  // taken when setup or service mode is left
    uint32_t buttonEvents = 0;   // button pushes received at a user-interface node
};

// The power source's description as a node: five information texts (the asset text 1545 last),
// three life counters, a
// clock (`clockMinutes` since 2000), a display text.
DasNodeDescription powerSourceDasNode(uint32_t clockMinutes);

// Node 0 of the role plays the power source, following `script` (shared with the test). The role
// must outlive its use; the script reaches it by address.
void usePowerSourceScript(PowerSourceRole& role, std::shared_ptr<PowerSourceScript> script,
                          uint32_t clockMinutes = 10888578);

}  // namespace Kelvane::test
