#include "DataAccessSystem/DasApi.h"

#include "DataAccessSystem/DasData.h"
#include "MainSystem/MainStatus.h"

uint32_t GetDasUpCounter1ms() { return MainStatusData.UpCounter1ms; }

uint8_t GetDasCommandTag(AN_LS_ID_T linkSystemId) {
    DasApi::DasDataLink* link = DasApi::DasData::sInstance.GetNetworkLink(GetDasLinkOf(linkSystemId));
    return link != nullptr ? link->GetCommandTag() : 0;
}
