// What the host does with a finished action: its effects on the node's model and on the host's own
// requests (whoever asked for it), handing it to whoever asked, and fetching what nobody claims so
// that the engine is free for the next queued action.

#include <algorithm>
#include <cstring>
#include <ctime>

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasDataHost.h"
#include "DataAccessSystem/DasDataNode.h"
#include "DataAccessSystem/DasText.h"
#include "Functions/ByteOrder.h"
#include "Hardware/NodeClock.h"
#include "Hardware/Rtc.h"

namespace DasApi {

namespace {

// NONE and the error results count as finished too, since only the two running states are
// excluded. A caller that must tell an idle engine from a completed action compares with
// DAS_RESULT_NONE itself.
bool finished(DAS_RESULT_T result) { return result != DAS_RESULT_PENDING && result != DAS_RESULT_PROCESSING; }
bool succeeded(DAS_RESULT_T result) { return result == DAS_RESULT_DONE || result == DAS_RESULT_DATA; }

// The table entry of memory slot, program slot or program page n.
uint16_t entryOfSlot(uint32_t slot) {
    // Slots and pages count from 1 and table entries from 0, so slot 5 is entry 4. Slot 0 shares
    // entry 0 with slot 1, so a caller for whom 0 means "none" has to test for it first. The upper
    // bound keeps the cast from wrapping: slot 65537 gives 65535, not 0.
    return slot <= 1 ? 0 : static_cast<uint16_t>(std::min<uint32_t>(slot - 1, 65535));
}

// Both ends belong to the range. An ID outside it is replaced and not clamped: 0x1234 against
// 0x1100 to 0x11FE gives the none value.
symbol16_t within(symbol16_t id, symbol16_t first, symbol16_t last, symbol16_t none) {
    return id >= first && id <= last ? id : none;
}

bool between(uint16_t value, uint16_t first, uint16_t last) { return value >= first && value <= last; }

// Adds to the text and does not replace it. If the seconds cannot be converted, the zeroed fields
// print as 1900/01/00 00:00:00. A four-digit year takes 19 characters, so the buffer has room to
// spare.
void appendUtc(CxString& text, int64_t seconds) {
    struct tm broken {};
    const time_t when = static_cast<time_t>(seconds);
    if (gmtime_r(&when, &broken) == nullptr) broken = tm{};
    char buffer[32];
    const size_t length = strftime(buffer, sizeof(buffer), "%Y/%m/%d %H:%M:%S", &broken);
    text.append(reinterpret_cast<const uint8_t*>(buffer), length);
}

}  // namespace

// ---- Fetching a result -------------------------------------------------------------------------------

DAS_RESULT_T DasDataHost::ClearActionResult(DAS_ACTION_ARG_T* argument, uint32_t* serial) {
    DasDataNode* node = openNode();
    if (node == nullptr) return DAS_RESULT_ERROR_NODE;
    // A caller with a serial number may only take the result of its own action: while one is
    // queued, the front entry must carry the same number, otherwise the result stays in the engine
    // for its owner. A null or zero serial skips the test, which is how ProcessActionResult
    // discards what nobody claims.
    if (serial != nullptr && mActionQueued != 0 && *serial != 0 &&
        (mActionQueue.empty() || mActionQueue.front().ActionSerial != *serial)) {
        return kDasResultActionSerial;
    }
    // Marks the argument as empty first, so that a type left from an earlier use is not taken for
    // data of this result.
    if (argument != nullptr) argument->Type = DAS_ACT_DATA_NONE;
    const DAS_RESULT_T result =
        RequestMainSystemDasAction(node->GetMainSystemDas(), DAS_ACTION_RESULT, argument);
    // The queue entry and the caller's serial stay as they are while the action runs, so the same
    // call can be made again later.
    if (!finished(result)) return result;
    if (mActionQueued != 0) {
        // Zero tells the caller that its action is over, whether it succeeded or failed, because
        // errors count as finished as well.
        if (serial != nullptr) *serial = 0;
        if (!mActionQueue.empty()) {
            // ProcessActionResult reads this after its ACTION event: zero means that a component
            // has taken the result.
            mActionQueued = 0;
            mActionQueue.pop_front();
        }
    }
    return result;
}

bool DasDataHost::CheckDasDataHostResultMessage(DAS_RESULT_T* result, const DAS_ACTION_ARG_T* argument,
                                                uint16_t minimum) const {
    // The result is both input and output. A value above DAS_RESULT_DATA goes back unchanged, so
    // the caller still sees the original error.
    if (result == nullptr || *result > DAS_RESULT_DATA) return false;
    if (argument == nullptr || argument->Type != DAS_ACT_DATA_MESSAGE) {
        *result = DAS_RESULT_ERROR_ARGUMENT;
        return false;
    }
    // False is returned here although nothing failed: the action ended without a message to look
    // at. The result stays DONE, and callers test for that before they log an error.
    if (*result == DAS_RESULT_DONE) return false;
    if (*result != DAS_RESULT_DATA) {
        *result = DAS_RESULT_ERROR_ACTION_DATA;
        return false;
    }
    const DAS_SYSTEM_MESSAGE_T& message = argument->Data.Message;
    // The reported size is limited to the payload buffer, so that the error lookup and the minimum
    // test below work with bytes that the frame can hold.
    const uint16_t size = std::min<uint16_t>(message.ResponsePaySize, kDasFramePayloadSize);
    const uint8_t* frame = reinterpret_cast<const uint8_t*>(&message.ResponseFrame);
    const uint8_t error = GetMainSystemDasErrorCode(frame, size);
    // An error code from the node is carried as an offset: code 5 becomes DAS_RESULT_ERROR_SYSTEM
    // + 5, and the trace line in ProcessActionResult subtracts the base again. Without an error,
    // the response must still answer the command sent: its command byte has to equal the top byte
    // of ActionValue (0x12 for 0x12345678) and bit 0x40 of its type must be set.
    if (error != 0) {
        *result = static_cast<DAS_RESULT_T>(DAS_RESULT_ERROR_SYSTEM + error);
    } else if (message.ResponseFrame.Header.Command != static_cast<uint8_t>(argument->ActionValue >> 24) ||
               (message.ResponseFrame.Header.Type & 0x40) == 0) {
        *result = kDasResultResponseData;
    } else if (size < minimum) {
        *result = DAS_RESULT_ERROR_NEED_MORE_DATA;
    } else {
        return true;
    }
    return false;
}

// ---- The pass's result step ----------------------------------------------------------------------------

DAS_RESULT_T DasDataHost::ProcessActionResult() {
    DasDataNode* node = openNode();
    if (node == nullptr) return DAS_RESULT_ERROR_NODE;
    DAS_MAIN_SYSTEM_T* record = node->GetMainSystemDas();
    DAS_ACTION_T action = 0;
    // This only looks at the engine's state. The result stays there until one of the branches
    // below fetches it.
    const DAS_RESULT_T result = GetMainSystemDasStatus(record, &action);
    if (!finished(result)) return result;
    // The end of a list is reported as a result in the error range but is left out of the trace.
    if (result >= DAS_RESULT_ERROR_SYSTEM && result != kDasResultEndOfList) {
        CxString line;
        DasData::APrint(line, "Error [%u.%u]  \"%s\":%u = \"%s\":%u", unsigned{GetDasLinkOf(mLinkSystemID)},
                        unsigned{GetDasNodeOf(mLinkSystemID)}, GetDasActionText(action), unsigned{action},
                        GetDasResultText(result), unsigned{result} - DAS_RESULT_ERROR_SYSTEM);
        node->LogText(DAS_LOG_TRACE, reinterpret_cast<const char*>(line.c_str()));
    }
    // The callers fetch the result in the argument list, so the request to the engine has been
    // made before the line is written, and the line shows what that fetch returned.
    auto logUnclaimed = [this](const char* what, DAS_ACTION_T a, DAS_RESULT_T fetched) {
        CxString line;
        DasData::APrint(line, "** Host Action Error: %s \"%s\" action result \"%s\"", what,
                        GetDasActionText(a), GetDasResultText(fetched));
        LogDasText(mLinkSystemID, DAS_LOG_FRAME, reinterpret_cast<const char*>(line.c_str()));
    };
    if (action != 0 && action == mActionQueued && !mActionQueue.empty()) {
        // A copy: the components' handlers may change the queue during the ACTION event.
        const DAS_ACTION_ARG_T entry = mActionQueue.front();
        // This has to come before the fetch and is independent of who asked. The method is not
        // given the result, so a failed action marks its tables for reading just as a successful
        // one does.
        CheckActionResult(action, entry);
        const uint32_t serial = entry.ActionSerial;
        // Without a serial number no requester can be recognised, so the result is discarded at
        // once.
        if (serial == 0) {
            logUnclaimed("No serial number for", action, ClearActionResult(nullptr, nullptr));
        } else if (mBufferedResult == DAS_RESULT_PENDING && serial == mBufferedActionSerial) {
            // The result and its data are kept for a requester that collects them later. Once
            // mBufferedResult is no longer PENDING, this branch is not taken again for the same
            // request.
            mBufferedResult = ClearActionResult(&mBufferedResultData, &mBufferedActionSerial);
        } else if (serial == mActionSerial) {
            // The host's own request: the method fetches the result itself, so nothing is cleared
            // here.
            ProcessInternalActionResult(action, result, entry);
        } else {
            // A component claims the result during the event by calling ClearActionResult with its
            // own serial, which sets mActionQueued to 0. If it is still set afterwards, nobody
            // took the result and it is discarded.
            Broadcast(DAS_EVENT_ID_ACTION, action);
            if (mActionQueued != 0)
                logUnclaimed("No view claimed", action, ClearActionResult(nullptr, nullptr));
        }
    } else if (result != DAS_RESULT_NONE) {
        // The engine finished something that does not match the front of the queue. It is fetched
        // without an argument, so any data is dropped.
        RequestMainSystemDasAction(record, DAS_ACTION_RESULT, nullptr);
    }
    // A second look catches a finished result that the branch above left behind, for example when
    // the fetch was refused. A left-over result would keep the engine from taking the next action.
    DAS_ACTION_T left = 0;
    const DAS_RESULT_T remaining = GetMainSystemDasStatus(record, &left);
    if (remaining != DAS_RESULT_NONE && remaining != DAS_RESULT_ERROR_RESET && finished(remaining)) {
        logUnclaimed("Nothing claimed", left, RequestMainSystemDasAction(record, DAS_ACTION_RESULT, nullptr));
    }
    // Asked afresh, because a handler or one of the fetches above may have changed the engine's
    // state.
    return GetMainSystemDasStatus(record, nullptr);
}

// ---- Effects on the model -------------------------------------------------------------------------------

bool DasDataHost::entryRefresh(AD_TABLE8_T table, uint16_t slot) {
    DasDataNode* node = openNode();
    // False means that the single entry could not be requested. Callers answer it by asking for
    // the whole slot or page table, so a table index out of range costs a longer read but loses
    // nothing.
    if (node == nullptr || table >= node->GetNodeConfig().Constant.TableCount) return false;
    return RequestTableEntryRefresh(table, entryOfSlot(slot), false);
}

bool DasDataHost::newSlotsRefresh(AD_TABLE8_T table, uint32_t validBefore, uint32_t validNow) {
    bool refreshed = false;
    // Going from 3 to 5 valid slots requests slots 4 and 5. With an equal or smaller count the
    // loop does not run and the result is false, so callers compare the counts as well. The 32-bit
    // counter lets the loop end when validNow is 65535.
    for (uint32_t slot = validBefore + 1u; slot <= validNow; ++slot) {
        // The request stands before the || so that it is made for each new slot, even after an
        // earlier one was accepted. The result is true if at least one was.
        refreshed = entryRefresh(table, static_cast<uint16_t>(slot)) || refreshed;
    }
    return refreshed;
}

void DasDataHost::CheckActionResult(DAS_ACTION_T action, const DAS_ACTION_ARG_T& entry) {
    // Relies on the numeric order of the action codes: those outside CONFIG to PROGRAM_SAVE have
    // no effect on the model.
    if (action < DAS_ACTION_CONFIG || action > DAS_ACTION_PROGRAM_SAVE) return;
    DasDataNode* node =
        DasData::sInstance.GetSystemNode(GetDasLinkOf(mLinkSystemID), GetDasNodeOf(mLinkSystemID));
    if (node == nullptr) return;
    const bool open = node->NodeIsOpen();
    // Table indexes and limits from the configuration may be used only when this is true. Without
    // it, the cases below request whole groups of tables.
    const bool configured = open && (node->GetNodeValidFlags() & DAS_VALID_CONFIG) != 0;
    const DAS_DATA_CONFIG_T& config = node->GetNodeConfig();
    switch (action) {
        case DAS_ACTION_CONFIG:
            // The warning needs a configuration that holds constants. One that was read without
            // any would show zero magic values too and says nothing about the firmware.
            if (configured && config.Constant.ConstantCount != 0 && config.Constant.MagicText == 0 &&
                config.Constant.MagicValue == 0) {
                LogDasText(mLinkSystemID, DAS_LOG_FRAME,
                           "WARNING: The firmware in this system device is incorrect.\r\n"
                           "Please contact technical support for a firmware upgrade.");
            }
            // The forced status makes the next checkStatusResult treat everything as changed and
            // request every table, as the old comparison values belong to the previous
            // configuration.
            SetStatus(DAS_HOST_STATUS_RESET_VIEWS | DAS_HOST_STATUS_FORCE_STATUS);
            break;
        case DAS_ACTION_COMMAND:
        case DAS_ACTION_SINGLE:
            // The action ID comes in two forms: as a field of a single action, or as the first two
            // payload bytes of a command message, low byte first (34 12 is 0x1234). The size is
            // tested before those bytes are read.
            if (entry.Type == DAS_ACT_DATA_SINGLE_ACTION) {
                checkCommandResult(entry.Data.Single.ActionID, entry);
            } else if (entry.Type == DAS_ACT_DATA_MESSAGE &&
                       entry.Data.Message.CommandFrame.Header.Command == AN_SYS_COMMAND_ACTION &&
                       entry.Data.Message.CommandPaySize >= kDasActionCommandSize) {
                checkCommandResult(GetU16Le(entry.Data.Message.CommandFrame.Payload), entry);
            }
            break;
        case DAS_ACTION_REFRESH: {
            if (entry.Type != DAS_ACT_DATA_TABLE_LIST) break;
            const DAS_TABLE_LIST_T& list = entry.Data.TableList;
            // Bit 0x4 in the flags skips the check of the units. Otherwise the fresh tables may
            // switch between the normal and the alternate units, and the views are then reset.
            if ((list.ActionFlags & 0x4) == 0) {
                const bool alternate = node->GetAlternateUnits();
                node->CheckAlternateEngineeringUnits();
                if (node->GetAlternateUnits() != alternate) SetStatus(DAS_HOST_STATUS_RESET_VIEWS);
            }
            // Bit 0x1 asks for a refresh without table events.
            if ((list.ActionFlags & 0x1) != 0 || !configured) break;
            if (entry.ActionSerial == mActionSerial && IsActive(DAS_HOST_ALL_TABLES)) {
                // A part of the read of every table: the components hear of it once all is read.
                const AD_TABLE8_T last = list.TableCount > 0 ? list.Table[list.TableCount - 1].TableIndex : 0;
                // With 12 tables, only a part that ends with table 11 can finish the read, and
                // only if the run also reached that table's end. Adding 1u widens the index, so
                // that 255 does not wrap to 0.
                if (list.TableCount > 0 && last + 1u >= allTablesCount(node) && allTablesRunEndsTable(node, last)) {
                    Broadcast(DAS_EVENT_ID_TABLE_DATA_ALL, 0);
                }
            } else if (list.TableCount >= config.Constant.TableCount) {
                // A list at least as long as the node's table count is announced with one event in
                // place of one for each table.
                Broadcast(DAS_EVENT_ID_TABLE_DATA_ALL, 0);
            } else {
                // Bit 0x2 marks a background read, which has an event of its own.
                const uint8_t event =
                    (list.ActionFlags & 0x2) != 0 ? DAS_EVENT_ID_TABLE_DATA_BG : DAS_EVENT_ID_TABLE_DATA;
                for (size_t t = 0; t < list.TableCount && t < kDasTableListSize; ++t) {
                    // A part of a long read: a table is told of once all its marked entries are in.
                    const AD_TABLE8_T table = list.Table[t].TableIndex;
                    if (list.PartTime1ms != 0 && node->GetDataSet().TableRefreshIsRequested(table)) continue;
                    Broadcast(event, table);
                }
            }
            break;
        }
        case DAS_ACTION_STATUS:
            checkStatusResult();
            break;
        case DAS_ACTION_MEMORY_LOAD: {
            SetRequest(DAS_HOST_PROGRAM_TABLES | DAS_HOST_PRESET_TABLES);
            if (!configured) break;
            uint16_t slot = entry.Type == DAS_ACT_DATA_MEMORY ? entry.Data.Memory.MemorySlot : 0;
            // 0xFFFF stands for the active slot, which is looked up in the last status taken.
            if (slot == 0xFFFF) slot = mActiveStatus.ActiveMemorySlot;
            // One entry is enough when the slot is known and valid. Slot 0, a slot beyond the
            // valid count or a refused request leads to reading the whole memory slot table.
            if (!(entry.Type == DAS_ACT_DATA_MEMORY && slot != 0 && slot <= mActiveStatus.ValidMemorySlots &&
                  entryRefresh(config.Index.MemorySlotTable, slot))) {
                SetRequest(DAS_HOST_MEMORY_SLOTS);
            }
            break;
        }
        case DAS_ACTION_PROGRAM_LOAD:
        case DAS_ACTION_PROGRAM_LOAD_EX:
            if (!configured || !entryRefresh(config.Index.MemorySlotTable, mActiveStatus.ActiveMemorySlot))
                SetRequest(DAS_HOST_MEMORY_SLOTS);
            SetRequest(DAS_HOST_PROGRAM_TABLES);
            mProgramCounter++;
            break;
        case DAS_ACTION_PROGRAM_SAVE: {
            const bool single = entry.Type == DAS_ACT_DATA_SINGLE_ACTION;
            // 0 means that no page is named, and 0xFFFF stands for the active page.
            const uint32_t page =
                !single ? 0
                        : (entry.Data.Single.Argument1 == 0xFFFF ? mActiveStatus.ActiveProgramPage
                                                                 : entry.Data.Single.Argument1);
            // The limit keeps the later cast to 16 bits from turning a large argument into a
            // small, valid-looking slot: 65537 would become 1.
            const uint32_t slot = single ? std::min<uint32_t>(entry.Data.Single.Argument2, 65535) : 0;
            if (page != 0) {
                if (!(configured && page <= config.Constant.ActivePrograms &&
                      entryRefresh(config.Index.ProgramPageTable, static_cast<uint16_t>(page)))) {
                    SetRequest(DAS_HOST_PROGRAM_PAGES);
                }
            }
            if (slot != 0) {
                // A save may have filled the first free slot before a status reports the new
                // count. With 8 valid slots, slot 9 is therefore still read as one entry, while
                // slot 10 causes a read of the whole table.
                if (!(configured && slot <= mActiveStatus.ValidProgramSlots + 1u &&
                      slot <= config.Constant.StoredPrograms &&
                      entryRefresh(config.Index.ProgramSlotTable, static_cast<uint16_t>(slot)))) {
                    SetRequest(DAS_HOST_PROGRAM_SLOTS);
                }
            }
            if (!configured || !entryRefresh(config.Index.MemorySlotTable, mActiveStatus.ActiveMemorySlot))
                SetRequest(DAS_HOST_MEMORY_SLOTS);
            mProgramCounter++;
            break;
        }
        default:
            break;
    }
}

// Turns a command that has run into requests for the data it made stale. The host's next passes do
// the reading; nothing is read here.
void DasDataHost::checkCommandResult(symbol16_t actionId, const DAS_ACTION_ARG_T& entry) {
    DasDataNode* node = openNode();
    // The node may be null. The table requests are kept by the host and are set in either case.
    auto statusUpdate = [node]() {
        if (node != nullptr) node->RequestStatusUpdate();
    };
    switch (actionId) {
        case ADS_ACT_SELECT_MEMORY:
        case ADS_ACT_SET_MEMORY:
            statusUpdate();
            SetRequest(DAS_HOST_PROGRAM_TABLES | DAS_HOST_PRESET_TABLES);
            break;
        case ADS_ACT_RESET_MEMORY:
        case ADS_ACT_SET_MEMORY_PROCESS:
        case ADS_ACT_SET_MEMORY_PROGRAM: {
            const bool single = entry.Type == DAS_ACT_DATA_SINGLE_ACTION;
            // In a message the slot follows the action ID, so it is taken from payload bytes 2 and
            // 3.
            uint16_t slot =
                single ? entry.Data.Single.Argument1 : GetU16Le(entry.Data.Message.CommandFrame.Payload + 2);
            if (slot == 0xFFFF) slot = mActiveStatus.ActiveMemorySlot;
            statusUpdate();
            SetRequest(DAS_HOST_PROGRAM_TABLES | DAS_HOST_PRESET_TABLES);
            // Slot 0 names no slot, so no part of the memory slot table is read.
            if (slot == 0) break;
            // Only a single action with a valid slot is served by one entry. A command sent as a
            // message always leads to a read of the whole memory slot table.
            const bool refreshed = single && node != nullptr &&
                                   (node->GetNodeValidFlags() & DAS_VALID_CONFIG) != 0 &&
                                   slot <= mActiveStatus.ValidMemorySlots &&
                                   entryRefresh(node->GetNodeConfig().Index.MemorySlotTable, slot);
            if (!refreshed) SetRequest(DAS_HOST_MEMORY_SLOTS);
            break;
        }
        case ADS_ACT_SET_PROGRAMS:
        case ADS_ACT_SAVE_PROGRAM:
            statusUpdate();
            SetRequest(DAS_HOST_PROGRAM_PAGES | DAS_HOST_PROGRAM_SLOTS | DAS_HOST_PROGRAM_TABLES);
            break;
        case ADS_ACT_LOAD_PROGRAM:
            statusUpdate();
            SetRequest(DAS_HOST_PROGRAM_TABLES);
            break;
        case ADS_ACT_RESET_PROGRAM:
            SetRequest(DAS_HOST_PROGRAM_TABLES | DAS_HOST_PRESET_TABLES);
            break;
        case ADS_ACT_EDIT_PROGRAM:
            SetRequest(DAS_HOST_PROGRAM_PAGES | DAS_HOST_PROGRAM_TABLES | DAS_HOST_PRESET_TABLES);
            break;
        case ADS_ACT_ERASE_STORAGE:
        case ADS_ACT_BLANK_STORAGE:
        case ADS_ACT_RESET_ALL:
            SetRequest(DAS_HOST_ALL_TABLES);
            break;
        default:
            break;
    }
}

// The status comparison: what changed against the status in force, which tables that makes stale,
// and the change flags of the next STATUS event.
void DasDataHost::checkStatusResult() {
    DasDataNode* node =
        DasData::sInstance.GetSystemNode(GetDasLinkOf(mLinkSystemID), GetDasNodeOf(mLinkSystemID));
    // Bits 0x0040 and 0x0080 are cleared ahead of the early returns, so they are dropped even when
    // the status cannot be used.
    if (node != nullptr) node->GetMainSystemDas()->Flags &= static_cast<uint16_t>(~0x00C0u);
    // The code below reads the status through a reference and uses the configuration's table
    // indexes, so both must be present. The order matters: the index of the status table means
    // something only once the configuration is valid.
    const bool usable = node != nullptr && node->NodeIsOpen() &&
                        (node->GetNodeValidFlags() & DAS_VALID_CONFIG) != 0 &&
                        node->GetNodeConfig().Index.StatusTable < node->GetNodeConfig().Constant.TableCount &&
                        node->GetNodeStatus() != nullptr;
    if (!usable) {
        // A forced comparison cannot be made without a status. It is replaced by a read of every
        // table, and the flag is cleared so that this is requested only once.
        if (StatusIsSet(DAS_HOST_STATUS_FORCE_STATUS)) {
            ClearStatus(DAS_HOST_STATUS_FORCE_STATUS);
            SetRequest(DAS_HOST_ALL_TABLES);
        }
        return;
    }
    const DAS_DATA_CONFIG_T& config = node->GetNodeConfig();
    const DAS_DATA_STATUS_T& fresh = *node->GetNodeStatus();
    DAS_DATA_STATUS_T& active = mActiveStatus;
    // A forced status is never held back, neither for a waiting command nor for the active state.
    if (!StatusIsSet(DAS_HOST_STATUS_FORCE_STATUS)) {
        const bool commandWaits = ActionIsQueued(DAS_ACTION_COMMAND) || ActionIsQueued(DAS_ACTION_SINGLE);
        // Leaving the active state is held back once, so that the tables read while the node was
        // active are not refreshed on a transient; the next status is taken whatever it says, or
        // the host would never see the node leave that state.
        const bool leavesActive = mActiveTableRefreshHold && (active.Status1Flags & 0x0002) != 0 &&
                                  (fresh.Status1Flags & 0x0002) == 0 && !mStatusHoldSpent;
        if (commandWaits || leavesActive) {
            // Putting the last read one interval back makes the next one due at once: tick 5000
            // and interval 1000 give 4000. mStatusDropped keeps ProcessInternalActionResult from
            // replacing this time with the current one.
            mLastStatusTime1ms = mLastTimerTick1ms - mStatusInterval1ms;
            mStatusDropped = true;
            // Only the hold for the active state is used up. A status dropped for a waiting
            // command leaves it available.
            if (leavesActive) mStatusHoldSpent = true;
            return;
        }
    }
    mStatusHoldSpent = false;

    DAS_DATA_STATUS_T& next = mNextStatus;
    // The comparison works on a corrected copy, so the node's own status keeps the values as they
    // were read.
    next = fresh;
    const DAS_DATA_CONSTANT_T& constant = config.Constant;
    next.PresetGroupID = within(next.PresetGroupID, 0x1100, 0x11FE, ADS_GROUP_NONE);
    next.ProgramGroupID = within(next.ProgramGroupID, 0x1100, 0x11FE, ADS_GROUP_NONE);
    next.PresetProcessID = within(next.PresetProcessID, 0x1200, 0x12FE, ADS_PROCESS_NONE);
    next.PresetSequenceID = within(next.PresetSequenceID, 0x1300, 0x133E, ADS_SEQUENCE_NONE);
    // The order matters: the valid counts are limited by the configuration first, then the
    // standard slots by the corrected count. With 20 stored programs, a status of 25 valid and 30
    // standard slots becomes 20 and 20.
    next.ValidMemorySlots = std::min(next.ValidMemorySlots, constant.StoredMemories);
    next.ValidProgramSlots = std::min(next.ValidProgramSlots, constant.StoredPrograms);
    next.StandardProgramSlots = std::min(next.StandardProgramSlots, next.ValidProgramSlots);
    // A slot or page beyond the corrected counts is treated as none, here and in the tests below,
    // so later code never asks for an entry past the valid ones.
    if (next.ValidMemorySlots == 0 || next.ActiveMemorySlot > next.ValidMemorySlots) {
        next.MemoryVirtualSlot = 0;
        next.ActiveMemorySlot = 0;
    }
    if (next.MemoryProgramSlot > next.ValidProgramSlots) next.MemoryProgramSlot = 0;
    if (next.ActiveProgramSlot > next.ValidProgramSlots) next.ActiveProgramSlot = 0;
    if (constant.ActivePrograms == 0 || next.ActiveProgramPage > constant.ActivePrograms)
        next.ActiveProgramPage = 0;

    uint16_t changes = 0;
    // A different reset count means that the node has restarted, so nothing known about it is
    // relied on.
    if (next.ResetCount != active.ResetCount) {
        active.ResetCount = next.ResetCount;
        changes = 0xFFFF;
        // The part number and the configuration are read again too. Setting the force flag here
        // makes the next block run in this same pass. If the flag was already set, that block runs
        // anyway and these two reads are not requested.
        if (!StatusIsSet(DAS_HOST_STATUS_FORCE_STATUS)) {
            SetRequest(DAS_HOST_PART_NUMBER | DAS_HOST_CONFIGURATION);
            SetStatus(DAS_HOST_STATUS_FORCE_STATUS);
        }
    }
    if (StatusIsSet(DAS_HOST_STATUS_FORCE_STATUS)) {
        // Everything counts as changed: every part below is taken and its tables refreshed.
        SetRequest(DAS_HOST_ALL_TABLES);
        // Emptying the active values makes the comparisons below find a difference wherever the
        // node reports something. The valid slot counts are kept; the request for every table
        // covers those.
        active.PresetGroupID = ADS_GROUP_NONE;
        active.PresetProcessID = ADS_PROCESS_NONE;
        active.PresetSequenceID = ADS_SEQUENCE_NONE;
        active.ProgramGroupID = ADS_GROUP_NONE;
        active.MemoryVirtualSlot = 0;
        active.ActiveMemorySlot = 0;
        active.MemoryProgramSlot = 0;
        active.ActiveProgramSlot = 0;
        active.ActiveProgramPage = 0;
        changes = 0xFFFF;
    }
    const bool loaderBusy = AnyLoaderIsBusy();

    // A mode outside 0x1000 to 0x10FF is ignored and the previous mode stays in force.
    if (next.ModeID != active.ModeID && between(next.ModeID, 0x1000, 0x10FF)) {
        // An update may have changed the node's information, so it is read again on leaving that
        // mode, unless a loader is still at work. This needs the old mode and must stay ahead of
        // SetActiveModeID.
        if (active.ModeID == ADS_MODE_UPDATE && !loaderBusy) node->SetNodeRefreshFlags(DAS_VALID_INFORMATION);
        SetActiveModeID(next.ModeID);
    }

    // Memory slots.
    bool memory = false;
    // Worked out before the setters below, which are given the new slot values.
    const bool programSlotMoved = next.MemoryProgramSlot != active.MemoryProgramSlot;
    if (next.ActiveMemorySlot != active.ActiveMemorySlot) {
        SetRequest(DAS_HOST_PRESET_TABLES);
        if (programSlotMoved) SetRequest(DAS_HOST_PROGRAM_PAGES | DAS_HOST_PROGRAM_TABLES);
        memory = true;
    } else if (next.ValidMemorySlots != active.ValidMemorySlots) {
        if (programSlotMoved) SetRequest(DAS_HOST_PROGRAM_PAGES | DAS_HOST_PROGRAM_TABLES);
        memory = true;
    } else if (programSlotMoved && next.MemoryProgramSlot <= next.ValidProgramSlots) {
        SetRequest(DAS_HOST_PROGRAM_PAGES | DAS_HOST_PROGRAM_TABLES);
        memory = true;
    }
    if (memory) {
        // Must run before the stored count is replaced, as the difference between the two names
        // the new slots. Growth reads just those entries; a shrink, or requests that were all
        // refused, reads the whole table.
        const bool refreshed = newSlotsRefresh(config.Index.MemorySlotTable, active.ValidMemorySlots,
                                               next.ValidMemorySlots);
        if (!refreshed && next.ValidMemorySlots != active.ValidMemorySlots) SetRequest(DAS_HOST_MEMORY_SLOTS);
        active.ValidMemorySlots = next.ValidMemorySlots;
        active.MemoryVirtualSlot = next.MemoryVirtualSlot;
        SetActiveMemorySlot(next.ActiveMemorySlot);
        SetMemoryProgramSlot(next.MemoryProgramSlot);
        changes |= 0x0040;
    }

    // Preset.
    if ((next.PresetGroupID != active.PresetGroupID && between(next.PresetGroupID, 0x1100, 0x11FF)) ||
        (next.PresetProcessID != active.PresetProcessID && between(next.PresetProcessID, 0x1200, 0x12FF))) {
        // A new preset also touches the active memory slot, so that slot's entry is requested
        // along with the preset tables.
        SetRequest(DAS_HOST_PRESET_TABLES);
        if (active.ActiveMemorySlot != 0 &&
            !entryRefresh(config.Index.MemorySlotTable, active.ActiveMemorySlot))
            SetRequest(DAS_HOST_MEMORY_SLOTS);
        SetPresetGroupID(next.PresetGroupID);
        SetPresetProcessID(next.PresetProcessID);
        changes |= 0x0020;
    }
    if (next.PresetSequenceID != active.PresetSequenceID && between(next.PresetSequenceID, 0x1300, 0x133F))
        SetPresetSequenceID(next.PresetSequenceID);

    // Programs.
    const bool programs =
        (next.ProgramGroupID != active.ProgramGroupID && between(next.ProgramGroupID, 0x1100, 0x11FF)) ||
        (next.ActiveProgramSlot != active.ActiveProgramSlot &&
         next.ActiveProgramSlot <= next.ValidProgramSlots) ||
        next.ActiveProgramPage != active.ActiveProgramPage ||
        next.ValidProgramSlots != active.ValidProgramSlots ||
        (next.StandardProgramSlots != active.StandardProgramSlots &&
         next.StandardProgramSlots <= next.ValidProgramSlots) ||
        next.ProgramPageMode != active.ProgramPageMode;
    if (programs) {
        // Only a different program, page or group makes the pages and program tables stale. A
        // change in the counts or the page mode alone does not.
        if (next.ProgramGroupID != active.ProgramGroupID ||
            next.ActiveProgramSlot != active.ActiveProgramSlot ||
            next.ActiveProgramPage != active.ActiveProgramPage) {
            SetRequest(DAS_HOST_PROGRAM_PAGES | DAS_HOST_PROGRAM_TABLES);
            if (!entryRefresh(config.Index.MemorySlotTable, active.ActiveMemorySlot))
                SetRequest(DAS_HOST_MEMORY_SLOTS);
        }
        const bool refreshed = newSlotsRefresh(config.Index.ProgramSlotTable, active.ValidProgramSlots,
                                               next.ValidProgramSlots);
        // The whole slot table is needed in three cases: growth whose entries could not be
        // requested, a smaller count, or the same count with a different number of standard slots.
        // Going from 8 to 10 slots normally reads entries 8 and 9 only.
        if ((next.ValidProgramSlots > active.ValidProgramSlots && !refreshed) ||
            next.ValidProgramSlots < active.ValidProgramSlots ||
            (next.ValidProgramSlots == active.ValidProgramSlots &&
             next.StandardProgramSlots != active.StandardProgramSlots)) {
            SetRequest(DAS_HOST_PROGRAM_SLOTS);
        }
        // The node's information counts the program slots and is stale when their number changes.
        // It is not requested in update mode or while a loader is busy.
        if (next.ModeID != ADS_MODE_UPDATE && !loaderBusy &&
            next.ValidProgramSlots != active.ValidProgramSlots)
            node->SetNodeRefreshFlags(DAS_VALID_INFORMATION);
        active.ValidProgramSlots = next.ValidProgramSlots;
        active.StandardProgramSlots = next.StandardProgramSlots;
        active.ProgramPageMode = next.ProgramPageMode;
        SetActiveProgramSlot(next.ActiveProgramSlot);
        SetActiveProgramPage(next.ActiveProgramPage);
        SetProgramGroupID(next.ProgramGroupID);
        changes |= 0x0080;
    }

    if (next.Status1Flags != active.Status1Flags || next.Status2Flags != active.Status2Flags) {
        active.Status1Flags = next.Status1Flags;
        active.Status2Flags = next.Status2Flags;
        changes |= 0x0002;
    }
    if (next.Fault1Flags != active.Fault1Flags || next.Fault2Flags != active.Fault2Flags ||
        next.ActiveFaultID != active.ActiveFaultID || next.ActiveFaultCode != active.ActiveFaultCode) {
        active.Fault1Flags = next.Fault1Flags;
        active.Fault2Flags = next.Fault2Flags;
        active.ActiveFaultID = next.ActiveFaultID;
        active.ActiveFaultCode = next.ActiveFaultCode;
        changes |= 0x0004;
    }
    if (next.EventCount != active.EventCount) {
        active.EventCount = next.EventCount;
        changes |= 0x0008;
    }
    // Until the stored faults have been read, the old count is kept. The difference is then still
    // there for a later status to find.
    if (next.FaultCount != active.FaultCount && (node->GetNodeValidFlags() & DAS_VALID_FAULT_EVENTS) != 0) {
        active.FaultCount = next.FaultCount;
        changes |= 0x0010;
    }
    // The display text is not part of the status record. It comes from the data set and is
    // compared here so that it reaches the components through the same event.
    const CxString& display = node->GetDataSet().GetDisplayText();
    if (display != mLastMainDisplayText) {
        mLastMainDisplayText = display;
        changes |= 0x0100;
    }
    // A forced status cannot end here, because it has all change bits set.
    if (changes == 0) return;
    // Changes are added to those already waiting, so several statuses ahead of one event lose
    // nothing.
    mStatusChangeFlags |= changes;
    mStatusCounter++;
    // Cleared only after the whole comparison, as the tests above depend on it. This also ends the
    // force that a restart set in this pass.
    ClearStatus(DAS_HOST_STATUS_FORCE_STATUS);
    // No single test above sets bit 0x0001. It comes only with 0xFFFF, so the times are logged
    // after a restart or a forced status.
    if ((changes & 0x0001) != 0) logStatusTime();
}

void DasDataHost::logStatusTime() {
    DasDataNode* node = openNode();
    if (node == nullptr) return;
    const NODE_CLOCK_T* clock = GetNodeClock();
    int64_t now1us = clock->SystemTime1us(clock->Context);
    // Rounds down for times before 1970 as well, where plain division would round towards zero:
    // -1500000 microseconds give -2 seconds, not -1.
    int64_t pc = now1us / 1000000 - (now1us % 1000000 < 0 ? 1 : 0);
    CxString line;
    DasData::APrint(line, "Time: PC is ");
    appendUtc(line, pc);
    DasData::APrint(line, " UTC/GMT");
    node->LogText(DAS_LOG_TRACE, reinterpret_cast<const char*>(line.c_str()));

    line.clear();
    DasData::APrint(line, "Time: RTC is ");
    const DAS_DATA_TIME_COUNTER_T* time = node->GetTimeCounter();
    // A count below RTC_VALID_MINUTES means that the clock was never set, and no difference is
    // worked out.
    if (time != nullptr && time->RealTime.CountMinutes > RTC_VALID_MINUTES - 1) {
        const RTC_TIME_T real{time->RealTime.CountMinutes, time->RealTime.Milliseconds,
                              time->RealTime.ZoneOffset};
        const int64_t rtc = ConvertRealToSystemTime(&real);
        appendUtc(line, rtc);
        // Positive when the node's clock is ahead of the PC: 100 seconds ahead prints (+100s), 5
        // seconds behind prints (-5s).
        const int64_t difference = rtc - pc;
        DasData::APrint(line, " UTC/GMT (%s%lld%s", difference < 0 ? "-" : "+",
                        static_cast<long long>(difference < 0 ? -difference : difference), "s)");
    } else {
        DasData::APrint(line, "not set");
    }
    node->LogText(DAS_LOG_TRACE, reinterpret_cast<const char*>(line.c_str()));
}

// ---- The host's own results ---------------------------------------------------------------------------

size_t DasDataHost::entriesMarkedIn(const DAS_TABLE_LIST_T& list) const {
    const DasDataNode* node = openNode();
    size_t marked = 0;
    for (size_t at = 0; node != nullptr && at < list.TableCount && at < kDasTableListSize; ++at) {
        // Adds up the entries still marked for reading in the listed tables. Without an open node
        // the sum is 0, which followEntriesPart takes as nothing left.
        marked += node->GetDataSet().TableRefreshRequestCount(list.Table[at].TableIndex);
    }
    return marked;
}

void DasDataHost::followEntriesPart(DAS_RESULT_T result, const DAS_ACTION_ARG_T& entry, bool foreground) {
    const DAS_TABLE_LIST_T& list = entry.Data.TableList;
    if (entry.Type != DAS_ACT_DATA_TABLE_LIST) return;
    const size_t before = mEntriesPartMarked;
    // Cleared first, so that a failed or last part leaves no old count for the next request to be
    // measured against.
    mEntriesPartMarked = 0;
    if (openNode() == nullptr || !succeeded(result)) return;
    const size_t left = entriesMarkedIn(list);
    // The rest follows as a request of its own, while the part read some of it (entries the node
    // ends its table before stay marked, and are not asked for over and over).
    if (left == 0 || left >= before) return;
    mEntriesPartMarked = left;
    mRefreshRequestCounter++;
    // The rest of a foreground read keeps its foreground standing. A background read leaves this
    // flag alone.
    if (foreground) mManualRefreshRequest = true;
}

// Completes a request the host made for itself. Which one it was is told by the active flag, since
// several of them share the same action code. The passed result is not used, because the fetch
// returns its own.
void DasDataHost::ProcessInternalActionResult(DAS_ACTION_T action, DAS_RESULT_T /*result*/,
                                              const DAS_ACTION_ARG_T& entry) {
    DasDataNode* node = openNode();
    if (node == nullptr || entry.ActionSerial != mActionSerial) return;
    // Fills mArgBuffer with the answer, sets mActionSerial to 0 and removes the queue entry. The
    // entry parameter stays valid because the caller passes a copy.
    const DAS_RESULT_T result = ClearActionResult(&mArgBuffer, &mActionSerial);
    const uint32_t now = GetDasUpCounter1ms();
    // Clears both the wish and its running mark. It is called after failures too, so a failed
    // request is not repeated unless it is set again.
    auto finish = [this](DAS_HOST_FLAGS_T bit) {
        ClearRequest(bit);
        ClearActive(bit);
    };
    switch (action) {
        case DAS_ACTION_CONFIG:
            if (!succeeded(result)) logStepFailure("** Reload Configuration Error: ", result);
            mLastStatusTime1ms = now;
            finish(DAS_HOST_CONFIGURATION);
            mConfigCounter++;
            break;
        case DAS_ACTION_COMMAND:
            if (IsActive(DAS_HOST_TRACE_SET)) {
                processTraceSetResult(result);
            } else if (IsActive(DAS_HOST_PART_NUMBER)) {
                // The check overwrites its result, so it works on a copy. The original is still
                // needed to tell DONE, which is no error, from a failure.
                DAS_RESULT_T checked = result;
                if (CheckDasDataHostResultMessage(&checked, &mArgBuffer, 0)) {
                    const DAS_SYSTEM_MESSAGE_T& message = mArgBuffer.Data.Message;
                    // Each constant takes 4 bytes, and an incomplete one at the end is ignored: 10
                    // bytes give 2 constants.
                    const size_t pairs = std::min<size_t>(message.ResponsePaySize, kDasFramePayloadSize) / 4;
                    std::vector<AD_SYS_TABLE_CONSTANT_T> array(pairs);
                    for (size_t i = 0; i < pairs; ++i) {
                        DecodeAdSysTableConstant(message.ResponseFrame.Payload + 4 * i, 4, array[i]);
                    }
                    DAS_DATA_CONSTANT_T parsed{};
                    ParseDasConfigConstant(&parsed, array.data(), static_cast<uint16_t>(pairs));
                    const DAS_DATA_CONSTANT_T& held = node->GetNodeConfig().Constant;
                    if (!SameDasFirmware(parsed, held)) {
                        // Another firmware means another configuration, so the old one is no
                        // longer valid and a read of all tables that was under way starts again
                        // from the first table.
                        node->ClearNodeValidFlags(DAS_VALID_CONFIG);
                        mAllTablesNext = 0;
                        mAllTablesEntry = 0;
                    } else if ((node->GetNodeValidFlags() & DAS_VALID_CONFIG) != 0) {
                        // The firmware is the same, so the fresh constants replace the held ones
                        // and the configuration stays valid.
                        node->SetConfigConstant(parsed);
                        node->SetConfigConstantArray(array.data(), array.size());
                    }
                    // The same node with its configuration read in part: the read goes on.
                } else if (result != DAS_RESULT_DONE) {
                    logStepFailure("** Read Part Number Error: ", checked);
                    // A node that does not answer for its part number is not asked for its
                    // configuration either.
                    ClearRequest(DAS_HOST_CONFIGURATION);
                }
                finish(DAS_HOST_PART_NUMBER);
            } else if (IsActive(DAS_HOST_MENU_DISPLAY)) {
                DAS_RESULT_T checked = result;
                if (CheckDasDataHostResultMessage(&checked, &mArgBuffer, 0)) {
                    const DAS_SYSTEM_MESSAGE_T& message = mArgBuffer.Data.Message;
                    const uint16_t size = std::min<uint16_t>(message.ResponsePaySize, kDasFramePayloadSize);
                    // Byte 1 of the payload is the display's change counter and the text starts at
                    // byte 4, so a payload of exactly 4 bytes gives an empty text.
                    if (size >= 4) {
                        mLastDisplayChangeCounter = message.ResponseFrame.Payload[1];
                        mLastMenuDisplayText.assign(message.ResponseFrame.Payload + 4, size - 4u);
                    }
                } else if (result != DAS_RESULT_DONE) {
                    logStepFailure("** Display Text Error: ", checked);
                }
                finish(DAS_HOST_MENU_DISPLAY);
            } else if (IsActive(DAS_HOST_SCOPE_DATA)) {
                processScopeDataResult(result);
            }
            break;
        case DAS_ACTION_SINGLE: {
            struct Own {
                DAS_HOST_FLAGS_T bit;
                const char* prefix;
            };
            static const Own kOwn[] = {
                {DAS_HOST_SYNC_STORAGE, "** Sync Storage Error: "},
                {DAS_HOST_LIFE_RESET, "** Life Reset Error: "},
                {DAS_HOST_FAULT_RESET, "** Fault Reset Error: "},
                {DAS_HOST_FACTORY_RESET, "** Factory Reset Error: "},
            };
            // The first active flag decides, and the loop ends with it.
            for (const Own& own : kOwn) {
                if (!IsActive(own.bit)) continue;
                if (!succeeded(result)) {
                    logStepFailure(own.prefix, result);
                } else if (own.bit == DAS_HOST_FAULT_RESET) {
                    // The stored faults are read again.
                    node->ClearNodeValidFlags(DAS_VALID_FAULT_EVENTS);
                }
                finish(own.bit);
                break;
            }
            break;
        }
        case DAS_ACTION_REFRESH: {
            const bool background =
                entry.Type == DAS_ACT_DATA_TABLE_LIST && (entry.Data.TableList.ActionFlags & 0x2) != 0;
            // A failed background read is not logged, though it is cleared like the others.
            if (!succeeded(result) && !background) logStepFailure("** Refresh Tables Error: ", result);
            bool cleared = false;
            for (DAS_HOST_FLAGS_T bit :
                 {DAS_HOST_TABLE_ENTRIES, DAS_HOST_TABLE_ENTRIES_BG, DAS_HOST_MEMORY_SLOTS,
                  DAS_HOST_PROGRAM_PAGES, DAS_HOST_PROGRAM_SLOTS, DAS_HOST_PROGRAM_TABLES,
                  DAS_HOST_PRESET_TABLES}) {
                // One refresh serves one request, so only the first active flag is cleared.
                // Requests set in the meantime for other groups stay waiting.
                if (IsActive(bit)) {
                    ClearRequest(bit);
                    cleared = true;
                    if (bit == DAS_HOST_TABLE_ENTRIES || bit == DAS_HOST_TABLE_ENTRIES_BG) {
                        followEntriesPart(result, entry, bit == DAS_HOST_TABLE_ENTRIES);
                    }
                    break;
                }
            }
            if (!cleared && IsActive(DAS_HOST_ALL_TABLES)) {
                const DAS_TABLE_LIST_T& list = entry.Data.TableList;
                // A part that failed is read again from where it began.
                if (succeeded(result) && entry.Type == DAS_ACT_DATA_TABLE_LIST && list.TableCount > 0) {
                    const AD_TABLE8_T last = list.Table[list.TableCount - 1].TableIndex;
                    // A run cut short at its time leaves entries marked: they are read as
                    // marked entries are, in parts of their own.
                    if (mAllTablesRunEnd != 0 && node->GetDataSet().TableRefreshIsRequested(last))
                        mRefreshRequestCounter++;
                    // If the run stopped inside a table, only the entry moves on and the next part
                    // continues there. Once the table is complete, the read goes on with the next
                    // one from entry 0: after table 3 comes table 4.
                    if (!allTablesRunEndsTable(node, last)) {
                        mAllTablesEntry = mAllTablesRunEnd;
                    } else {
                        mAllTablesNext = static_cast<uint8_t>(last + 1u);
                        mAllTablesEntry = 0;
                    }
                }
                mAllTablesRunEnd = 0;
                // A failure ends the request but keeps the position, so a later read of all tables
                // resumes there. Only a complete read sets it back to the start.
                if (!succeeded(result) || mAllTablesNext >= allTablesCount(node)) {
                    if (succeeded(result)) {
                        mAllTablesNext = 0;
                        mAllTablesEntry = 0;
                    }
                    // The mask covers the request bits from 0x0080 to 0x8000, as a read of every
                    // table also answers the requests for single groups.
                    ClearRequest(0xFF80);
                    // The texts are announced again once the fresh tables are in.
                    ClearStatus(DAS_HOST_STATUS_INFORMATION);
                }
            }
            ClearActive(0xFF80);
            break;
        }
        case DAS_ACTION_STATUS: {
            if (succeeded(result)) {
                // Skips 0 when the counter wraps, so a value of 0 can only mean that no status has
                // been read yet.
                if (++mStatusRefreshCounter == 0) mStatusRefreshCounter = 1;
            } else if (result != DAS_RESULT_ERROR_ABORT) {
                logStepFailure("** Get Status Error: ", result);
            }
            // A dropped status keeps its re-read due at once. So, once, does information this status
            // made stale (the program slots it counts, the first status after a node's
            // configuration): the node is not followed without it, and the next status read would be
            // a second away.
            const bool stale =
                succeeded(result) && (node->GetNodeRefreshFlags() & DAS_VALID_INFORMATION) != 0;
            // Remembering the stale state limits the hurry to the first such status. If the next
            // one finds the information still stale, it waits the full interval, so the host does
            // not read the status without pause.
            const bool hurried = stale && !mInformationStale;
            mInformationStale = stale;
            if (!mStatusDropped) mLastStatusTime1ms = hurried ? now - mStatusInterval1ms : now;
            mStatusDropped = false;
            ClearActive(DAS_HOST_STATUS);
            break;
        }
        // The result has already been fetched above, so an unexpected action is only logged and
        // does not block the engine.
        default: {
            CxString line;
            DasData::APrint(
                line, "** Host Action Error: Unexpected internal action result \"%s\" action result \"%s\"",
                GetDasActionText(action), GetDasResultText(result));
            LogDasText(mLinkSystemID, DAS_LOG_FRAME, reinterpret_cast<const char*>(line.c_str()));
            break;
        }
    }
}

}  // namespace DasApi
