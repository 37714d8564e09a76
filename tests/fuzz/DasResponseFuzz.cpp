// A node's answers to the DAS engine, for every work action: node 0 of the loop link, configured
// from the simulated described node and with its status read, runs the action the first input
// byte picks with the argument and node state the second byte picks, and every answer it waits for comes from the input: [size][header][command] then
// `size` payload bytes. The header byte's bit 0 gives the answer the waited-for tag, source and
// target (so that most answers reach the action's handler); otherwise it is the frame's type byte.
// The module's clock is a fixed fake one (late enough to set a node's clock). No byte past an
// answer may be read (ASan), a taken answer leaves the record idle, and nothing the action returns
// may claim more than its buffers hold.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "FuzzSupport.h"
#include "Hardware/NodeClock.h"
#include "Hardware/Rtc.h"
#include "MainNetwork/MainNetwork.h"
#include "PowerSourceRole.h"

namespace {

constexpr AN_LS_ID_T kNode = 0x0100;
constexpr uint8_t kOwn = 1;
constexpr int64_t kModuleTime1us = (946684800LL + 12000000LL * 60) * 1000000;
constexpr int kMaxAnswers = 400;

uint32_t fakeTicks(void*) { return 0; }
void fakeSleep(void*) {}
int64_t fakeTime(void*) { return kModuleTime1us; }
int32_t fakeZone(void*, int64_t) { return 0; }
const NODE_CLOCK_T kClock = {fakeTicks, fakeSleep, fakeTime, fakeZone, nullptr};

const DAS_ACTION_T kActions[] = {
    DAS_ACTION_COMMAND,         DAS_ACTION_SINGLE,       DAS_ACTION_CONFIG,       DAS_ACTION_REFRESH,
    DAS_ACTION_SUBMIT,          DAS_ACTION_STATUS,       DAS_ACTION_MEMORY_LOAD,  DAS_ACTION_PROGRAM_LOAD,
    DAS_ACTION_PROGRAM_LOAD_EX, DAS_ACTION_PROGRAM_SAVE, DAS_ACTION_STORAGE_READ, DAS_ACTION_STORAGE_WRITE,
    DAS_ACTION_SET_INFORMATION,
};

bool running(const DAS_MAIN_SYSTEM_T* record) {
    return record->Result == DAS_RESULT_PENDING || record->Result == DAS_RESULT_PROCESSING;
}

void idle(DAS_MAIN_SYSTEM_T* record) {
    if (running(record)) GenerateDasResponse(record, nullptr, 0);  // what is still running times out
    RequestMainSystemDasAction(record, DAS_ACTION_RESULT, nullptr);
    record->State = MAIN_SYSTEM_DAS_STATE_IDLE;
    record->Flags = DAS_FLAG_ONLINE | DAS_FLAG_PRESENT | DAS_FLAG_HIGH_SPEED;
}

// Runs an action to its end with the simulated node's answers.
void runWithSimulator(DAS_MAIN_SYSTEM_T* record, Kelvane::test::PowerSourceRole& role, DAS_ACTION_T action) {
    idle(record);
    RequestMainSystemDasAction(record, action, nullptr);
    for (int i = 0; i < 2000 && running(record); i++) {
        if (GenerateDasCommand(record, &record->ScratchMessage) == 0) continue;
        const uint8_t* sent = reinterpret_cast<const uint8_t*>(&record->ScratchMessage.Frame);
        const auto answer = answerPowerSourceCommand(
            role, std::vector<uint8_t>(sent, sent + 4 + record->ScratchMessage.PaySize));
        if (!answer) std::abort();
        std::vector<uint8_t> frame = *answer;
        frame[1] = 0;
        frame[2] = kOwn;
        GenerateDasResponse(record, frame.data(), static_cast<uint16_t>(frame.size() - 4));
    }
    idle(record);
}

DAS_MAIN_SYSTEM_T* configuredNode() {
    static Kelvane::test::PowerSourceRole role;
    static bool opened = false;
    if (!opened) {
        opened = true;
        SetNodeClock(&kClock);
        InitializeRtc();
        DasApi::DasData::sLinkVector.resize(1);
        DasApi::DasData::sLinkVector[0].OpenLink(0);
        DAS_SERIAL_T serial = 0;
        DasApi::DasData::sInstance.OpenExternalLink(1, serial);
        DasApi::DasData::sInstance.OpenSystemNode(kNode, serial);
        role.enabled = true;
        Kelvane::test::DasNodeDescription node = Kelvane::test::smallDasNode(true);
        node.events = {{1, 0, 2305, 0, 571, 1}};
        useDasNode(role, node);
    }
    MainNetworkData[1].SystemNodeID = kOwn;
    MainNetworkData[1].SystemNodeCount = 4;
    DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(kNode);
    if (record == nullptr) std::abort();
    if (GetDasConfig(kNode, false) == nullptr) {
        // As the host does: online again, every part of the node to be read anew.
        RequestMainSystemDasAction(record, DAS_ACTION_ONLINE, nullptr);
        runWithSimulator(record, role, DAS_ACTION_CONFIG);
        runWithSimulator(record, role, DAS_ACTION_STATUS);
    }
    return record;
}

DAS_ACTION_ARG_T argumentFor(DAS_ACTION_T action, uint8_t setup) {
    DAS_ACTION_ARG_T argument;
    const uint16_t access = (setup & 2) != 0 ? 456 : 448;
    switch (action) {
        case DAS_ACTION_COMMAND:
            ResetDasActionArgument(&argument, DAS_ACT_DATA_MESSAGE);
            argument.Data.Message.AccessID = access;
            argument.Data.Message.EndAccessID = (setup & 4) != 0 ? 452 : 448;
            argument.Data.Message.CommandFrame.Header = DAS_FRAME_HEADER_T{0, kOwn, 0, 17};
            argument.Data.Message.CommandPaySize = 4;
            break;
        case DAS_ACTION_SINGLE:
        case DAS_ACTION_PROGRAM_LOAD:
        case DAS_ACTION_PROGRAM_LOAD_EX:
        case DAS_ACTION_PROGRAM_SAVE:
            ResetDasActionArgument(&argument, DAS_ACT_DATA_SINGLE_ACTION);
            argument.Data.Single.AccessID = access;
            argument.Data.Single.EndAccessID = (setup & 4) != 0 ? 452 : 448;
            argument.Data.Single.ActionID = 5382;
            argument.Data.Single.Argument1 = setup;
            argument.Data.Single.Argument2 = setup >> 4;
            break;
        case DAS_ACTION_REFRESH:
        case DAS_ACTION_SUBMIT: {
            ResetDasActionArgument(&argument, DAS_ACT_DATA_TABLE_LIST);
            DAS_TABLE_LIST_T& list = argument.Data.TableList;
            list.DataMask = (setup & 2) != 0 ? 0x02 : 0;
            list.AccessID = 451;
            list.TableCount = 3;
            list.Table[0].TableIndex = 1;
            list.Table[1].TableIndex = (setup & 4) != 0 ? 7 : 0;
            list.Table[2].TableIndex = 1;
            break;
        }
        case DAS_ACTION_MEMORY_LOAD:
            ResetDasActionArgument(&argument, DAS_ACT_DATA_MEMORY);
            argument.Data.Memory = DAS_MEMORY_DATA_T{0, setup, 4609, 4354, 2};
            break;
        case DAS_ACTION_STORAGE_READ:
        case DAS_ACTION_STORAGE_WRITE:
            ResetDasActionArgument(&argument, DAS_ACT_DATA_STORAGE_DATA);
            argument.Data.Storage.Count = (setup & 2) != 0 ? 1024 : 1u + setup;
            argument.Data.Storage.Offset = setup;
            break;
        case DAS_ACTION_SET_INFORMATION:
            ResetDasActionArgument(&argument, DAS_ACT_DATA_INFORMATION);
            argument.Data.Information.Symbol = (setup & 2) != 0 ? 1549 : 1548;
            argument.Data.Information.TextSize = setup;
            break;
        default:
            ResetDasActionArgument(&argument, DAS_ACT_DATA_NONE);
            break;
    }
    return argument;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    DAS_MAIN_SYSTEM_T* record = configuredNode();
    idle(record);
    const DAS_ACTION_T action = kActions[data[0] % (sizeof(kActions) / sizeof(kActions[0]))];
    const uint8_t setup = data[1];
    // Bit 3: every part of the node to be read again, as after the host puts it online.
    if ((setup & 8) != 0) RequestMainSystemDasAction(record, DAS_ACTION_ONLINE, nullptr);
    if ((setup & 1) != 0) record->Flags |= DAS_FLAG_HOST_BUSY;
    DAS_ACTION_ARG_T argument = argumentFor(action, setup);
    if (RequestMainSystemDasAction(record, action, &argument) != DAS_RESULT_PENDING) return 0;

    size_t at = 2;
    for (int answers = 0; answers < kMaxAnswers && running(record) && at + 3 <= size;) {
        if (GenerateDasCommand(record, &record->ScratchMessage) == 0) {
            ++answers;  // a step with nothing to send moves on at the next pass
            continue;
        }
        record->Header = record->ScratchMessage.Frame.Header;
        record->State = MAIN_SYSTEM_DAS_STATE_RECEIVING;
        const size_t paySize = std::min<size_t>(data[at], size - at - 3);
        const uint8_t header = data[at + 1];
        // An answer in its own allocation, so that ASan sees any read past it.
        uint8_t* frame = static_cast<uint8_t*>(malloc(4 + paySize));
        frame[0] = (header & 1) != 0 ? static_cast<uint8_t>(0x40 | (record->Header.Type & 0x3F)) : header;
        frame[1] = 0;
        frame[2] = kOwn;
        frame[3] = data[at + 2];
        if (paySize > 0) std::memcpy(frame + 4, data + at + 3, paySize);
        at += 3 + paySize;
        const uint8_t taken = MainSystemDasRxResponse(1, frame, static_cast<uint16_t>(paySize));
        free(frame);
        if (taken == 0) {
            GenerateDasResponse(record, nullptr, 0);  // the command times out
            break;
        }
        if (record->State != MAIN_SYSTEM_DAS_STATE_IDLE) std::abort();
        ++answers;
    }
    const DAS_ACTION_ARG_T& response = record->ResponseArg;
    if (response.Type == DAS_ACT_DATA_MESSAGE &&
        response.Data.Message.ResponsePaySize > kDasFramePayloadSize) {
        std::abort();
    }
    if (response.Type == DAS_ACT_DATA_STORAGE_DATA && response.Data.Storage.Count > kDasStorageBufferSize) {
        std::abort();
    }
    DAS_ACTION_ARG_T fetched;
    RequestMainSystemDasAction(record, DAS_ACTION_RESULT, &fetched);
    return 0;
}
