#pragma once
// A data-access node built from the simulated power source's self-description, the way the
// command engine fills it: constants and counts, lists and entries, units, tables and fields,
// then the configuration marked valid (values defaulted) and its index derived.

#include "DataAccessSystem/DasDataNode.h"
#include "PowerSourceDescription.h"

namespace Kelvane::test {

// Opens link 1 of the model (once per process) and the node at `address` on it, then loads the
// description. The node lives in the model's link; its link-system ID is 0x01 << 8 | address.
DasApi::DasDataNode& openPowerSourceNode(
    AD_ADDRESS_T address = 0, const PowerSourceDescription& description = powerSourceDescription());

// Stores every piece of the description through the node's setters; false at the first refusal.
bool loadPowerSourceDescription(DasApi::DasDataNode& node, const PowerSourceDescription& description);

// The constant record the description's constant table stands for.
DAS_DATA_CONSTANT_T powerSourceConstant(const PowerSourceDescription& description);

}  // namespace Kelvane::test
