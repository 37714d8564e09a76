// A node's answer to the DAS engine: node 0 of the loop link waits for the answer to a COMMAND or
// SINGLE action at one of its steps, and the input (after two set-up bytes) arrives as the
// response frame, header and payload. The first byte picks the action and step, the second
// whether the frame gets the waited-for tag, source and target (so that most inputs reach the
// action's handler). No byte past the frame may be read (ASan), and a taken answer must leave the
// record idle with its response inside the frame.

#include <cstdlib>
#include <cstring>

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "FuzzSupport.h"
#include "MainNetwork/MainNetwork.h"

namespace {

constexpr AN_LS_ID_T kNode = 0x0100;
constexpr uint8_t kOwn = 1;

DAS_MAIN_SYSTEM_T* waitingNode(uint8_t setup) {
    static bool opened = false;
    if (!opened) {
        opened = true;
        DasApi::DasData::sLinkVector.resize(1);
        DasApi::DasData::sLinkVector[0].OpenLink(0);
        DAS_SERIAL_T serial = 0;
        DasApi::DasData::sInstance.OpenExternalLink(1, serial);
        DasApi::DasData::sInstance.OpenSystemNode(kNode, serial);
    }
    MainNetworkData[1].SystemNodeID = kOwn;
    MainNetworkData[1].SystemNodeCount = 4;
    DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(kNode);
    if (record == nullptr) std::abort();
    ResetMainSystemDas(record, 1);
    UpdateMainSystemDasNode(record, 0);
    record->Flags = DAS_FLAG_ONLINE | DAS_FLAG_PRESENT | DAS_FLAG_HIGH_SPEED;

    DAS_ACTION_ARG_T argument;
    const bool single = (setup & 1) != 0;
    const uint16_t access = (setup & 2) != 0 ? 456 : 448;
    const uint16_t endAccess = (setup & 4) != 0 ? 452 : 448;
    if (single) {
        ResetDasActionArgument(&argument, DAS_ACT_DATA_SINGLE_ACTION);
        argument.Data.Single.AccessID = access;
        argument.Data.Single.EndAccessID = endAccess;
        argument.Data.Single.ActionID = 5382;
    } else {
        ResetDasActionArgument(&argument, DAS_ACT_DATA_MESSAGE);
        argument.Data.Message.AccessID = access;
        argument.Data.Message.EndAccessID = endAccess;
        argument.Data.Message.CommandFrame.Header = DAS_FRAME_HEADER_T{0, kOwn, 0, 17};
        argument.Data.Message.CommandPaySize = 4;
    }
    RequestMainSystemDasAction(record, single ? DAS_ACTION_SINGLE : DAS_ACTION_COMMAND, &argument);
    // Up to two answered steps first, so that the later steps are reached too.
    const int answered = setup >> 3 & 3;
    for (int i = 0; i <= answered; i++) {
        if (GenerateDasCommand(record, &record->ScratchMessage) == 0) break;
        record->Header = record->ScratchMessage.Frame.Header;
        if (i < answered) {
            const uint8_t done[4] = {static_cast<uint8_t>(0x40 | record->Header.Type), 0, kOwn,
                                     record->Header.Command};
            GenerateDasResponse(record, done, 0);
        }
    }
    record->State = MAIN_SYSTEM_DAS_STATE_RECEIVING;
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 + 4) return 0;
    DAS_MAIN_SYSTEM_T* record = waitingNode(data[0]);
    const size_t length = size - 2;
    uint8_t* frame = static_cast<uint8_t*>(malloc(length));
    memcpy(frame, data + 2, length);
    if ((data[1] & 1) != 0) {
        frame[0] = static_cast<uint8_t>(0x40 | (record->Header.Type & 0x3F));
        frame[1] = 0;
        frame[2] = kOwn;
    }
    const uint8_t taken = MainSystemDasRxResponse(1, frame, static_cast<uint16_t>(length - 4));
    if (taken != 0 && record->State != MAIN_SYSTEM_DAS_STATE_IDLE) std::abort();
    if (record->ResponseArg.Type == DAS_ACT_DATA_MESSAGE &&
        record->ResponseArg.Data.Message.ResponsePaySize > kDasFramePayloadSize) {
        std::abort();
    }
    GetMainSystemDasErrorCode(frame, static_cast<uint16_t>(length - 4));
    free(frame);
    return 0;
}
