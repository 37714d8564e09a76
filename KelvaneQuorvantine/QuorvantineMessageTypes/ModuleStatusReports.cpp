/*
 * Fills the fixed-size bodies of the two I/O module status reports in place. The serialisers later
 * copy pBody as it stands, so packing must come before sending.
 */
#include "KelvaneQuorvantine/QuorvantineMessageTypes/ModuleStatusReports.h"

#include "KelvaneQuorvantine/BytePacking.h"

namespace Quorvantine {

int QuorvantineMessage_AdamStatusReport::PackAdamStatusReportMessageBody(uint8_t output, uint16_t input,
                                                                         uint8_t interfaceStatus) {
    pBody[0] = interfaceStatus;
    PackAWord(input, pBody + 1);
    pBody[3] = output;
    return kBodySize;
}

QuorvantineMessage_RTAModuleStatusReport::QuorvantineMessage_RTAModuleStatusReport(uint8_t inStatus,
                                                                                   const RTAData& inState) {
    pBody[0] = inStatus;
    // ToArray's return value is the start of the outbound image: 64 inbound bytes from index 1 put
    // it at 65.
    const size_t afterInput = inState.input.ToArray(pBody, kBodySize, 1);
    inState.output.ToArray(pBody, kBodySize, afterInput);
}

}  // namespace Quorvantine
