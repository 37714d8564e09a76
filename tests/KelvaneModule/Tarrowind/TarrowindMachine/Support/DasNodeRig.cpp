/*
 * Joins the real engine to a simulated machine and runs single actions on node 0 of link 1. The
 * constructor passes through fixed stages: wait for the link and the node count, open the node,
 * detach its host, request it online, wait until it is present. After that run() drives the fake
 * clock until the engine's record holds a final result, while the frame-log hook copies the node's
 * outgoing commands into `commands`.
 */
#include "DasNodeRig.h"

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "MainNetwork/MainNetwork.h"

namespace Kelvane::test {

namespace {

// The engine's log hook has no context argument, so logFrame reaches the rig through this.
DasNodeRig* gRig = nullptr;

MachineSimulator::Options machineOf(DasNodeDescription node, uint8_t nodes) {
    MachineSimulator::Options options;
    options.router.statusPeriod1us = 250000;
    options.master.enabled = true;
    options.master.idCount = nodes;
    options.master.statusPeriod1us = 250000;
    options.powerSource.enabled = true;
    useDasNode(options.powerSource, std::move(node));
    return options;
}

bool finished(const DAS_MAIN_SYSTEM_T* record) {
    return record->Result != DAS_RESULT_PENDING && record->Result != DAS_RESULT_PROCESSING;
}

}  // namespace

// If the link does not come up or the node does not open, the constructor returns early and
// joined() stays false; it does not throw.
DasNodeRig::DasNodeRig(DasNodeDescription node, uint8_t nodes) {
    mRig.emplace(true, machineOf(std::move(node), nodes));
    gRig = this;
    SetMainSystemDasAutoConnect(1);
    if (!mRig->run(5000, [&] {
            return DasApi::DasData::sInstance.ExternalLinkIsOpen(1, 0) &&
                   MainNetworkData[1].SystemNodeCount == nodes && MainNetworkData[1].Status1ms != 0;
        })) {
        return;
    }
    DAS_SERIAL_T serial = 0;
    if (!DasApi::DasData::sInstance.OpenSystemNode(kNode, serial)) return;
    // The actions are run on the engine directly: a host that belongs to no node stays out of it.
    DasApi::DasData::sInstance.GetSystemNode(1, 0)->GetHost().Clear(kDasLinkSystemIdNone);
    DAS_MAIN_SYSTEM_T* r = record();
    RequestMainSystemDasAction(r, DAS_ACTION_ONLINE, nullptr);
    // Also waits for Timer1ms to run out, so that no restart delay holds back the first action of
    // a test.
    mJoined = mRig->run(1000, [&] { return (r->Flags & DAS_FLAG_PRESENT) != 0 && r->Timer1ms == 0; });
    // Installed last, which keeps the commands sent while joining out of `commands`.
    SetMainSystemDasLogFunction(logFrame);
}

DasNodeRig::~DasNodeRig() {
    // The hook goes first; mRig is destroyed after this body, so the node shuts down with no
    // logging into the rig.
    SetMainSystemDasLogFunction(nullptr);
    gRig = nullptr;
}

DAS_MAIN_SYSTEM_T* DasNodeRig::record() const { return GetDasMainSystem(kNode); }

void DasNodeRig::logFrame(uint8_t link, const uint8_t* frame, uint16_t size) {
    DAS_MAIN_SYSTEM_T* r = gRig != nullptr ? gRig->record() : nullptr;
    // The node's own commands are told apart by address: only a frame lying in this record's
    // scratch message is taken.
    if (frame == nullptr || r == nullptr || link != 1 ||
        frame != reinterpret_cast<const uint8_t*>(&r->ScratchMessage.Frame)) {
        return;
    }
    // `size` counts the payload alone, so the four header bytes are added: a payload of 6 gives a
    // copy of 10 bytes.
    std::vector<uint8_t> command(frame, frame + 4 + size);
    if (gRig->onCommand != nullptr) gRig->onCommand(*gRig, command);
    gRig->commands.push_back(std::move(command));
}

DAS_RESULT_T DasNodeRig::run(DAS_ACTION_T action, DAS_ACTION_ARG_T* argument, DAS_ACTION_ARG_T* response,
                             uint32_t milliseconds) {
    DAS_MAIN_SYSTEM_T* r = record();
    if (r == nullptr || RequestMainSystemDasAction(r, action, argument) != DAS_RESULT_PENDING) return 0;
    // On a timeout the action is left in flight and its result is not fetched.
    if (!mRig->run(milliseconds, [&] { return finished(r); })) return 0;
    DAS_ACTION_ARG_T fetched;
    ResetDasActionArgument(&fetched, DAS_ACT_DATA_NONE);
    const DAS_RESULT_T result =
        RequestMainSystemDasAction(r, DAS_ACTION_RESULT, response != nullptr ? response : &fetched);
    return result;
}

DAS_ACTION_ARG_T dasTableList(std::initializer_list<uint8_t> tables, uint16_t mask, uint16_t flags,
                              uint16_t access) {
    DAS_ACTION_ARG_T argument;
    ResetDasActionArgument(&argument, DAS_ACT_DATA_TABLE_LIST);
    DAS_TABLE_LIST_T& list = argument.Data.TableList;
    list.DataMask = mask;
    list.DataFlags = flags;
    list.AccessID = access;
    // Counts up from the reset argument's TableCount: tables {5, 7} fill entries 0 and 1 and leave
    // the count at 2.
    for (uint8_t table : tables) list.Table[list.TableCount++] = DAS_TABLE_T{0, table, 0};
    return argument;
}

}  // namespace Kelvane::test
