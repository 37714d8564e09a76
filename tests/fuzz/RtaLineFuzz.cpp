// The RTA module's inbound line: the input is one receive from the module (the gateway reads at
// most its 1500-byte buffer at a time), parsed and applied to the inbound record as the gateway
// does with a line it takes.

#include <algorithm>

#include "Common/RTAData/GenericInBoundStruct.h"
#include "ExternalIO/RTAModule/RTAInboundLine.h"
#include "ExternalIO/TCP.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kelvane::fuzz::quietLogger();
    const size_t count = std::min(size, TCP::mRxBufferSize);
    const RTAInboundLine line = parseRTAInboundLine(data, count);
    GenericInBoundStruct_t record;
    if (line.fieldsRead) {
        applyRTAInboundFields(line.fields, record);
    }
    if (line.labelRead) {
        (void)record.SetPartLabel(line.label);
    }
    return 0;
}
