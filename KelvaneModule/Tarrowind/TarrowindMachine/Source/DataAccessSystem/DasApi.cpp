/*
 * Gives the rest of the program plain functions on the node model, addressed by a link system id.
 * Nearly all of them follow one path: find the node in the DasData singleton, require that it is
 * open, check the caller's pointers and pass the call on. When a step fails they return a neutral
 * value such as false, 0, null or the "none" index. The value functions also require that the
 * node's value tables are built, so a configuration has to be loaded first. The message exchange
 * uses the same functions to reach its records, valid flags and action arguments, and the list
 * functions at the end read DasList, which needs no node.
 */
#include "DataAccessSystem/DasApi.h"

#include <cstdio>
#include <cstring>

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasDataHost.h"
#include "DataAccessSystem/DasDataNode.h"
#include "DataAccessSystem/DasList.h"
#include "Hardware/ENet.h"
#include "MainSystem/MainStatus.h"

namespace {

// Null stands both for an id without a node and for a node that is not open; callers treat the two
// alike.
DasApi::DasDataNode* openNode(AN_LS_ID_T linkSystemId) {
    DasApi::DasDataNode* node =
        DasApi::DasData::sInstance.GetSystemNode(GetDasLinkOf(linkSystemId), GetDasNodeOf(linkSystemId));
    return node != nullptr && node->NodeIsOpen() ? node : nullptr;
}

// A node whose value tables are built.
DasApi::DasDataNode* valueNode(AN_LS_ID_T linkSystemId) {
    DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr && (node->GetNodeValidFlags() & DAS_VALID_DATA) != 0 ? node : nullptr;
}

// What the value functions give without such a node, as the result type their data sets give.
constexpr DAS_RESULT_T kNoValueNode = DAS_RESULT_ERROR_NODE;

// Counts stop at the "none" value instead of wrapping: 70000 would become 4464 in a plain cast. As
// a count is never above kDasIndex16None, an index below the count can never be mistaken for
// "none".
uint16_t cap16(size_t n) { return n < kDasIndex16None ? static_cast<uint16_t>(n) : kDasIndex16None; }
// The same for 8-bit counts, where a plain cast would turn 300 into 44.
uint8_t cap8(size_t n) { return n < kDasIndex8None ? static_cast<uint8_t>(n) : kDasIndex8None; }

// The text comes with a length and needs no terminator; null or length 0 gives an empty string.
CxString textOf(const uint8_t* text, uint16_t length) {
    return text != nullptr && length > 0 ? CxString(text, length) : CxString();
}

// Tokens of the constant table that the constants record names.
enum : token16_t {
    // Tokens ending in _L and _H carry the two halves of one 32-bit number, as a constant's value
    // has only 16 bits.
    ADT_C_TOKEN_REVISION = 256,
    ADT_C_PART_NUMBER_L = 257,
    ADT_C_PART_NUMBER_H = 258,
    ADT_C_PART_REVISION = 259,
    ADT_C_MAGIC_TEXT = 260,
    ADT_C_MAGIC_VALUE = 261,
    ADT_C_PAYLOAD_SIZE = 262,
    ADT_C_LIST_COUNT = 263,
    ADT_C_UNIT_COUNT = 264,
    ADT_C_TABLE_COUNT = 265,
    ADT_C_INFO_COUNT = 266,
    ADT_C_STORED_MEMORIES = 267,
    ADT_C_ACTIVE_PROGRAMS = 268,
    ADT_C_STORED_PROGRAMS = 269,
    ADT_C_TRACE_SAMPLES = 273,
    ADT_C_MEMORY_SIZE = 275,
    ADT_C_PROGRAM_SIZE = 276,
    ADT_C_SEC_PART_NUMBER_L = 286,
    ADT_C_SEC_PART_NUMBER_H = 287,
    ADT_C_SEC_PART_REVISION = 288,
};

// Each half leaves the other one alone, so the two may arrive in either order: low 0x5678 and high
// 0x1234 give 0x12345678.
void setLow(uint32_t& number, value16_t value) { number = (number & 0xFFFF0000u) | value; }
// The value is widened before the shift; a 16-bit value would otherwise be promoted to a signed
// int, where a set top bit does not survive the shift by 16.
void setHigh(uint32_t& number, value16_t value) { number = (number & 0x0000FFFFu) | uint32_t{value} << 16; }

// Limits a payload size given by a caller to what a frame can hold, before it is used as a copy
// length.
uint16_t capPaySize(uint16_t size) {
    return size < kDasFramePayloadSize ? size : static_cast<uint16_t>(kDasFramePayloadSize);
}

// Copies a text into a caller's buffer, cut to size - 1 characters and terminated; returns the
// full length capped at 65535.
uint16_t copyText(char* buffer, uint16_t size, const CxString& text) {
    if (buffer != nullptr && size > 0) {
        // A text as long as the buffer is cut too, as the terminator needs a byte: 8 characters
        // into a buffer of 8 give 7 and the terminator.
        const size_t length = text.size() < size ? text.size() : size - 1u;
        std::memcpy(buffer, text.data(), length);
        buffer[length] = '\0';
    }
    // The full length is returned even when the text was cut, so a result of size or more tells
    // the caller that the buffer was too small. A null buffer or size 0 just asks for the length.
    return cap16(text.size());
}

}  // namespace

uint32_t GetDasUpCounter1ms() { return MainStatusData.UpCounter1ms; }

// Has the form of the frame-log hook, so it is also called with a null frame at a response
// time-out. The text is logged without a node, and a message that prints as nothing leaves no
// entry.
void LogDasMessage(uint8_t link, const uint8_t* frame, uint16_t size) {
    CxString text;
    DasApi::DasDataHost::PrintMessage(text, link, frame, size);
    if (!text.empty())
        LogDasText(kDasLinkSystemIdNone, DAS_LOG_FRAME, reinterpret_cast<const char*>(text.c_str()));
}

// Uses the one log hook of the exchange: switching on replaces a function the host has set there,
// and switching off removes whichever one is set.
void EnableDasMessageLog(bool on) { SetMainSystemDasLogFunction(on ? LogDasMessage : nullptr); }

// True for any function in the hook, not just for LogDasMessage.
bool DasMessageLogIsEnabled() { return GetMainSystemDasLogFunction() != nullptr; }

uint8_t GetDasSystemCount(AN_LINK_T link) {
    const DasApi::DasDataLink* owner = DasApi::DasData::sInstance.GetNetworkLink(link);
    // A link with serial number 0 counts as having no nodes, so the periodic task does not visit
    // it.
    if (owner == nullptr || owner->GetSerialNumber() == 0) return 0;
    return static_cast<uint8_t>(owner->GetNodeCount());
}

// The record belongs to the node, so the pointer should be fetched anew for each use, as the
// exchange does, and not kept after the node closes.
DAS_MAIN_SYSTEM_T* GetDasMainSystem(AN_LS_ID_T linkSystemId) {
    DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? node->GetMainSystemDas() : nullptr;
}

uint8_t GetDasCommandTag(AN_LS_ID_T linkSystemId) {
    if (DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(linkSystemId)) {
        // Runs from 1 to 63 and then back to 1. Tag 0 is left out because MainSystemDasRxResponse
        // refuses it, and a command carrying it would always time out.
        record->ActionTag = record->ActionTag >= 63 ? 1 : static_cast<uint8_t>(record->ActionTag + 1);
        return record->ActionTag;
    }
    // A node that is not open has no record to count in, so the tag comes from the link's own
    // counter; 0 means that there is no such link either.
    DasApi::DasDataLink* link = DasApi::DasData::sInstance.GetNetworkLink(GetDasLinkOf(linkSystemId));
    return link != nullptr ? link->GetCommandTag() : 0;
}

bool UpdateDasAutoConnect() { return DasApi::DasData::sInstance.UpdateAutoConnect(); }

// Called at the end of the periodic task with the same elapsed time as the nodes; the model's own
// task runs before UpdateDas.
void UpdateDasData(uint16_t elapsed1ms) {
    DasApi::DasData::sInstance.PeriodicTask();
    UpdateDas(elapsed1ms);
}

void ProcessDasQueryResponse(AN_LINK_T link, const uint8_t* frame, uint16_t size) {
    DasApi::DasDataLink* owner = DasApi::DasData::sInstance.GetNetworkLink(link);
    // Answers are passed on only for a link with a serial number, the same test that
    // GetDasSystemCount uses.
    if (owner != nullptr && owner->GetSerialNumber() != 0) owner->ProcessQueryResponse(link, frame, size);
}

bool DasLinkIsOpen(AN_LINK_T link, DAS_SERIAL_T serial) {
    return DasApi::DasData::sInstance.ExternalLinkIsOpen(link, serial);
}

uint8_t GetDasLinkCount() { return DasApi::DasData::sInstance.GetNetworkLinkCount(); }

// Counters exist here only for link 0 and message class 0; `which` 0 gives received messages and
// any other value sent ones.
uint32_t GetDasLinkMessageCount(AN_LINK_T link, uint8_t messageClass, uint8_t which) {
    if (link != 0 || messageClass != 0) return 0;
    return which == 0 ? ENetStatistics.RxCounter : ENetStatistics.TxCounter;
}

// Only notes the request in the record's flags. True means that it was noted, not that the node's
// clock is set, and a reset of the record drops it again.
bool SetDasRealTimeClock(AN_LS_ID_T linkSystemId) {
    DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(linkSystemId);
    if (record == nullptr || (record->Flags & DAS_FLAG_ONLINE) == 0) return false;
    record->Flags |= DAS_FLAG_SET_TIME;
    return true;
}

void FlushDasLogs(bool print) {
    CxString text;
    for (uint32_t log = 0; log < DAS_LOGS; ++log) {
        // The log is fetched even when nothing is to be printed; its text is then discarded.
        DasApi::DasData::sInstance.GetLog(log, text, true);
        if (print && !text.empty()) {
            // The text goes through "%s" because a percent sign in a log entry would otherwise be
            // read as a format.
            std::printf("%s", reinterpret_cast<const char*>(text.c_str()));
        }
    }
    if (print) std::fflush(stdout);
}

// A node that is not open reports 0, which reads as nothing being valid.
DAS_DATA_VALID_T GetDasDataValidFlags(AN_LS_ID_T linkSystemId) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? node->GetNodeValidFlags() : 0;
}

void RequestDasStatusUpdate(AN_LS_ID_T linkSystemId) {
    if (DasApi::DasDataNode* node = openNode(linkSystemId)) node->RequestStatusUpdate();
}

void SetDasDataValidFlags(AN_LS_ID_T linkSystemId, DAS_DATA_VALID_T flags) {
    if (DasApi::DasDataNode* node = openNode(linkSystemId)) node->SetNodeValidFlags(flags);
}

// Does nothing for a node that is not open, so the exchange can call it when it sets a node
// offline or online without checking first.
void ClearDasDataValidFlags(AN_LS_ID_T linkSystemId, DAS_DATA_VALID_T flags) {
    if (DasApi::DasDataNode* node = openNode(linkSystemId)) node->ClearNodeValidFlags(flags);
}

DAS_DATA_VALID_T GetDasDataRefreshFlags(AN_LS_ID_T linkSystemId) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? node->GetNodeRefreshFlags() : 0;
}

void SetDasDataRefreshFlags(AN_LS_ID_T linkSystemId, DAS_DATA_VALID_T flags) {
    if (DasApi::DasDataNode* node = openNode(linkSystemId)) node->SetNodeRefreshFlags(flags);
}

void ClearDasDataRefreshFlags(AN_LS_ID_T linkSystemId, DAS_DATA_VALID_T flags) {
    if (DasApi::DasDataNode* node = openNode(linkSystemId)) node->ClearNodeRefreshFlags(flags);
}

bool DasStatusIsUpdating(AN_LS_ID_T linkSystemId) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr && node->StatusIsUpdating();
}

// Gives kNoValueNode while the value tables are not built, even if the node is open and answering.
// The same holds for the other functions that go through valueNode.
DAS_RESULT_T GetDasValue16(AN_LS_ID_T linkSystemId, DAS_DATA_VALUE16_T* value, uint8_t table, uint16_t entry,
                           uint8_t field) {
    const DasApi::DasDataNode* node = valueNode(linkSystemId);
    return node != nullptr ? node->GetDataSet().GetValue16(value, table, entry, field) : kNoValueNode;
}

DAS_RESULT_T SetDasValue16(AN_LS_ID_T linkSystemId, const DAS_DATA_VALUE16_T* value, uint8_t table,
                           uint16_t entry, uint8_t field) {
    DasApi::DasDataNode* node = valueNode(linkSystemId);
    return node != nullptr ? node->GetDataSet().SetValue16(value, table, entry, field) : kNoValueNode;
}

DAS_RESULT_T SetDasValueFlags(AN_LS_ID_T linkSystemId, DAS_DATA_FLAGS_T set, DAS_DATA_FLAGS_T clear,
                              uint8_t table, uint16_t entry, uint8_t field) {
    DasApi::DasDataNode* node = valueNode(linkSystemId);
    return node != nullptr ? node->GetDataSet().SetValueFlags(set, clear, table, entry, field)
                           : kNoValueNode;
}

DAS_RESULT_T GetDasValue16ByToken(AN_LS_ID_T linkSystemId, DAS_DATA_VALUE16_T* value, uint8_t table,
                                  uint16_t entry, token16_t token) {
    const DasApi::DasDataNode* node = valueNode(linkSystemId);
    return node != nullptr ? node->GetDataSet().GetValue16ByToken(value, table, entry, token)
                           : kNoValueNode;
}

// Looks the field up by its name on each call. Every failure gives 0, which cannot be told from a
// stored 0; GetDasValue16 reports the two apart.
value16_t GetDasValue(AN_LS_ID_T linkSystemId, const char* name, uint8_t table, uint16_t entry) {
    const DasApi::DasDataNode* node = valueNode(linkSystemId);
    if (node == nullptr || name == nullptr) return 0;
    const AD_FIELD8_T field =
        node->GetConfigTableFieldIndexByName(table, CxString(reinterpret_cast<const uint8_t*>(name)));
    DAS_DATA_VALUE16_T value{0, 0};
    // A field that is not found ends the test before its index is used, and any non-zero result of
    // the read counts as a failure.
    if (field == kDasIndex8None || node->GetDataSet().GetValue16(&value, table, entry, field) != 0) return 0;
    return value.Value;
}

DAS_RESULT_T CheckDasRange16(AN_LS_ID_T linkSystemId, value16_t* value, uint8_t table, uint8_t field) {
    const DasApi::DasDataNode* node = valueNode(linkSystemId);
    return node != nullptr ? node->CheckRange16(value, table, field) : kNoValueNode;
}

bool DefaultDasDataFieldTable(AN_LS_ID_T linkSystemId, uint8_t table) {
    // The table number is checked against the data set first, so a number out of range gives false
    // and DefaultTable is not called.
    DasApi::DasDataNode* node = valueNode(linkSystemId);
    return node != nullptr && table < node->GetDataSet().GetDataTableCount() &&
           node->GetDataSet().DefaultTable(table, DAS_VALUE_FLAG_DEFAULTED);
}

bool DefaultAllDasDataFields(AN_LS_ID_T linkSystemId) {
    DasApi::DasDataNode* node = openNode(linkSystemId);
    // Needs only a valid configuration and not valid values, unlike the function for one table:
    // this is also a way to get usable values for a node that has none yet.
    if (node == nullptr || (node->GetNodeValidFlags() & DAS_VALID_CONFIG) == 0) return false;
    // Defaulting drops the values' valid flag; defaulted values are valid again, as after a
    // configuration is loaded.
    if (!node->DefaultAllFields()) return false;
    node->SetNodeValidFlags(DAS_VALID_DATA);
    return true;
}

// Looks the node up without asking whether it is open, so the status of a closed node can still be
// read. Null means that the id has no node.
const DAS_DATA_STATUS_T* GetDasStatus(AN_LS_ID_T linkSystemId) {
    const DasApi::DasDataNode* node =
        DasApi::DasData::sInstance.GetSystemNode(GetDasLinkOf(linkSystemId), GetDasNodeOf(linkSystemId));
    return node != nullptr ? &node->GetNodeStatusRecord() : nullptr;
}

bool SetDasStatus(AN_LS_ID_T linkSystemId, const DAS_DATA_STATUS_T* status) {
    DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr && status != nullptr && node->SetNodeStatus(*status);
}

// Decodes into the caller's record and does not store it in the node; SetDasStatus does that in a
// second step.
bool ParseDasStatus(AN_LS_ID_T linkSystemId, DAS_DATA_STATUS_T* status, const value16_t* values, uint16_t count) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    if (node == nullptr || status == nullptr) return false;
    // Null values are passed on with count 0, so a wrong count from the caller does no harm.
    node->ParseNodeStatus(*status, values, values != nullptr ? count : 0);
    return true;
}

// The pointer leads into the node's own data, so it shows later changes and is not a snapshot.
const DAS_DATA_TIME_COUNTER_T* GetDasTimeCounter(AN_LS_ID_T linkSystemId) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? node->GetTimeCounter() : nullptr;
}

bool SetDasTimeCounter(AN_LS_ID_T linkSystemId, const DAS_DATA_TIME_COUNTER_T* counter) {
    DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr && counter != nullptr && node->SetTimeCounter(*counter);
}

bool SetDasLifeCounter(AN_LS_ID_T linkSystemId, index16_t index, AD_SYS_LIFE_T value) {
    DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr && node->SetLifeCounter(index, value);
}

bool SetDasDeltaCounter(AN_LS_ID_T linkSystemId, index16_t index, AD_SYS_LIFE_T value) {
    DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr && node->SetDeltaCounter(index, value);
}

bool SetDasStatCounter(AN_LS_ID_T linkSystemId, index16_t index, AD_SYS_STAT_T value) {
    DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr && node->SetStatCounter(index, value);
}

// The counts of life, delta and stat counters are 0 for a node that is not open, so a loop up to
// the count needs no further check.
uint16_t GetDasLifeCount(AN_LS_ID_T linkSystemId) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? cap16(node->GetLifeCount()) : 0;
}

uint16_t GetDasDeltaCount(AN_LS_ID_T linkSystemId) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? cap16(node->GetDeltaCount()) : 0;
}

uint16_t GetDasStatCount(AN_LS_ID_T linkSystemId) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? cap16(node->GetStatCount()) : 0;
}

// Also gives 0 when the node is not open; only the count or the open state tells this from a
// counter at 0.
AD_SYS_LIFE_T GetDasLifeCounter(AN_LS_ID_T linkSystemId, index16_t index) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? node->GetLifeCounter(index) : 0;
}

AD_SYS_LIFE_T GetDasDeltaCounter(AN_LS_ID_T linkSystemId, index16_t index) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? node->GetDeltaCounter(index) : 0;
}

AD_SYS_STAT_T GetDasStatCounter(AN_LS_ID_T linkSystemId, index16_t index) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? node->GetStatCounter(index) : 0;
}

bool PushDasEventLogEntry(AN_LS_ID_T linkSystemId, const AD_SYS_EVENT_LOG_ENTRY_T* entry) {
    DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr && entry != nullptr && node->PushEventLogEntry(*entry);
}

// An entry is asked for only when there is a place to put it, so a null pointer cannot cost the
// log an entry.
bool PopDasEventLogEntry(AN_LS_ID_T linkSystemId, AD_SYS_EVENT_LOG_ENTRY_T* entry) {
    DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr && entry != nullptr && node->PopEventLogEntry(*entry);
}

bool ClearAllDasFaultEvents(AN_LS_ID_T linkSystemId) {
    DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr && node->ClearAllFaultEvents();
}

bool PushDasFaultEventEntry(AN_LS_ID_T linkSystemId, const AD_SYS_EVENT_LOG_ENTRY_T* entry) {
    DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr && entry != nullptr && node->PushFaultEventEntry(*entry);
}

uint16_t GetDasFaultEventCount(AN_LS_ID_T linkSystemId) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? cap16(node->GetFaultEventCount()) : 0;
}

// Points into the node's fault list, so a later push or clear may change what is behind it; copy
// the entry if it has to last.
const AD_SYS_EVENT_LOG_ENTRY_T* GetDasFaultEventEntry(AN_LS_ID_T linkSystemId, index16_t index) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? node->GetFaultEventEntry(index) : nullptr;
}

uint16_t GetDasInformationCount(AN_LS_ID_T linkSystemId) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? cap16(node->GetDataSet().GetInformationCount()) : 0;
}

// Gives kDasIndex16None for a node that is not open, while the count is then 0. Testing index >=
// count, as the SET_INFORMATION check does, covers this case too.
uint16_t GetDasInformationIndex(AN_LS_ID_T linkSystemId, symbol16_t symbol) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? node->GetDataSet().GetInformationIndex(symbol) : kDasIndex16None;
}

bool DasInformationIsLoaded(AN_LS_ID_T linkSystemId) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr && node->InformationIsLoaded();
}

bool SetDasInformation(AN_LS_ID_T linkSystemId, index16_t index, const uint8_t* text, uint16_t length,
                       symbol16_t symbol) {
    DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr && node->GetDataSet().SetInformation(index, text, length, symbol);
}

uint16_t GetDasInformation(AN_LS_ID_T linkSystemId, index16_t index, char* buffer, uint16_t size,
                           symbol16_t* symbol) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    // kDasIndex16None means no open node, whereas an open node gives the text length, which may be
    // 0.
    if (node == nullptr) return kDasIndex16None;
    return copyText(buffer, size, node->GetDataSet().GetInformation(index, symbol));
}

bool SetDasDisplayText(AN_LS_ID_T linkSystemId, const uint8_t* text, uint16_t length) {
    DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr && node->GetDataSet().SetDisplayText(text, length);
}

bool SetDasConfigConstant(AN_LS_ID_T linkSystemId, const DAS_DATA_CONSTANT_T* constants) {
    DasApi::DasDataNode* node = openNode(linkSystemId);
    if (node == nullptr || constants == nullptr) return false;
    node->SetConfigConstant(*constants);
    return true;
}

void SetDasConfigReadPosition(AN_LS_ID_T linkSystemId, DAS_STEP_T step, const DAS_ACTION_STEP_T* position) {
    DasApi::DasDataNode* node = openNode(linkSystemId);
    if (node != nullptr && position != nullptr) node->SetConfigReadPosition(step, *position);
}

// Gives back what SetDasConfigReadPosition stored: the step as the result and the rest through the
// pointer. When it returns NONE because there is no open node, the caller's position is left as it
// was.
DAS_STEP_T GetDasConfigReadPosition(AN_LS_ID_T linkSystemId, DAS_ACTION_STEP_T* position) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    if (node == nullptr || position == nullptr) return DAS_STEP_NONE;
    return node->GetConfigReadPosition(*position);
}

bool SetDasConfigConstantArray(AN_LS_ID_T linkSystemId, const AD_SYS_TABLE_CONSTANT_T* pairs, uint16_t count) {
    DasApi::DasDataNode* node = openNode(linkSystemId);
    // Without an array the count is forced to 0, so the node is not asked to read through a null
    // pointer.
    return node != nullptr && node->SetConfigConstantArray(pairs, pairs != nullptr ? count : 0);
}

bool SetDasConfigList(AN_LS_ID_T linkSystemId, const AD_SYS_TABLE_LIST_T* list, uint8_t index) {
    DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr && list != nullptr && node->SetConfigList(*list, index);
}

bool SetDasConfigListEntry(AN_LS_ID_T linkSystemId, const AD_SYS_TABLE_ENTRY_SET_T* entry, const uint8_t* text,
                           uint16_t length, uint8_t list, uint16_t index) {
    DasApi::DasDataNode* node = openNode(linkSystemId);
    if (node == nullptr || entry == nullptr) return false;
    // The fixed part and the text arrive separately from the caller but are kept as one entry, so
    // both are put together before the node gets them.
    DasApi::DasDataListEntry stored;
    stored.mSet = *entry;
    stored.mText = textOf(text, length);
    return node->SetConfigListEntry(stored, list, index);
}

bool SetDasConfigUnit(AN_LS_ID_T linkSystemId, const AD_SYS_TABLE_UNIT_T* unit, uint16_t index) {
    DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr && unit != nullptr && node->SetConfigUnit(*unit, index);
}

bool SetDasConfigTable(AN_LS_ID_T linkSystemId, const AD_SYS_TABLE_LAYOUT_T* layout, uint8_t index) {
    DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr && layout != nullptr && node->SetConfigTable(*layout, index);
}

bool SetDasConfigTableField(AN_LS_ID_T linkSystemId, const AD_SYS_TABLE_FIELD_SET_T* field, const uint8_t* text,
                            uint16_t length, uint8_t table, uint8_t index) {
    DasApi::DasDataNode* node = openNode(linkSystemId);
    if (node == nullptr || field == nullptr) return false;
    // Built like a list entry: the field's fixed part and its text become one object, and a
    // missing text becomes an empty one.
    DasApi::DasDataTableField stored;
    stored.mSet = *field;
    stored.mText = textOf(text, length);
    return node->SetConfigTableField(stored, table, index);
}

bool CheckDasConfigCounts(AN_LS_ID_T linkSystemId) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr && node->CheckNodeConfigCounts();
}

void UpdateDasConfigIndex(AN_LS_ID_T linkSystemId) {
    if (DasApi::DasDataNode* node = openNode(linkSystemId)) node->UpdateNodeConfigIndex();
}

// Compares what identifies a firmware: part number and revision, both magic values and the token
// revision. Sizes, counts and the second part number are left out, so two records can differ there
// and still match.
bool SameDasFirmware(const DAS_DATA_CONSTANT_T& a, const DAS_DATA_CONSTANT_T& b) {
    return a.PartNumber == b.PartNumber && a.PartRevision == b.PartRevision && a.MagicText == b.MagicText &&
           a.MagicValue == b.MagicValue && a.TokenRevision == b.TokenRevision;
}

// Builds the constants record from token and value pairs without needing a node. Pairs may come in
// any order, and when a token occurs twice the later value wins.
void ParseDasConfigConstant(DAS_DATA_CONSTANT_T* constants, const AD_SYS_TABLE_CONSTANT_T* pairs, uint16_t count) {
    if (constants == nullptr) return;
    if (pairs == nullptr) count = 0;
    DAS_DATA_CONSTANT_T& c = *constants;
    std::memset(&c, 0, sizeof(c));
    // These three have defaults other than 0, which stay in place when their tokens are not among
    // the pairs. They are set after the memset, which would wipe them.
    c.TokenRevision = 32;
    c.MagicText = 65535;
    c.MagicValue = 65535;
    // Counts all pairs, including those whose token is not known below.
    c.ConstantCount = count;
    for (uint16_t index = 0; index < count; ++index) {
        const value16_t value = pairs[index].Value;
        switch (pairs[index].Token) {
            case ADT_C_TOKEN_REVISION: c.TokenRevision = value; break;
            // Each half changes only its own 16 bits: the pairs 257 with 0x2345 and 258 with
            // 0x0001 give part number 0x00012345. If one half is missing, its bits stay 0.
            case ADT_C_PART_NUMBER_L: setLow(c.PartNumber, value); break;
            case ADT_C_PART_NUMBER_H: setHigh(c.PartNumber, value); break;
            case ADT_C_PART_REVISION: c.PartRevision = value; break;
            case ADT_C_MAGIC_TEXT: c.MagicText = value; break;
            case ADT_C_MAGIC_VALUE: c.MagicValue = value; break;
            case ADT_C_PAYLOAD_SIZE: c.PayloadSize = value; break;
            case ADT_C_LIST_COUNT: c.ListCount = value; break;
            case ADT_C_UNIT_COUNT: c.UnitCount = value; break;
            case ADT_C_TABLE_COUNT: c.TableCount = value; break;
            case ADT_C_INFO_COUNT: c.InfoCount = value; break;
            case ADT_C_STORED_MEMORIES: c.StoredMemories = value; break;
            case ADT_C_ACTIVE_PROGRAMS: c.ActivePrograms = value; break;
            case ADT_C_STORED_PROGRAMS: c.StoredPrograms = value; break;
            case ADT_C_TRACE_SAMPLES: c.TraceSamples = value; break;
            case ADT_C_MEMORY_SIZE: c.MemorySize = value; break;
            case ADT_C_PROGRAM_SIZE: c.ProgramSize = value; break;
            case ADT_C_SEC_PART_NUMBER_L: setLow(c.SecondPartNumber, value); break;
            case ADT_C_SEC_PART_NUMBER_H: setHigh(c.SecondPartNumber, value); break;
            case ADT_C_SEC_PART_REVISION: c.SecondPartRevision = value; break;
            // Other tokens are skipped without an error, so a node may send constants that this
            // record has no field for.
            default: break;
        }
    }
}

// With `any` set the configuration is returned even while it is not marked valid, so its tables
// may be incomplete; without it such a node gives null.
const DAS_DATA_CONFIG_T* GetDasConfig(AN_LS_ID_T linkSystemId, bool any) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    if (node == nullptr || (!any && (node->GetNodeValidFlags() & DAS_VALID_CONFIG) == 0)) return nullptr;
    return &node->GetNodeConfig();
}

const AD_SYS_TABLE_LAYOUT_T* GetDasConfigTable(AN_LS_ID_T linkSystemId, uint8_t table) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? node->GetConfigTable(table) : nullptr;
}

uint8_t GetDasConfigTableFieldCount(AN_LS_ID_T linkSystemId, uint8_t table) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? cap8(node->GetConfigTableFieldCount(table)) : 0;
}

uint16_t GetDasConfigListEntryIndex(AN_LS_ID_T linkSystemId, uint8_t list, symbol16_t entryId) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? node->GetConfigListEntryIndex(list, entryId) : kDasIndex16None;
}

// Returns only the fixed part of the entry. Its text has to be fetched with
// GetDasConfigListEntryText.
const AD_SYS_TABLE_ENTRY_SET_T* GetDasConfigListEntry(AN_LS_ID_T linkSystemId, uint8_t list, uint16_t index) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    const DasApi::DasDataListEntry* entry = node != nullptr ? node->GetConfigListEntry(list, index) : nullptr;
    return entry != nullptr ? &entry->mSet : nullptr;
}

uint8_t GetDasConfigListCount(AN_LS_ID_T linkSystemId) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? cap8(node->GetConfigListCount()) : 0;
}

// Gives kDasIndex8None when there is no open node, so the result has to be compared with that
// value before it is used as a list number.
uint8_t GetDasConfigListIndex(AN_LS_ID_T linkSystemId, symbol16_t symbol) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? node->GetConfigListIndex(symbol) : kDasIndex8None;
}

uint8_t GetDasConfigListByRange(AN_LS_ID_T linkSystemId, symbol16_t symbol) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? node->GetConfigListIndexByRange(symbol) : kDasIndex8None;
}

const AD_SYS_TABLE_LIST_T* GetDasConfigList(AN_LS_ID_T linkSystemId, uint8_t list) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? node->GetConfigList(list) : nullptr;
}

uint16_t GetDasConfigListEntryCount(AN_LS_ID_T linkSystemId, uint8_t list) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? cap16(node->GetConfigListEntryCount(list)) : 0;
}

// kDasIndex16None means that there is no such entry, and 0 that the entry exists with an empty
// text, so callers must test for the first before they use the length.
uint16_t GetDasConfigListEntryText(AN_LS_ID_T linkSystemId, uint8_t list, uint16_t index, char* buffer,
                                   uint16_t size) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    const DasApi::DasDataListEntry* entry = node != nullptr ? node->GetConfigListEntry(list, index) : nullptr;
    return entry != nullptr ? copyText(buffer, size, entry->mText) : kDasIndex16None;
}

// A result of 0 also stands for a node that is not open.
token16_t GetDasConfigConstantToken(AN_LS_ID_T linkSystemId, uint16_t index) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? node->GetConfigConstantToken(index) : 0;
}

value16_t GetDasConfigConstantValue(AN_LS_ID_T linkSystemId, uint16_t index) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? node->GetConfigConstantValue(index) : 0;
}

value16_t GetDasConfigConstantValueByID(AN_LS_ID_T linkSystemId, token16_t token, value16_t defaultValue) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    // The lookup writes into a local copy, and the caller's default is returned on failure
    // whatever the lookup has left in it.
    value16_t value = defaultValue;
    if (node == nullptr || !node->GetConfigConstantValueByID(token, value)) return defaultValue;
    return value;
}

uint8_t GetDasConfigTableCount(AN_LS_ID_T linkSystemId) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? cap8(node->GetConfigTableCount()) : 0;
}

// Takes the type together with the parent, since tables of one type can exist under several
// parents; MatchDasConfigTable gathers more than one.
uint8_t GetDasConfigTableIndex(AN_LS_ID_T linkSystemId, symbol16_t type, symbol16_t parent) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? node->GetConfigTableIndex(type, parent) : kDasIndex8None;
}

uint16_t GetDasConfigUnitCount(AN_LS_ID_T linkSystemId) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? cap16(node->GetConfigUnitCount()) : 0;
}

uint16_t GetDasConfigUnitIndex(AN_LS_ID_T linkSystemId, uint16_t unit) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? node->GetConfigUnitIndex(unit) : kDasIndex16None;
}

const AD_SYS_TABLE_UNIT_T* GetDasConfigUnit(AN_LS_ID_T linkSystemId, uint16_t index) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? node->GetConfigUnit(static_cast<size_t>(index)) : nullptr;
}

uint8_t GetDasConfigTableFieldIndex(AN_LS_ID_T linkSystemId, uint8_t table, token16_t token) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? node->GetConfigTableFieldIndex(table, token) : kDasIndex8None;
}

// As with list entries, only the fixed part is returned, and GetDasConfigTableFieldText gives the
// text.
const AD_SYS_TABLE_FIELD_SET_T* GetDasConfigTableField(AN_LS_ID_T linkSystemId, uint8_t table, uint8_t field) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    const DasApi::DasDataTableField* stored = node != nullptr ? node->GetConfigTableField(table, field) : nullptr;
    return stored != nullptr ? &stored->mSet : nullptr;
}

uint16_t GetDasConfigTableFieldText(AN_LS_ID_T linkSystemId, uint8_t table, uint8_t field, char* buffer,
                                    uint16_t size) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    const DasApi::DasDataTableField* stored = node != nullptr ? node->GetConfigTableField(table, field) : nullptr;
    return stored != nullptr ? copyText(buffer, size, stored->mText) : kDasIndex16None;
}

// Fills the caller's array with up to `room` table numbers. A null array is passed on with room 0,
// so nothing can be written through it; the two match functions below do the same.
uint16_t MatchDasConfigTable(AN_LS_ID_T linkSystemId, DAS_TABLE_T* list, uint16_t room, symbol16_t type,
                             symbol16_t parent) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? cap16(node->MatchConfigTable(list, list != nullptr ? room : 0, type, parent)) : 0;
}

uint16_t MatchDasConfigListByParentID(AN_LS_ID_T linkSystemId, index16_t* list, uint16_t room, uint8_t configList,
                                      symbol16_t parent) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr
               ? cap16(node->MatchConfigListParent(list, list != nullptr ? room : 0, configList, parent))
               : 0;
}

uint16_t MatchDasConfigTableByFieldTokenID(AN_LS_ID_T linkSystemId, DAS_TABLE_T* list, uint16_t room,
                                           symbol16_t type, token16_t token) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr
               ? cap16(node->MatchConfigTableByFieldTokenID(list, list != nullptr ? room : 0, type, token))
               : 0;
}

// A second name for GetDasConfigListEntryText, with the same results and the same "none" value.
uint16_t GetDasListEntryText(AN_LS_ID_T linkSystemId, uint8_t list, uint16_t index, char* buffer, uint16_t size) {
    return GetDasConfigListEntryText(linkSystemId, list, index, buffer, size);
}

// Prepares an argument for one type of data. Only the data of that type is cleared; with NONE or
// an unknown type the old bytes stay, and Type tells that they must not be read.
void ResetDasActionArgument(DAS_ACTION_ARG_T* argument, uint8_t type) {
    if (argument == nullptr) return;
    argument->ActionSerial = 0;
    argument->ActionValue = 0;
    argument->Action = 0;
    argument->Type = DAS_ACT_DATA_NONE;
    switch (type) {
        case DAS_ACT_DATA_MESSAGE:
            std::memset(&argument->Data.Message, 0, sizeof(argument->Data.Message));
            // Set after the memset, which would leave 0 there in place of the "none" access id.
            argument->Data.Message.AccessID = ADS_ACCESS_NONE;
            argument->Data.Message.EndAccessID = ADS_ACCESS_NONE;
            break;
        case DAS_ACT_DATA_TABLE_LIST:
            std::memset(&argument->Data.TableList, 0, sizeof(argument->Data.TableList));
            break;
        case DAS_ACT_DATA_SINGLE_ACTION:
            std::memset(&argument->Data.Single, 0, sizeof(argument->Data.Single));
            argument->Data.Single.AccessID = ADS_ACCESS_NONE;
            argument->Data.Single.EndAccessID = ADS_ACCESS_NONE;
            break;
        case DAS_ACT_DATA_MEMORY:
            std::memset(&argument->Data.Memory, 0, sizeof(argument->Data.Memory));
            break;
        case DAS_ACT_DATA_INFORMATION:
            std::memset(&argument->Data.Information, 0, sizeof(argument->Data.Information));
            break;
        case DAS_ACT_DATA_STORAGE_DATA:
            std::memset(&argument->Data.Storage, 0, sizeof(argument->Data.Storage));
            break;
        default:
            // Leaves Type at NONE, so an unknown type cannot end up in the argument.
            return;
    }
    argument->Type = type;
}

// Copies only the part of the data that Type names. The exchange uses it to take over a request
// and to hand out a response, so both sides keep their own copy.
void CopyDasActionArgument(DAS_ACTION_ARG_T* target, const DAS_ACTION_ARG_T* source) {
    // Copying an argument onto itself is left out, as memcpy must not be given overlapping memory.
    if (target == nullptr || target == source) return;
    // A source without usable data empties the target, including its serial, value and action.
    // RequestMainSystemDasAction therefore writes the action after the copy.
    if (source == nullptr || source->Type == DAS_ACT_DATA_NONE || source->Type > DAS_ACT_DATA_STORAGE_DATA) {
        ResetDasActionArgument(target, DAS_ACT_DATA_NONE);
        return;
    }
    target->ActionSerial = source->ActionSerial;
    target->ActionValue = source->ActionValue;
    target->Action = source->Action;
    target->Type = source->Type;
    switch (source->Type) {
        case DAS_ACT_DATA_MESSAGE: {
            const DAS_SYSTEM_MESSAGE_T& from = source->Data.Message;
            DAS_SYSTEM_MESSAGE_T& to = target->Data.Message;
            // A caller's size beyond the frame would read and write past both payloads.
            const uint16_t command = capPaySize(from.CommandPaySize);
            const uint16_t response = capPaySize(from.ResponsePaySize);
            to.AccessID = from.AccessID;
            to.EndAccessID = from.EndAccessID;
            // The limited sizes are stored and not the caller's, so later readers of the copy stay
            // within the payloads as well.
            to.CommandPaySize = command;
            to.ResponsePaySize = response;
            to.Tracker = from.Tracker;
            to.CommandFrame.Header = from.CommandFrame.Header;
            to.ResponseFrame.Header = from.ResponseFrame.Header;
            // Copies just the bytes in use. What lies behind them in the target's payload is left
            // from before, so readers must go by the stored size.
            std::memcpy(to.CommandFrame.Payload, from.CommandFrame.Payload, command);
            std::memcpy(to.ResponseFrame.Payload, from.ResponseFrame.Payload, response);
            break;
        }
        case DAS_ACT_DATA_TABLE_LIST:
            target->Data.TableList = source->Data.TableList;
            break;
        case DAS_ACT_DATA_SINGLE_ACTION:
            target->Data.Single = source->Data.Single;
            break;
        case DAS_ACT_DATA_MEMORY:
            target->Data.Memory = source->Data.Memory;
            break;
        case DAS_ACT_DATA_INFORMATION:
            target->Data.Information = source->Data.Information;
            break;
        // Storage data: the range check at the top has turned away all types above it.
        default:
            target->Data.Storage = source->Data.Storage;
            break;
    }
}

// The four lists hold data of the program and not of a node, so these functions work while no link
// or node is open.
uint16_t GetDasListStockCount() { return DasApi::DasList::sInstance.mStock.GetCount(); }
uint16_t GetDasListFirmwareCount() { return DasApi::DasList::sInstance.mFirmware.GetCount(); }
uint16_t GetDasListLibraryCount() { return DasApi::DasList::sInstance.mLibrary.GetCount(); }
uint16_t GetDasListProgramSetCount() { return DasApi::DasList::sInstance.mProgramSet.GetCount(); }

// Like the other text functions it cuts the text to the buffer and returns the full length, so a
// first call with a null buffer can ask for the size. The functions for the other three lists work
// alike.
uint16_t GetDasListStockText(char* buffer, uint16_t size, uint16_t row, uint8_t column) {
    return copyText(buffer, size, DasApi::DasList::sInstance.mStock.Get(row, column));
}
uint16_t GetDasListFirmwareText(char* buffer, uint16_t size, uint16_t row, uint8_t column) {
    return copyText(buffer, size, DasApi::DasList::sInstance.mFirmware.Get(row, column));
}
uint16_t GetDasListLibraryText(char* buffer, uint16_t size, uint16_t row, uint8_t column) {
    return copyText(buffer, size, DasApi::DasList::sInstance.mLibrary.Get(row, column));
}
uint16_t GetDasListProgramSetText(char* buffer, uint16_t size, uint16_t row, uint8_t column) {
    return copyText(buffer, size, DasApi::DasList::sInstance.mProgramSet.Get(row, column));
}
