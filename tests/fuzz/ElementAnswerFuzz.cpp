// Get Element answers as the machine sends them for one slot: the first byte is the slot's field
// count (0-255), the rest the answer. Nothing is read past the answer (ASan); the slot's fields
// take the answer's value and unit words only when there is one entry for each field, and are
// left alone otherwise.

#include <cstdlib>

#include "FuzzSupport.h"
#include "KelvaneDas/KelvaneDasElement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    using Element = KelvaneDasApi::KelvaneDasElement;
    KelvaneApi::KelvaneMachineSlot slot;
    for (uint16_t f = 0; f < data[0]; ++f) slot.mFieldVector.push_back({f, 1023, 0xAAAA, 0xBBBB});
    const uint8_t* answer = data + 1;
    const size_t length = size - 1;
    const DAS_RESULT_T result = Element::DecodeGetElementValues(answer, length, slot);
    const size_t entries = length >= Element::kHeaderSize ? (length - Element::kHeaderSize) / 4 : 0;
    const bool fits = length > Element::kHeaderSize && entries != 0 && entries == slot.mFieldVector.size() &&
                      entries <= Element::kMaxResponseEntries;
    if ((result == DAS_RESULT_DATA) != fits) std::abort();
    for (size_t i = 0; i < slot.mFieldVector.size(); ++i) {
        const auto& field = slot.mFieldVector[i];
        const uint8_t* entry = answer + Element::kHeaderSize + 4 * i;
        const uint16_t value = fits ? static_cast<uint16_t>(entry[0] | entry[1] << 8) : 0xAAAA;
        const uint16_t unit = fits ? static_cast<uint16_t>(entry[2] | entry[3] << 8) : 1023;
        if (field.Token != i || field.DefaultValue != 0xBBBB || field.Value != value || field.Unit != unit)
            std::abort();
    }
    return 0;
}
