// The ADAM module's replies to a read cycle: the input is what the module sends back, cut into
// the read-coils reply and the read-inputs reply. The gateway takes each reply by its length, so
// an input too short for both is a failed receive and decodes nothing.

#include <cstring>

#include "Common/ADAMData/ADAMDataStructure.h"
#include "ExternalIO/AdamGateway/ModbusFrames.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kelvane::fuzz::quietLogger();
    uint8_t coils[Modbus::kReadCoilsReplySize];
    uint8_t inputs[Modbus::kReadInputsReplySize];
    if (size < sizeof coils + sizeof inputs) {
        return 0;
    }
    std::memcpy(coils, data, sizeof coils);
    std::memcpy(inputs, data + sizeof coils, sizeof inputs);
    const ADAMData decoded = Modbus::DecodeReadReplies(coils, inputs);
    (void)decoded.outputByte.ToString();
    (void)decoded.inputWord.ToString();
    return 0;
}
