#pragma once
// The scripted power source's memory slots as node 0's element server keeps them: Set and Get
// Element act on the slot the power source has selected (its virtual slot, else its memory slot),
// and the memory buttons pushed at a user-interface node act on the slots: a memory copy (7366)
// copies the selected slot's values to the slot it names, a memory reset (7367) clears the
// selected slot, a reset of all settings (7368, action 5629) is counted and, with its first
// argument 1, clears every slot. Written from the protocol description.

#include <cstdint>
#include <memory>
#include <string>

#include "MachineNodes.h"
#include "PowerSourceRole.h"
#include "PowerSourceScript.h"

namespace Kelvane::test {

// What the memory buttons did.
struct SlotButtonCounts {
    uint32_t memoryCopies = 0;
    uint32_t memoryResets = 0;
    uint32_t slotResets = 0;  // settings resets that cleared every slot
};

// The slot the power source of `status` has selected.
uint16_t selectedPowerSourceSlot(const PowerSourceStatus& status);

// Enables `power` on the slots of `script`'s power source; the button handling joins what `role`
// already does with button events. Call after usePowerSourceScript.
std::shared_ptr<SlotButtonCounts> useSlotElements(ElementServerRole& power, PowerSourceRole& role,
                                                  std::shared_ptr<PowerSourceScript> script);

// Fills the slots from `text`, one line each: "active SLOT" selects the slot the power source
// starts on (a virtual slot when bit 15 is set, else a memory slot); "mode N" the mode it rests
// in (also after setup or service mode; 4101, Ready, is the one a module acts on slots in); "SLOT TOKEN=VALUE[/UNIT] ..."
// gives a slot's element values (unit 0 unless given). Numbers in C notation (0xFC01); blank
// lines and lines starting with '#' are skipped. Returns false with the line and reason in
// `error` on the first line it cannot read, leaving the slots as they were.
bool loadSlotValues(ElementServerRole& power, PowerSourceScript& script, const std::string& text,
                    std::string* error);

}  // namespace Kelvane::test
