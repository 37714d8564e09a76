#pragma once
// The scripted power source's memory slots as node 0's element server keeps them: Set and Get
// Element act on the slot the power source has selected (its virtual slot, else its memory slot),
// and the memory buttons pushed at a user-interface node act on the slots: a memory copy (7366)
// copies the selected slot's values to the slot it names, a memory reset (7367) clears the
// selected slot, a reset of all settings (7368, action 5629) is counted and, with its first
// argument 1, clears every slot. Written from the protocol description.

#include <cstdint>
#include <memory>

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

}  // namespace Kelvane::test
