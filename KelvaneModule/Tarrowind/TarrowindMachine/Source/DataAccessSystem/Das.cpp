/*
 * Runs the command and response exchange with the remote nodes. RequestMainSystemDasAction checks
 * a host request and stores it in the node's record. The periodic task then steps the record of
 * each open node on link 1: an idle, present node gets its next command built and sent, and the
 * record waits in RECEIVING until MainSystemDasRxResponse takes a matching answer or the timer
 * runs out. Both ways lead back to IDLE, from where the next command or a retry starts. A finished
 * action keeps its record occupied until the host fetches the result or the record is reset.
 */
#include "DataAccessSystem/Das.h"

#include <cstring>

#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasTypes.h"
#include "Functions/ByteOrder.h"
#include "MainNetwork/MainNetwork.h"
#include "MainNetwork/NetSystem.h"

namespace {

// Shared by all nodes and links. A null function pointer means that the hook is switched off,
// which is also the state after InitializeMainSystemDas.
struct {
    MAIN_SYSTEM_DAS_FRAME_FUNCTION_T LogFunction;
    MAIN_SYSTEM_DAS_FRAME_FUNCTION_T RawFunction;
    // Stays non-zero until UpdateDasAutoConnect reports true; the periodic task then clears it by
    // itself.
    uint8_t AutoConnect;
} MainSystemDasData;

// Counts the repeats after the first send: Retries goes from 0 to 5 over five time-outs, and the
// sixth time-out in a row gives the command up.
constexpr uint16_t kRetries = 5;
// Caps what one update call can take off a timer. After a stall of 1000 ms only 65 ms are counted,
// so a single late call cannot use up even the shortest response time-out of 75 ms.
constexpr uint16_t kMaxElapsed1ms = 65;
constexpr uint16_t kRestart1ms = 250;
constexpr uint16_t kOffline1ms = 500;
constexpr uint16_t kAbsentRetry1ms = 50;
// Mask for a node that is offline or outside the link's node count: the high-speed flag and the
// upper byte stay, all other bits are dropped.
constexpr uint16_t kKeptFlags = DAS_FLAG_HIGH_SPEED | 0xFF00;
// Valid bits 2, 3, 4, 6, 7, 8 and 9, cleared when a node is set online; bits 0, 1 and 5 keep their
// state.
constexpr DAS_DATA_VALID_T kOnlineClearedValid = 0x3DC;

// True while an action has no final result. RESULT then leaves the record untouched, and ABORT has
// something to end.
bool resultIsRunning(DAS_RESULT_T result) {
    return result == DAS_RESULT_PENDING || result == DAS_RESULT_PROCESSING;
}

// Present: online, and the link counts the node among at least two.
void applyPresenceRule(DAS_MAIN_SYSTEM_T* record) {
    const AN_LINK_T link = GetDasLinkOf(record->LinkSystemID);
    const AD_ADDRESS_T node = GetDasNodeOf(record->LinkSystemID);
    const uint8_t count = GetMainSystemDasNodeCount(link);
    if (link <= 1 && node < count && (record->Flags & DAS_FLAG_ONLINE) != 0) {
        if (node != 255 && count >= 2) {
            // This rule runs on each update, so the counters are cleared only on the change to
            // present; without this test they would go back to 0 on each tick.
            if ((record->Flags & DAS_FLAG_PRESENT) == 0) {
                record->Flags |= DAS_FLAG_PRESENT;
                record->RetryCount = 0;
                record->TimeoutCount = 0;
            }
        } else {
            // With a single node on the link only the present flag goes. The online flag stays, so
            // the node becomes present again by itself once the count reaches two.
            record->Flags &= static_cast<uint16_t>(~DAS_FLAG_PRESENT);
        }
    } else {
        record->Flags &= kKeptFlags;
    }
}

// The response time-out of the command in `message`. Nodes answer reads from address 0 (the power
// source) fastest, so its first two tries get a short wait.
uint16_t responseTimeout(const DAS_MAIN_SYSTEM_T* record, const DAS_SCRATCH_MESSAGE_T& message) {
    const bool highSpeed = (record->Flags & DAS_FLAG_HIGH_SPEED) != 0;
    // The first two payload bytes hold an id only in the action and storage commands; the other
    // cases do not look at it.
    const uint16_t actionId = GetU16Le(message.Frame.Payload);
    switch (message.Frame.Header.Command) {
        case 16:
        case 17:
        case 24:
        case 27:
        case 29:
        case 30:
        case 120:
        case 121:
            if (!highSpeed) return 1000;
            // Retries is 0 on the first send and 1 on the second, so a high-speed read from
            // address 0 waits 75, 75 and then 500 ms for each further try.
            return message.Frame.Header.Target == 0 && record->Retries <= 1 ? 75 : 500;
        case 18:
        case 19:
        case 25:
        case 26:
        case 28:
            // From here on the waits are for slower work, and apart from the two storage queries
            // and the default they do not depend on the link speed.
            return 5000;
        case AN_SYS_COMMAND_ACTION:
            return actionId == ADS_ACT_SAVE_PROGRAM || actionId == ADS_ACT_RESET_ALL ? 10000 : 5000;
        case AN_SYS_COMMAND_STORAGE:
            if (actionId == ADS_ACT_NONE || actionId == ADS_ACT_STORAGE_SIZE) return highSpeed ? 500 : 1000;
            if (actionId == ADS_ACT_ERASE_STORAGE || actionId == ADS_ACT_BLANK_STORAGE) return 20000;
            return 10000;
        case AN_SYS_COMMAND_BOOT_LOADER:
            return 30000;
        case 38:  // file access
            return 11000;
        default:
            return highSpeed ? 500 : 1000;
    }
}

// Asks GenerateDasCommand for the next command of the record and sends it. Called only when the
// record is idle, its timer is 0 and the node is present.
void sendNextCommand(DAS_MAIN_SYSTEM_T* record) {
    DAS_SCRATCH_MESSAGE_T& message = record->ScratchMessage;
    // Type 0 marks the message as empty, so a generator that fills in nothing leads to no send.
    message.Frame.Header = DAS_FRAME_HEADER_T{0, 255, 255, 0};
    message.PaySize = 0;
    // The record stays idle with its timer at 0, so the next update asks for a command again.
    if (GenerateDasCommand(record, &message) == 0 || message.Frame.Header.Type == 0) return;
    if (message.PaySize > kDasFramePayloadSize) message.PaySize = kDasFramePayloadSize;
    // Kept apart from the scratch message because MainSystemDasRxResponse compares the tag of an
    // incoming frame with this header.
    record->Header = message.Frame.Header;
    record->Timeout = responseTimeout(record, message);
    // State and timer are set before the frame is handed over, so an answer that came in during
    // the NetSystemRx call would already find the record waiting for it.
    record->State = MAIN_SYSTEM_DAS_STATE_RECEIVING;
    record->Timer1ms = record->Timeout;
    const AN_LINK_T link = GetDasLinkOf(record->LinkSystemID);
    // DAS_FRAME_T is all bytes: the header and payload lie back to back.
    uint8_t* frame = reinterpret_cast<uint8_t*>(&message.Frame);
    LogMainSystemDasFrame(link, frame, message.PaySize);
    NetSystemRx(link, frame, message.PaySize, AN_ROUTE_NONE);
}

// A work action's argument and node checks in order; 0 when it may start.
DAS_RESULT_T checkWorkAction(const DAS_MAIN_SYSTEM_T* record, DAS_ACTION_T action,
                             const DAS_ACTION_ARG_T* argument) {
    // The argument type that the action needs. It stays NONE for CONFIG and STATUS, which run
    // without an argument.
    uint8_t type = DAS_ACT_DATA_NONE;
    switch (action) {
        case DAS_ACTION_SUBMIT:
        case DAS_ACTION_REFRESH:
            type = DAS_ACT_DATA_TABLE_LIST;
            break;
        case DAS_ACTION_COMMAND:
            type = DAS_ACT_DATA_MESSAGE;
            break;
        case DAS_ACTION_SINGLE:
        case DAS_ACTION_PROGRAM_LOAD:
        case DAS_ACTION_PROGRAM_LOAD_EX:
        case DAS_ACTION_PROGRAM_SAVE:
            type = DAS_ACT_DATA_SINGLE_ACTION;
            break;
        case DAS_ACTION_MEMORY_LOAD:
            type = DAS_ACT_DATA_MEMORY;
            break;
        case DAS_ACTION_STORAGE_READ:
        case DAS_ACTION_STORAGE_WRITE:
            type = DAS_ACT_DATA_STORAGE_DATA;
            break;
        case DAS_ACTION_SET_INFORMATION:
            type = DAS_ACT_DATA_INFORMATION;
            break;
        case DAS_ACTION_CONFIG:
        case DAS_ACTION_STATUS:
            break;
        default:
            return DAS_RESULT_ERROR_ACTION;
    }
    // The checks below read argument->Data only for actions with a required type, so this test is
    // also what keeps them from following a null pointer.
    if (type != DAS_ACT_DATA_NONE && (argument == nullptr || argument->Type != type)) {
        return DAS_RESULT_ERROR_ARGUMENT;
    }
    if (type == DAS_ACT_DATA_TABLE_LIST && (argument->Data.TableList.TableCount < 1 ||
                                            argument->Data.TableList.TableCount > kDasTableListSize)) {
        return DAS_RESULT_ERROR_ACTION_DATA;
    }
    if (type == DAS_ACT_DATA_STORAGE_DATA &&
        (argument->Data.Storage.Count < 1 || argument->Data.Storage.Count > kDasStorageBufferSize)) {
        return DAS_RESULT_ERROR_ACTION_DATA;
    }
    // An unknown symbol gives the index kDasIndex16None, and counts never exceed that value, so
    // one comparison refuses unknown symbols and nodes that are not open.
    if (type == DAS_ACT_DATA_INFORMATION &&
        GetDasInformationIndex(record->LinkSystemID, argument->Data.Information.Symbol) >=
            GetDasInformationCount(record->LinkSystemID)) {
        return DAS_RESULT_ERROR_ACTION_DATA;
    }
    // A finished action still counts as busy: Action is released by fetching the result or by a
    // reset, not by the result being there.
    if (record->Action != DAS_ACTION_NONE) return DAS_RESULT_ERROR_BUSY;
    if ((record->Flags & DAS_FLAG_ONLINE) == 0) return DAS_RESULT_ERROR_OFFLINE;
    // The service button is pressed on a node that may not answer queries yet.
    const bool needsPresence =
        !(action == DAS_ACTION_SINGLE && argument->Data.Single.ActionID == ADS_UI_BUTTON_SERVICE);
    if (needsPresence && (record->Flags & DAS_FLAG_PRESENT) == 0) return DAS_RESULT_ERROR_QUERY;
    return DAS_RESULT_NONE;
}

// Hands a final result over once and frees the record for the next action. A second call gives
// NONE, as the first one has cleared the result.
DAS_RESULT_T fetchResult(DAS_MAIN_SYSTEM_T* record, DAS_ACTION_ARG_T* argument) {
    if (resultIsRunning(record->Result)) return record->Result;
    DAS_RESULT_T previous = record->Result;
    if (previous == DAS_RESULT_DATA) {
        if (argument != nullptr) {
            // The response carries the serial, value and action of the request, so that the host
            // can tell which request it answers. This must come before the resets below, which
            // wipe both arguments.
            record->ResponseArg.ActionSerial = record->ActionArg.ActionSerial;
            record->ResponseArg.ActionValue = record->ActionArg.ActionValue;
            record->ResponseArg.Action = record->ActionArg.Action;
            CopyDasActionArgument(argument, &record->ResponseArg);
        } else {
            // Without a place to put the data the host is told DONE, and the data is dropped with
            // the reset below.
            previous = DAS_RESULT_DONE;
        }
    }
    record->Action = DAS_ACTION_NONE;
    record->ActionStep = DAS_STEP_NONE;
    record->ActionSubstep = 0;
    ResetDasActionArgument(&record->ActionArg, DAS_ACT_DATA_NONE);
    ResetDasActionArgument(&record->ResponseArg, DAS_ACT_DATA_NONE);
    record->Result = DAS_RESULT_NONE;
    return previous;
}

}  // namespace

void InitializeMainSystemDas(void) {
    std::memset(&MainSystemDasData, 0, sizeof(MainSystemDasData));
    InitializeDasApi();
}

// Must run before the record's first use. It sets the fields that ResetMainSystemDas leaves alone,
// among them LinkSystemID and ActionTag, which therefore survive each later reset.
void InitializeMainSystemDasData(DAS_MAIN_SYSTEM_T* record) {
    if (record == nullptr) return;
    record->ResponseCount = 0;
    record->RetryCount = 0;
    record->TimeoutCount = 0;
    record->LinkSystemID = kDasLinkSystemIdNone;
    record->ActionTag = 0;
    ResetMainSystemDas(record, 1);
}

void ResetMainSystemDasStep(DAS_ACTION_STEP_T* step) {
    if (step == nullptr) return;
    step->Value32 = 0;
    step->Count32 = 0;
    step->AccessID = ADS_ACCESS_NONE;
    step->Entry16 = 0;
    step->Index8 = 0;
    step->Field8 = 0;
}

// Leaves the record in RESET or RESTART, not in IDLE. The next UpdateMainSystemDasNode call
// repeats the reset, moves it to IDLE and starts the 250 ms wait.
void ResetMainSystemDas(DAS_MAIN_SYSTEM_T* record, uint8_t full) {
    if (record == nullptr) return;
    record->State = full ? MAIN_SYSTEM_DAS_STATE_RESET : MAIN_SYSTEM_DAS_STATE_RESTART;
    record->Timer1ms = 0;
    record->RetryCount = 0;
    record->TimeoutCount = 0;
    // Clears the online flag too, so a caller that wants the node online must set it after the
    // reset.
    record->Flags = 0;
    record->Retries = 0;
    record->Result = DAS_RESULT_NONE;
    record->PrimaryResult = DAS_RESULT_NONE;
    record->Action = 0;
    record->ActionStep = 0;
    record->ActionSubstep = 0;
    record->Timeout = 1000;
    // Type 0 has tag 0, which MainSystemDasRxResponse refuses, so no response can match a record
    // that has sent nothing since its reset.
    record->Header = DAS_FRAME_HEADER_T{0, 255, 255, 0};
    ResetMainSystemDasStep(&record->Step);
    std::memset(&record->ResponseArg, 0, sizeof(record->ResponseArg));
    std::memset(&record->ActionArg, 0, sizeof(record->ActionArg));
    std::memset(&record->ScratchMessage, 0, sizeof(record->ScratchMessage));
    if (full) {
        record->LastEventCount = 0;
        record->LastFaultCount = 0;
        record->ResponseCount = 0;
    } else {
        record->LastEventCount = 65535;
        record->LastFaultCount = 65535;
    }
}

DAS_RESULT_T RequestMainSystemDasAction(DAS_MAIN_SYSTEM_T* record, DAS_ACTION_T action,
                                        DAS_ACTION_ARG_T* argument) {
    if (record == nullptr) return DAS_RESULT_ERROR_NODE;
    // A record still in reset is moved to IDLE first. Otherwise the next periodic update would do
    // the reset and wipe the action stored here.
    if (record->State < MAIN_SYSTEM_DAS_STATE_IDLE) UpdateMainSystemDasNode(record, 0);
    switch (action) {
        case DAS_ACTION_ABORT:
            // The command in flight completes or times out; no further one is built.
            if (resultIsRunning(record->Result)) record->Result = DAS_RESULT_ERROR_ABORT;
            // ABORT is answered with DONE even if nothing was running. An aborted action keeps its
            // abort result, and the record stays busy until RESULT fetches it.
            return DAS_RESULT_DONE;
        case DAS_ACTION_RESULT:
            return fetchResult(record, argument);
        case DAS_ACTION_OFFLINE:
            record->Flags &= static_cast<uint16_t>(~DAS_FLAG_ONLINE);
            ClearDasDataValidFlags(record->LinkSystemID, DAS_VALID_STATUS);
            // The state is now RESTART, so an answer to a command still in flight is no longer
            // accepted, and a pending action is lost together with its result.
            ResetMainSystemDas(record, 0);
            return DAS_RESULT_DONE;
        case DAS_ACTION_ONLINE: {
            // Asking again for a node that is already online does not disturb its action; only the
            // speed flag and the valid flags are renewed.
            if ((record->Flags & DAS_FLAG_ONLINE) == 0) {
                ResetMainSystemDas(record, 1);
                // Takes the record out of RESET at once. The online flag is set after it, as both
                // this call and the reset clear the flags.
                UpdateMainSystemDasNode(record, 0);
                record->Flags |= DAS_FLAG_ONLINE;
            }
            const AN_LINK_T link = GetDasLinkOf(record->LinkSystemID);
            // A link without network data falls back to route 0, which counts as high speed.
            const uint8_t route = link < MAIN_NETWORK_LINK_COUNT ? MainNetworkData[link].Route : 0;
            if (MainSystemDasRouteIsHighSpeed(route)) {
                record->Flags |= DAS_FLAG_HIGH_SPEED;
            } else {
                record->Flags &= static_cast<uint16_t>(~DAS_FLAG_HIGH_SPEED);
            }
            ClearDasDataValidFlags(record->LinkSystemID, kOnlineClearedValid);
            return DAS_RESULT_DONE;
        }
        default:
            break;
    }
    if (action < DAS_ACTION_CONFIG) return DAS_RESULT_ERROR_ACTION;
    const DAS_RESULT_T refusal = checkWorkAction(record, action, argument);
    if (refusal != DAS_RESULT_NONE) {
        // A refusal is stored only where no result is waiting, so a BUSY refusal cannot overwrite
        // the action that is running. A stored refusal does not block the next request, because
        // Action is still NONE.
        if (record->Result == DAS_RESULT_NONE) record->Result = refusal;
        return refusal;
    }
    if (action == DAS_ACTION_CONFIG || action == DAS_ACTION_STATUS)
        record->Flags &= static_cast<uint16_t>(~0x00C0);
    // The copy also takes over the caller's Action field, or clears it when there is no argument,
    // so the action is written after it.
    CopyDasActionArgument(&record->ActionArg, argument);
    record->ActionArg.Action = action;
    ResetDasActionArgument(&record->ResponseArg, DAS_ACT_DATA_NONE);
    record->Action = action;
    record->ActionStep = DAS_STEP_NONE;
    record->ActionSubstep = 0;
    record->Result = DAS_RESULT_PENDING;
    return DAS_RESULT_PENDING;
}

// Only looks at the record: unlike RESULT it does not free the action, so it can be polled.
DAS_RESULT_T GetMainSystemDasStatus(const DAS_MAIN_SYSTEM_T* record, DAS_ACTION_T* action) {
    if (record == nullptr) {
        if (action != nullptr) *action = ADS_ACT_NONE;
        return DAS_RESULT_ERROR_RESET;
    }
    if (action != nullptr) *action = record->Action;
    if (record->State < MAIN_SYSTEM_DAS_STATE_IDLE) return DAS_RESULT_ERROR_RESET;
    return record->Result;
}

// Order of a step: finish a reset, apply the presence rule, run the timer, treat an expired wait
// as a time-out, then send if idle. A retry or next command without a wait goes out in the same
// call.
uint8_t UpdateMainSystemDasNode(DAS_MAIN_SYSTEM_T* record, uint16_t elapsed1ms) {
    if (record == nullptr) return 0;
    if (record->State == MAIN_SYSTEM_DAS_STATE_RESET || record->State == MAIN_SYSTEM_DAS_STATE_RESTART) {
        ResetMainSystemDas(record, record->State == MAIN_SYSTEM_DAS_STATE_RESET);
        record->State = MAIN_SYSTEM_DAS_STATE_IDLE;
        record->Timer1ms = kRestart1ms;
        return 0;
    }
    // Can drop the online flag, so it has to run before that flag is read below.
    applyPresenceRule(record);
    if (elapsed1ms > kMaxElapsed1ms) elapsed1ms = kMaxElapsed1ms;

    const bool online = (record->Flags & DAS_FLAG_ONLINE) != 0;
    if (record->Timer1ms < elapsed1ms) {
        record->Timer1ms = 0;
    } else {
        record->Timer1ms = static_cast<uint16_t>(record->Timer1ms - elapsed1ms);
        // Returns while time is left, except when a waiting node has gone offline: its wait is cut
        // short. With elapsed time 0 and timer 0 the step goes on, so a call with 0 can send the
        // next command right after a response.
        if (record->Timer1ms > 0 && !(record->State == MAIN_SYSTEM_DAS_STATE_RECEIVING && !online)) return 0;
    }
    if (record->State != MAIN_SYSTEM_DAS_STATE_IDLE && record->State != MAIN_SYSTEM_DAS_STATE_RECEIVING) {
        ResetMainSystemDas(record, 0);
        return 0;
    }

    if (record->State == MAIN_SYSTEM_DAS_STATE_RECEIVING) {
        const bool present = (record->Flags & DAS_FLAG_PRESENT) != 0;
        if (!online) {
            // A null frame tells GenerateDasResponse that the command got no answer.
            GenerateDasResponse(record, nullptr, 0);
            record->Timer1ms = kOffline1ms;
            record->Retries = 0;
        } else {
            if (MainSystemDasData.LogFunction != nullptr) {
                MainSystemDasData.LogFunction(GetDasLinkOf(record->LinkSystemID), nullptr, 0);
            }
            if (record->Retries < kRetries) {
                // GenerateDasResponse is not called for a retry, so the action is not told of a
                // failure; the record just goes back to IDLE and a command is built again.
                record->Retries++;
                if (!present) {
                    record->Timer1ms = kAbsentRetry1ms;
                } else {
                    const bool highSpeed = (record->Flags & DAS_FLAG_HIGH_SPEED) != 0;
                    // A slower link waits longer each time, 50 ms after the first time-out and 250
                    // ms after the fifth; a high-speed link repeats at once.
                    record->Timer1ms = highSpeed ? 0 : static_cast<uint16_t>(record->Retries * 50);
                    record->RetryCount++;
                }
            } else {
                GenerateDasResponse(record, nullptr, 0);
                if (present) {
                    record->Timer1ms = 0;
                    record->TimeoutCount++;
                } else {
                    record->Timer1ms = kOffline1ms;
                }
                record->Retries = 0;
            }
        }
        record->State = MAIN_SYSTEM_DAS_STATE_IDLE;
    }

    // An online node that is not present sends nothing, and its accepted action stays pending
    // until the node turns up.
    if (record->State == MAIN_SYSTEM_DAS_STATE_IDLE && record->Timer1ms == 0 &&
        (record->Flags & DAS_FLAG_PRESENT) != 0) {
        sendNextCommand(record);
    }
    return 0;
}

void PeriodicMainSystemDasTask(uint16_t elapsed1ms) {
    if (MainSystemDasData.AutoConnect) MainSystemDasData.AutoConnect = !UpdateDasAutoConnect();
    const uint8_t count = GetDasSystemCount(1);
    for (uint8_t node = 0; node < count; ++node) {
        DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(MakeDasLinkSystemId(1, node));
        if (record != nullptr) UpdateMainSystemDasNode(record, elapsed1ms);
    }
    // Runs after the nodes, so the model's periodic work sees what this pass has changed in them.
    UpdateDasData(elapsed1ms);
}

uint8_t MainSystemDasRxResponse(uint8_t link, const uint8_t* frame, uint16_t size) {
    if (frame == nullptr || link == 0) return 0;
    // Sorted out before the tag and record checks, because discovery handles these answers for the
    // link and not for one waiting record.
    if (frame[AN_SYS_FRAME_COMMAND] == AN_SYS_COMMAND_QUERY) {
        ProcessDasQueryResponse(link, frame, size);
        return 0;
    }
    const uint8_t type = frame[AN_SYS_FRAME_TYPE];
    const uint8_t tag = type & AN_SYS_TYPE_TAG_MASK;
    const uint8_t source = frame[AN_SYS_FRAME_SOURCE];
    if ((type & AN_SYS_TYPE_ROUTER) != 0 || (type & AN_SYS_TYPE_RESPONSE) == 0 || tag == 0) return 0;
    if (source >= GetMainSystemDasNodeCount(link) ||
        frame[AN_SYS_FRAME_TARGET] != GetMainSystemDasOwnAddress(link)) {
        return 0;
    }
    DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(MakeDasLinkSystemId(link, source));
    // The tag ties an answer to the command last sent; a late answer with another tag is dropped
    // and the wait goes on.
    if (record == nullptr || record->State != MAIN_SYSTEM_DAS_STATE_RECEIVING ||
        (record->Flags & DAS_FLAG_PRESENT) == 0 || tag != (record->Header.Type & AN_SYS_TYPE_TAG_MASK)) {
        return 0;
    }
    if (size > kDasFramePayloadSize) size = kDasFramePayloadSize;
    // The next command starts with its full number of retries and, where one applies, the short
    // time-out.
    record->Retries = 0;
    GenerateDasResponse(record, frame, size);
    record->ResponseCount++;
    record->State = MAIN_SYSTEM_DAS_STATE_IDLE;
    // With the timer at 0 the next update can send without a pause.
    record->Timer1ms = 0;
    return 1;
}

uint8_t MainSystemDasRxBroadcast(uint8_t /*link*/, const uint8_t* frame, uint16_t /*size*/) {
    return frame != nullptr ? 1 : 0;
}

uint8_t GetMainSystemDasErrorCode(const uint8_t* frame, uint16_t size) {
    if (frame == nullptr || size < 4 || (frame[AN_SYS_FRAME_TYPE] & AN_SYS_TYPE_RESPONSE) == 0 ||
        frame[AN_SYS_FRAME_COMMAND] != AN_SYS_COMMAND_ERROR) {
        return 0;
    }
    // The code is the second payload byte; the size test above ensures that it was received.
    return frame[AN_SYS_FRAME_HEADER + 1];
}

bool MainSystemDasRouteIsHighSpeed(uint8_t route) { return route <= 2; }

uint8_t GetMainSystemDasOwnAddress(uint8_t link) {
    return link < MAIN_NETWORK_LINK_COUNT ? MainNetworkData[link].SystemNodeID : AN_NODE_NONE;
}

// A count of 0 for an unknown link makes the presence rule fail for its nodes and has their
// responses refused.
uint8_t GetMainSystemDasNodeCount(uint8_t link) {
    return link < MAIN_NETWORK_LINK_COUNT ? MainNetworkData[link].SystemNodeCount : 0;
}

void SetMainSystemDasAutoConnect(uint8_t flag) { MainSystemDasData.AutoConnect = flag; }

void SetMainSystemDasLogFunction(MAIN_SYSTEM_DAS_FRAME_FUNCTION_T function) {
    MainSystemDasData.LogFunction = function;
}

MAIN_SYSTEM_DAS_FRAME_FUNCTION_T GetMainSystemDasLogFunction(void) { return MainSystemDasData.LogFunction; }

// Null frames are not passed on here, so within this module a null frame at the hook comes only
// from the time-out in UpdateMainSystemDasNode.
void LogMainSystemDasFrame(uint8_t link, const uint8_t* frame, uint16_t size) {
    if (frame != nullptr && MainSystemDasData.LogFunction != nullptr)
        MainSystemDasData.LogFunction(link, frame, size);
}

void SetMainSystemDasRawFunction(MAIN_SYSTEM_DAS_FRAME_FUNCTION_T function) {
    MainSystemDasData.RawFunction = function;
}

MAIN_SYSTEM_DAS_FRAME_FUNCTION_T GetMainSystemDasRawFunction(void) { return MainSystemDasData.RawFunction; }

void RawMainSystemDasFrame(uint8_t link, const uint8_t* frame, uint16_t size) {
    if (frame != nullptr && MainSystemDasData.RawFunction != nullptr)
        MainSystemDasData.RawFunction(link, frame, size);
}
