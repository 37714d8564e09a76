/*
 * Plays the engine's side of one data-access node so that a host can be stepped without a network.
 * The constructor installs process-wide hooks, opens the node and brings it online, then drops
 * whatever that left in the logs and events. From then on each pass moves the up-time, lets the
 * host run and looks at the engine record they share: a pending action is noted and handed to
 * `answer`, which writes a result into the same record for the host's next update to find.
 */
#include "DasHostRig.h"

#include <cstring>
#include <stdexcept>

#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "Functions/ByteOrder.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainStatus.h"
#include "PowerSourceNode.h"

namespace Kelvane::test {

using DasApi::DasData;

namespace {

// The event hook is a plain function without a context argument, so it finds the rig through this
// pointer.
DasHostRig* gRig = nullptr;

void logToModel(AN_LS_ID_T id, uint32_t channel, const char* text) {
    DasData::sInstance.LogText(id, channel, text);
}

void recordEvent(AN_LS_ID_T id, uint8_t event, uint16_t value) {
    // Events signalled while no rig is registered, such as those from opening the node, are
    // dropped.
    if (gRig != nullptr) gRig->events.push_back({id, event, value, gRig->host().GetRequestFlags()});
}

}  // namespace

// The struct starts zeroed, so a field not named here reads 0.
DAS_DATA_STATUS_T idlePowerSourceStatus() {
    DAS_DATA_STATUS_T s{};
    s.Status1Flags = 0x0001;
    s.ActiveFaultID = 2560;
    s.ResetCount = 1;
    s.ModeID = 4097;
    s.PresetGroupID = 4354;
    s.PresetProcessID = 4609;
    s.PresetSequenceID = 4864;
    s.ProgramGroupID = 4354;
    s.ActiveMemorySlot = 1;
    s.MemoryProgramSlot = 1;
    s.ActiveProgramSlot = 1;
    s.ActiveProgramPage = 1;
    s.ValidMemorySlots = 4;
    s.ValidProgramSlots = 10;
    s.StandardProgramSlots = 10;
    s.ProgramPageMode = 1;
    return s;
}

DasHostRig::DasHostRig(AD_ADDRESS_T address, bool configured) : status(idlePowerSourceStatus()) {
    // Thrown before any hook is touched, so the rig already in place keeps working.
    if (gRig != nullptr) throw std::logic_error("one host rig at a time");
    SetDasTextLogFunction(logToModel);
    SetDasEventSignalFunction(recordEvent);
    MainStatusData.UpCounter1ms = 1000;
    MainNetworkData[1].SystemNodeCount = 3;
    mNode = &openPowerSourceNode(address);
    // Set only after mNode, since recordEvent calls host(), which goes through mNode.
    gRig = this;
    if (host().RequestAction(DAS_ACTION_ONLINE, nullptr, nullptr) != DAS_RESULT_DONE)
        throw std::runtime_error("node not put online");
    engine().Flags |= DAS_FLAG_PRESENT;
    // The rig plays the engine and answers at once: no restart delay holds back its first send.
    engine().Timer1ms = 0;
    if (configured && !loadPowerSourceDescription(*mNode, powerSourceDescription()))
        throw std::runtime_error("description refused");
    answer = [this](const HandedAction& action) { defaultAnswer(action); };
    // Setup has written logs and events of its own; emptying them leaves a test only what it
    // causes itself.
    for (uint32_t channel = 0; channel < DAS_LOGS; ++channel) takeLog(channel);
    events.clear();
}

DasHostRig::~DasHostRig() {
    // Closed, so that the next rig of the process opens it afresh.
    DasData::sInstance.CloseSystemNode(mNode->GetNodeLinkSystemID(), mNode->GetNodeSerialNumber());
    SetDasTextLogFunction(nullptr);
    SetDasEventSignalFunction(nullptr);
    gRig = nullptr;
}

// An action counts as fresh only while its result is PENDING. Time moves before the host runs, and
// the answer comes after it, so the host sees a result one pass later at the earliest.
void DasHostRig::pass(uint32_t elapsed1ms) {
    MainStatusData.UpCounter1ms += elapsed1ms;
    host().Update();
    DAS_MAIN_SYSTEM_T& record = engine();
    if (record.Action == 0 || record.Result != DAS_RESULT_PENDING) return;
    HandedAction action{record.Action, 0, 0, record.ActionArg.ActionSerial};
    if (record.ActionArg.Type == DAS_ACT_DATA_MESSAGE) {
        action.command = record.ActionArg.Data.Message.CommandFrame.Header.Command;
        // An Action command carries its symbol in the first two payload bytes, low byte first: 01
        // 10 reads as 0x1001, which is 4097.
        if (action.command == AN_SYS_COMMAND_ACTION)
            action.symbol = GetU16Le(record.ActionArg.Data.Message.CommandFrame.Payload);
    } else if (record.ActionArg.Type == DAS_ACT_DATA_SINGLE_ACTION) {
        action.symbol = record.ActionArg.Data.Single.ActionID;
    }
    handed.push_back(action);
    // Marked before `answer` runs, because the answer overwrites Result. With an empty `answer`
    // the action stays in PROCESSING, is not recorded twice, and waits for the test to call one of
    // the finish methods.
    record.Result = DAS_RESULT_PROCESSING;
    if (answer) answer(action);
}

void DasHostRig::passes(int count, uint32_t elapsed1ms) {
    for (int i = 0; i < count; ++i) pass(elapsed1ms);
}

// The host is asked only after a pass, so even an idle host gets one; a limit of 0 gives false at
// once.
bool DasHostRig::settle(int limit) {
    for (int i = 0; i < limit; ++i) {
        pass();
        if (!host().AnyActionIsBusy()) return true;
    }
    return false;
}

std::string DasHostRig::takeLog(uint32_t channel) {
    CxString text;
    DasData::sInstance.GetLog(channel, text, true);
    return std::string(text.begin(), text.end());
}

void DasHostRig::finish(DAS_RESULT_T result) { engine().Result = result; }

// Builds the reply from the command still held in ActionArg, so it must run while that action is
// in flight. The payload has to fit the frame's buffer. The reply type keeps the low six bits of
// the sent one and sets 0x40: 0x85 becomes 0x45.
void DasHostRig::finishCommand(const std::vector<uint8_t>& payload, uint8_t command) {
    DAS_MAIN_SYSTEM_T& record = engine();
    ResetDasActionArgument(&record.ResponseArg, DAS_ACT_DATA_MESSAGE);
    DAS_SYSTEM_MESSAGE_T& message = record.ResponseArg.Data.Message;
    const DAS_FRAME_HEADER_T& sent = record.ActionArg.Data.Message.CommandFrame.Header;
    message.ResponseFrame.Header = DAS_FRAME_HEADER_T{static_cast<uint8_t>(0x40 | (sent.Type & 0x3F)),
                                                      sent.Target, sent.Source, command};
    message.ResponsePaySize = static_cast<uint16_t>(payload.size());
    if (!payload.empty()) std::memcpy(message.ResponseFrame.Payload, payload.data(), payload.size());
    // Written last, when the response is complete.
    record.Result = payload.empty() ? DAS_RESULT_DONE : DAS_RESULT_DATA;
}

void DasHostRig::finishNodeError(uint8_t command, uint8_t code) {
    finishCommand({command, code, 0, 0}, 0);
    // finishCommand has just set DATA for the four-byte payload, so the error must replace it
    // afterwards; code 1 gives DAS_RESULT_ERROR_SYSTEM + 1.
    engine().Result = static_cast<DAS_RESULT_T>(DAS_RESULT_ERROR_SYSTEM + code);
}

void DasHostRig::defaultAnswer(const HandedAction& action) {
    switch (action.action) {
        case DAS_ACTION_COMMAND:
            if (action.command == 3) {
                std::vector<uint8_t> pairs;
                // Each constant takes four bytes, token then value, low byte first: token 4097
                // with value 2 becomes 01 10 02 00.
                for (const auto& constant : powerSourceDescription().constants) {
                    for (uint16_t v : {constant.token, constant.value}) {
                        pairs.push_back(static_cast<uint8_t>(v));
                        pairs.push_back(static_cast<uint8_t>(v >> 8));
                    }
                }
                finishCommand(pairs, 3);
            } else if (action.command == 33) {
                finishNodeError(33, 1);
            } else if (action.command == 29) {
                finishCommand(menuText, 29);
            } else {
                finishCommand({}, action.command);
            }
            break;
        case DAS_ACTION_STATUS: {
            // As the status read does: the status table's values are fresh.
            const AD_TABLE8_T table = node().GetNodeConfig().Index.StatusTable;
            // Walks entry 0 only, unlike REFRESH below, which walks every entry of its tables.
            for (size_t field = 0; field < node().GetConfigTableFieldCount(table); ++field)
                node().GetDataSet().SetValueFlags(0, DAS_VALUE_FLAG_REFRESH_REQUEST, table, 0, field);
            // `status` is read when the action is answered, so a test's change to it shows with
            // the next STATUS action.
            node().SetNodeStatus(status);
            finish(DAS_RESULT_DONE);
            break;
        }
        case DAS_ACTION_REFRESH: {
            const DAS_TABLE_LIST_T& list = engine().ActionArg.Data.TableList;
            // Covers each listed table in full; the list's mask and flags are not consulted.
            for (size_t t = 0; t < list.TableCount; ++t) {
                const AD_TABLE8_T table = list.Table[t].TableIndex;
                for (size_t e = 0; e < node().GetConfigTableEntryCount(table); ++e) {
                    for (size_t f = 0; f < node().GetConfigTableFieldCount(table); ++f)
                        node().GetDataSet().SetValueFlags(0, DAS_VALUE_FLAG_REFRESH_REQUEST, table, e, f);
                }
            }
            finish(DAS_RESULT_DONE);
            break;
        }
        default:
            finish(DAS_RESULT_DONE);
            break;
    }
}

}  // namespace Kelvane::test
