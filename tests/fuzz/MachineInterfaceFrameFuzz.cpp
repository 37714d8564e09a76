// The interface and display roles taking a frame from another node: the first byte picks the
// frame (a Display16 broadcast of class 31, a Get Display command, an Interface16 command, the
// answer to a waiting Get Element request, the answer to a waiting Interface16 event), the rest
// is its payload. The node is node 1 of six on both links; node 3 is its display source.

#include <cstring>

#include "FuzzSupport.h"
#include "MainInterface/MainAdvancedElementClient.h"
#include "MainInterface/MainBasicDisplayClient.h"
#include "MainInterface/MainBasicInterface.h"
#include "MainInterface/MainInterface.h"
#include "MainInterface/MainTextDisplayHost.h"
#include "MainNetwork/MainNetwork.h"
#include "MainNetwork/NetSystemRouter.h"

namespace {

uint16_t text16(uint32_t, uint32_t columns, uint16_t* out, uint32_t capacity) {
    const uint32_t count = columns < capacity ? columns : capacity;
    for (uint32_t i = 0; i < count; i++) {
        out[i] = static_cast<uint16_t>('a' + i % 26);
    }
    return static_cast<uint16_t>(count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    InitializeNetSystemRouter();
    for (MAIN_NETWORK_DATA_T& link : MainNetworkData) {
        link.SystemNodeID = 1;
        link.SystemNodeCount = 6;
    }
    InitializeMainInterface();
    SetMainTextDisplayHostText16Function(text16);
    UpdateMainInterface();
    // A current display from node 3, so events have somewhere to go.
    MainBasicDisplayClientData.MessageAddress = 3;
    MainBasicDisplayClientData.MessageClass = 32;
    MainBasicDisplayClientData.MessageTimer1ms = 1000;

    const uint8_t kind = data[0] % 5;
    uint8_t frame[AN_SYS_FRAME_HEADER + AN_ENET_PAYLOAD_MAX] = {};
    const size_t payload = size - 1 < AN_ENET_PAYLOAD_MAX ? size - 1 : AN_ENET_PAYLOAD_MAX;
    std::memcpy(frame + AN_SYS_FRAME_HEADER, data + 1, payload);
    auto header = [&](uint8_t type, uint8_t source, uint8_t target, uint8_t command) {
        frame[AN_SYS_FRAME_TYPE] = type;
        frame[AN_SYS_FRAME_SOURCE] = source;
        frame[AN_SYS_FRAME_TARGET] = target;
        frame[AN_SYS_FRAME_COMMAND] = command;
    };
    if (kind == 0) {
        header(0x00, 5, 31, 97);
    } else if (kind == 1) {
        header(0x07, 3, 1, AN_SYS_COMMAND_GET_DISPLAY);
    } else if (kind == 2) {
        header(0x07, 3, 1, AN_SYS_COMMAND_INTERFACE16);
    } else if (kind == 3) {
        const AD_SYS_FIELD16_T pairs[] = {{1100, 0}};
        QueueMainAdvancedElementToken(0, 0, 7041, 0, 1000, 1, pairs, 1);
        UpdateMainInterface();
        header(static_cast<uint8_t>(MainAdvancedElementClientData.CommandType | 0x40), 0, 1,
               AN_SYS_COMMAND_GET_ELEMENT);
    } else {
        QueueMainBasicInterfaceButtonEvent(5637, 7296, nullptr, 0);
        UpdateMainInterface();
        header(static_cast<uint8_t>(MainBasicInterfaceClientData.CommandType | 0x40), 3, 1,
               AN_SYS_COMMAND_INTERFACE16);
    }
    MainSystemInterfaceRx(1, frame, static_cast<uint16_t>(payload));
    UpdateMainInterface();
    uint16_t answer = 0;
    GetMainAdvancedElementClientGR(MainAdvancedElementClientData.RequestSerial, &answer);
    SetMainTextDisplayHostText16Function(nullptr);
    return 0;
}
