// The file-command client taking the media node's answer: the first byte picks the request that
// waits for it (OPEN to read, OPEN for the size, READ of 512 bytes, CLOSE), the rest is the
// command-38 answer payload (header and payload of a response from node 2 to the node, node 1).
// The answer then goes through the pure parser too, and the result is collected into a buffer
// smaller than a block.

#include <cstring>

#include "FuzzSupport.h"
#include "MainFile/MainFileWire.h"
#include "MainFile/MainSystemFile.h"
#include "MainNetwork/MainNetwork.h"
#include "MainNetwork/NetSystemRouter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    static const AD_SYS_FILE_REQUEST_T kRequests[] = {
        {ADS_FILE_ACTION_OPEN, 8, ADS_FILE_MODE_READ, 0},
        {ADS_FILE_ACTION_OPEN, 8, ADS_FILE_MODE_SIZE, 0},
        {ADS_FILE_ACTION_READ, 512, 0x11223344, 0},
        {ADS_FILE_ACTION_CLOSE, 0, 0x11223344, 0},
    };
    static const uint8_t kPath[] = "file.cfg";
    InitializeNetSystemRouter();
    InitializeMainSystemFile();
    for (MAIN_NETWORK_DATA_T& link : MainNetworkData) {
        link.SystemNodeID = 1;
        link.SystemNodeCount = 6;
        link.MediaFlagsNodePair = 0x0302;
    }
    const AD_SYS_FILE_REQUEST_T& request = kRequests[data[0] % 4];
    const uint32_t sequence =
        QueueMainSystemFile(0x0002, &request, kPath, request.ActionID == ADS_FILE_ACTION_OPEN ? 8 : 0);
    MainSystemFileData.State = AD_SYS_FILE_STATE_PENDING;
    MainSystemFileData.CommandType = 5;

    const size_t payload = size - 1 < AN_ENET_PAYLOAD_MAX ? size - 1 : AN_ENET_PAYLOAD_MAX;
    uint8_t frame[AN_SYS_FRAME_HEADER + AN_ENET_PAYLOAD_MAX] = {0x45, 2, 1, AN_SYS_COMMAND_FILE_ACCESS};
    std::memcpy(frame + AN_SYS_FRAME_HEADER, data + 1, payload);
    MainSystemFileRxResponse(1, frame, static_cast<uint16_t>(payload));

    MAIN_FILE_ANSWER_T answer;
    if (ParseMainFileAnswer(data + 1, static_cast<uint16_t>(payload), &answer) && answer.Data != nullptr) {
        volatile uint8_t last = answer.Data[answer.DataSize - 1];
        (void)last;
    }
    AD_SYS_FILE_RESULT_T result;
    uint8_t buffer[100];
    CheckMainSystemFile(sequence, &result, buffer, sizeof(buffer));
    return 0;
}
