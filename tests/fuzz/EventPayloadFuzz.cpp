// Payload unpacking for every event type of the catalogue. The first byte picks the type (modulo
// the catalogue's size); the rest is the payload's JSON text, unpacked as the bus client unpacks
// a received payload. A payload that unpacks must pack again, and its text must unpack once more
// to the same text: a value taken from the bus that cannot be sent on is a fault too.

#include <cstdlib>
#include <memory>
#include <string>

#include "CJsonPtr.h"
#include "EventTypes.h"
#include "FuzzSupport.h"

namespace {

using Kelvane::KelvaneDataTypeBase;
using Factory = KelvaneDataTypeBase* (*)();

#define FUZZ_EVENT_FACTORY(TYPE) [] { return static_cast<KelvaneDataTypeBase*>(new Kelvane::TYPE); },
const Factory kFactories[] = {KELVANE_EVENT_TYPES(FUZZ_EVENT_FACTORY)};
#undef FUZZ_EVENT_FACTORY
constexpr size_t kTypeCount = sizeof kFactories / sizeof kFactories[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kelvane::fuzz::quietLogger();
    if (size == 0) {
        return 0;
    }
    const std::unique_ptr<KelvaneDataTypeBase> factory(kFactories[data[0] % kTypeCount]());
    Kelvane::CJsonPtr node(cJSON_ParseWithLength(reinterpret_cast<const char*>(data + 1), size - 1));
    if (!node) {
        return 0;
    }
    KelvaneDataTypeBase* built = nullptr;
    if (factory->Unpackage(node.get(), &built) != 0) {
        return 0;
    }
    const std::unique_ptr<KelvaneDataTypeBase> payload(built);
    std::string text;
    if (!payload->ToJson(text)) {
        std::abort();
    }
    const std::unique_ptr<KelvaneDataTypeBase> again(factory->BuildNewDataType());
    std::string textAgain;
    if (!again->FromJson(text) || !again->ToJson(textAgain) || textAgain != text) {
        std::abort();
    }
    return 0;
}
