#include "DataAccessSystem/DasApi.h"

#include <cstring>

#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasDataNode.h"
#include "DataAccessSystem/DasList.h"
#include "MainSystem/MainStatus.h"

namespace {

DasApi::DasDataNode* openNode(AN_LS_ID_T linkSystemId) {
    DasApi::DasDataNode* node =
        DasApi::DasData::sInstance.GetSystemNode(GetDasLinkOf(linkSystemId), GetDasNodeOf(linkSystemId));
    return node != nullptr && node->NodeIsOpen() ? node : nullptr;
}

uint16_t capPaySize(uint16_t size) {
    return size < kDasFramePayloadSize ? size : static_cast<uint16_t>(kDasFramePayloadSize);
}

// Copies a text into a caller's buffer, cut to size - 1 characters and terminated; returns the
// full length capped at 65535.
uint16_t copyText(char* buffer, uint16_t size, const CxString& text) {
    if (buffer != nullptr && size > 0) {
        const size_t length = text.size() < size ? text.size() : size - 1u;
        std::memcpy(buffer, text.data(), length);
        buffer[length] = '\0';
    }
    return text.size() < kDasIndex16None ? static_cast<uint16_t>(text.size()) : kDasIndex16None;
}

}  // namespace

uint32_t GetDasUpCounter1ms() { return MainStatusData.UpCounter1ms; }

uint8_t GetDasSystemCount(AN_LINK_T link) {
    const DasApi::DasDataLink* owner = DasApi::DasData::sInstance.GetNetworkLink(link);
    if (owner == nullptr || owner->GetSerialNumber() == 0) return 0;
    return static_cast<uint8_t>(owner->GetNodeCount());
}

DAS_MAIN_SYSTEM_T* GetDasMainSystem(AN_LS_ID_T linkSystemId) {
    DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? node->GetMainSystemDas() : nullptr;
}

uint8_t GetDasCommandTag(AN_LS_ID_T linkSystemId) {
    if (DAS_MAIN_SYSTEM_T* record = GetDasMainSystem(linkSystemId)) {
        record->ActionTag = record->ActionTag >= 63 ? 1 : static_cast<uint8_t>(record->ActionTag + 1);
        return record->ActionTag;
    }
    DasApi::DasDataLink* link = DasApi::DasData::sInstance.GetNetworkLink(GetDasLinkOf(linkSystemId));
    return link != nullptr ? link->GetCommandTag() : 0;
}

bool UpdateDasAutoConnect() { return DasApi::DasData::sInstance.UpdateAutoConnect(); }

void UpdateDasData(uint16_t elapsed1ms) {
    DasApi::DasData::sInstance.PeriodicTask();
    UpdateDas(elapsed1ms);
}

void ProcessDasQueryResponse(AN_LINK_T link, const uint8_t* frame, uint16_t size) {
    DasApi::DasDataLink* owner = DasApi::DasData::sInstance.GetNetworkLink(link);
    if (owner != nullptr && owner->GetSerialNumber() != 0) owner->ProcessQueryResponse(link, frame, size);
}

DAS_DATA_VALID_T GetDasDataValidFlags(AN_LS_ID_T linkSystemId) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? node->GetNodeValidFlags() : 0;
}

void ClearDasDataValidFlags(AN_LS_ID_T linkSystemId, DAS_DATA_VALID_T flags) {
    if (DasApi::DasDataNode* node = openNode(linkSystemId)) node->ClearNodeValidFlags(flags);
}

uint16_t GetDasInformationCount(AN_LS_ID_T linkSystemId) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? static_cast<uint16_t>(node->GetDataSet().GetInformationCount()) : 0;
}

uint16_t GetDasInformationIndex(AN_LS_ID_T linkSystemId, symbol16_t symbol) {
    const DasApi::DasDataNode* node = openNode(linkSystemId);
    return node != nullptr ? node->GetDataSet().GetInformationIndex(symbol) : kDasIndex16None;
}

void ResetDasActionArgument(DAS_ACTION_ARG_T* argument, uint8_t type) {
    if (argument == nullptr) return;
    argument->ActionSerial = 0;
    argument->ActionValue = 0;
    argument->Action = 0;
    argument->Type = DAS_ACT_DATA_NONE;
    switch (type) {
        case DAS_ACT_DATA_MESSAGE:
            std::memset(&argument->Data.Message, 0, sizeof(argument->Data.Message));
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
            return;
    }
    argument->Type = type;
}

void CopyDasActionArgument(DAS_ACTION_ARG_T* target, const DAS_ACTION_ARG_T* source) {
    if (target == nullptr || target == source) return;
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
            to.CommandPaySize = command;
            to.ResponsePaySize = response;
            to.Tracker = from.Tracker;
            to.CommandFrame.Header = from.CommandFrame.Header;
            to.ResponseFrame.Header = from.ResponseFrame.Header;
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
        default:
            target->Data.Storage = source->Data.Storage;
            break;
    }
}

uint16_t GetDasListStockCount() { return DasApi::DasList::sInstance.mStock.GetCount(); }
uint16_t GetDasListFirmwareCount() { return DasApi::DasList::sInstance.mFirmware.GetCount(); }
uint16_t GetDasListLibraryCount() { return DasApi::DasList::sInstance.mLibrary.GetCount(); }
uint16_t GetDasListProgramSetCount() { return DasApi::DasList::sInstance.mProgramSet.GetCount(); }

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
